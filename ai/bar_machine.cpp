/*
 * Hands bar actions to the spawner held in SPAWN_BAR_ACTION; the event handlers leave the machine
 * unchanged and the queries return constants or, in one case, their own flag.
 */
#include "ai/bar_machine.h"

namespace mirtel {

void BarWorld::spawn_action(std::uint8_t action, std::string busy_text) {
    // Loaded once, so the null test and the call use the same pointer; with none set the action is
    // dropped.
    if (BarActionSpawner spawn = SPAWN_BAR_ACTION.load()) spawn(action, std::move(busy_text));
}

std::string_view bar_selection_name(BarSelection) { return "unknown"; }
bool bar_selection_decides(BarSelection, bool ibeam) { return ibeam; }
std::string bar_stats_line(std::string_view, BarSelection, bool, bool) { return {}; }
BarPoint bar_point_from_lparam(std::int64_t) { return {}; }

bool BarMachine::on_thread_message(std::uint32_t, std::uint64_t, std::int64_t) { return false; }
void BarMachine::on_timer(std::uint32_t) {}
void BarMachine::on_click(BarPoint) {}
void BarMachine::on_mouse_move(BarPoint) {}
void BarMachine::on_mouse_leave() {}
void BarMachine::apply(BarState, std::optional<BarPoint>) {}
std::vector<BarPaintStep> BarMachine::paint() const { return {}; }

}  // namespace mirtel
