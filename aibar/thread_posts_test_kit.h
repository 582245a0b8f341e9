#pragma once
// The bar tests' own post_thread_message (a link seam over platform's): every post
// is recorded here instead of reaching a queue, so a test can see what was posted
// and wait, without sleeping, for a post to happen.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace mirtel {

struct ThreadPosts {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> posted;  // (thread, message)

    std::vector<std::pair<std::uint32_t, std::uint32_t>> all() {
        std::lock_guard lock(mutex);
        return posted;
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return posted.size();
    }
    void clear() {
        std::lock_guard lock(mutex);
        posted.clear();
    }
    void wait_for(std::size_t n) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return posted.size() >= n; });
    }
};

ThreadPosts& thread_posts();

}  // namespace mirtel
