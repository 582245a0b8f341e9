// The one channel between threads: multi-producer, one receiver, optionally bounded.
// Senders never block: a value sent to a closed or full channel is dropped and the
// send says so. The receiver takes without waiting, or waits for the next value;
// closing wakes it, and what was sent before the close is still received.
//
// Used bare (a shared Channel<T> that its owner closes), or through counted ends made
// by make_channel: the channel closes when the last Sender copy is gone, and is
// abandoned (closed, waiting values dropped) when its Receiver is gone.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace mirtel {

inline constexpr std::size_t UNBOUNDED = std::numeric_limits<std::size_t>::max();

template <class T>
class Channel {
  public:
    explicit Channel(std::size_t capacity = UNBOUNDED) : capacity_(capacity) {}

    // False when the channel is closed or full and the value was dropped.
    bool send(T value) {
        {
            std::lock_guard lock(mutex_);
            if (closed_ || queue_.size() >= capacity_) return false;
            queue_.push_back(std::move(value));
        }
        ready_.notify_one();
        return true;
    }

    std::optional<T> try_receive() {
        std::lock_guard lock(mutex_);
        return take();
    }

    // Waits for a value; nothing once the channel is closed and drained.
    std::optional<T> receive() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return closed_ || !queue_.empty(); });
        return take();
    }

    // No more values; those already sent are still received.
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
    }

    // Nobody will receive: closes and drops what waits.
    void abandon() {
        std::deque<T> dropped;
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            dropped.swap(queue_);
        }
        ready_.notify_all();
        // `dropped` is destroyed outside the lock.
    }

  private:
    std::optional<T> take() {
        if (queue_.empty()) return std::nullopt;
        T value = std::move(queue_.front());
        queue_.pop_front();
        return value;
    }

    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> queue_;  // guarded by mutex_
    bool closed_ = false;  // guarded by mutex_
};

// A sending end; copies share the channel, and the last one gone closes it.
template <class T>
class Sender {
  public:
    Sender() = default;
    explicit Sender(std::shared_ptr<Channel<T>> channel)
        : channel_(channel), last_(std::make_shared<CloseOnLast>(std::move(channel))) {}

    // False when the value was dropped: channel full, receiver gone, or an empty end.
    bool send(T value) const { return channel_ && channel_->send(std::move(value)); }

  private:
    struct CloseOnLast {
        std::shared_ptr<Channel<T>> channel;
        ~CloseOnLast() { channel->close(); }
    };

    std::shared_ptr<Channel<T>> channel_;
    std::shared_ptr<CloseOnLast> last_;
};

// The receiving end; gone, it abandons the channel so that senders stop at once.
template <class T>
class Receiver {
  public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<Channel<T>> channel) : channel_(std::move(channel)) {}
    Receiver(Receiver&& other) noexcept : channel_(std::move(other.channel_)) {}
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            if (channel_) channel_->abandon();
            channel_ = std::move(other.channel_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() {
        if (channel_) channel_->abandon();
    }

    // Waits for the next value; nothing once every sender is gone and all is taken.
    std::optional<T> next() const { return channel_ ? channel_->receive() : std::nullopt; }
    // The oldest value waiting, without blocking.
    std::optional<T> try_next() const { return channel_ ? channel_->try_receive() : std::nullopt; }

  private:
    std::shared_ptr<Channel<T>> channel_;
};

template <class T>
struct ChannelEnds {
    Sender<T> sender;
    Receiver<T> receiver;
};

template <class T>
ChannelEnds<T> make_channel(std::size_t capacity = UNBOUNDED) {
    auto channel = std::make_shared<Channel<T>>(capacity);
    return ChannelEnds<T>{Sender<T>(channel), Receiver<T>(channel)};
}

}  // namespace mirtel
