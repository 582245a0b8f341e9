#include "aibar/thread_posts_test_kit.h"

#include "platform/thread_message.h"

namespace mirtel {

ThreadPosts& thread_posts() {
    static ThreadPosts posts;
    return posts;
}

// Linked in place of platform's: the test executable defines the symbol, so the
// platform library's source with it is not taken.
bool post_thread_message(std::uint32_t thread, std::uint32_t message) {
    ThreadPosts& posts = thread_posts();
    {
        std::lock_guard lock(posts.mutex);
        posts.posted.emplace_back(thread, message);
    }
    posts.changed.notify_all();
    return true;
}

}  // namespace mirtel
