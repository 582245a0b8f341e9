/*
 * Checks the channel's closing rules through the counted ends, and its capacity limit on a bare
 * channel. Values are sent from the test's own thread; one test receives on a second thread to
 * exercise waking.
 */
#include "config/channel.h"

#include <gtest/gtest.h>

#include <thread>

namespace mirtel {
namespace {

TEST(Channel, TheLastSenderCopyClosesItAndWhatWasSentIsStillReceived) {
    auto ends = make_channel<int>();
    {
        const Sender<int> copy = ends.sender;
        EXPECT_TRUE(ends.sender.send(1));
        { Sender<int> gone = std::move(ends.sender); }
        // The move emptied this end's channel pointer, so send returns false without touching the
        // queue, and 9 never appears below.
        EXPECT_FALSE(ends.sender.send(9)) << "a moved-from end sends nothing";
        EXPECT_TRUE(copy.send(2)) << "a copy keeps the channel open";
    }
    EXPECT_EQ(ends.receiver.next(), 1);
    EXPECT_EQ(ends.receiver.next(), 2);
    // Both ends are gone by now, so this returns at once; an open channel would block here.
    EXPECT_EQ(ends.receiver.next(), std::nullopt);
}

TEST(Channel, AWaitingReceiverWakesWhenTheSendersAreGone) {
    auto ends = make_channel<int>();
    // Starts at 7 so that an empty result proves the reader assigned it.
    std::optional<int> got = 7;
    // The reader may begin waiting before or after the close; both orders must end with nothing.
    std::thread reader([&] { got = ends.receiver.next(); });
    { Sender<int> last = std::move(ends.sender); }
    reader.join();
    EXPECT_EQ(got, std::nullopt);
}

TEST(Channel, AGoneReceiverDropsWhatWaitsAndRefusesMore) {
    auto channel = std::make_shared<Channel<std::shared_ptr<int>>>();
    auto value = std::make_shared<int>(1);
    Sender<std::shared_ptr<int>> sender(channel);
    {
        Receiver<std::shared_ptr<int>> receiver(channel);
        EXPECT_TRUE(sender.send(value));
    }
    // Two owners while queued, the test and the channel; back to one once the receiver abandons
    // it.
    EXPECT_EQ(value.use_count(), 1) << "the waiting value was dropped";
    EXPECT_FALSE(sender.send(value));
}

TEST(Channel, ABoundedChannelDropsWhenFull) {
    Channel<int> channel(1);
    EXPECT_TRUE(channel.send(1));
    EXPECT_FALSE(channel.send(2));
    EXPECT_EQ(channel.try_receive(), 1);
    // The refused 2 was dropped, not kept for when room appeared.
    EXPECT_EQ(channel.try_receive(), std::nullopt);
}

}  // namespace
}  // namespace mirtel
