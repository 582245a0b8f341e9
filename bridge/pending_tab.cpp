/*
 * Holds one waiting tab behind a mutex: each store overwrites it and each take empties it, so a
 * request reaches the page at most once.
 */
#include "bridge/pending_tab.h"

namespace mirtel::bridge {

PendingTab PENDING_TAB;

void PendingTab::store(std::string tab) {
    const std::lock_guard lock(mutex_);
    tab_ = std::move(tab);
}

std::optional<std::string> PendingTab::take() {
    const std::lock_guard lock(mutex_);
    // A plain move would leave the optional engaged, and the next take would return a leftover
    // string.
    return std::exchange(tab_, std::nullopt);
}

void store_pending_tab(std::string tab) { PENDING_TAB.store(std::move(tab)); }

// The body captures a reference, so `pending` must outlive it.
Body take_tab_body(PendingTab& pending) {
    return [&pending](const Args&) -> Reply {
        auto tab = pending.take();
        if (!tab) return Json(nullptr);
        return Json(std::move(*tab));
    };
}

void register_bridge_bodies(Dispatcher& dispatcher) {
    dispatcher.set_body("take_tab", take_tab_body(PENDING_TAB));
}

}  // namespace mirtel::bridge
