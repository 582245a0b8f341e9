/*
 * Finds programs and Windows settings that would interfere with typing, describes them for the
 * settings page and carries out the fix the user picks. A scan yields Conflict values; conflict_id
 * gives each the text key by which the watcher recognizes old findings and fix_conflict finds its
 * target. The watcher and fix_conflict both publish through set_conflicts, and get_conflicts reads
 * the same list, with the mutex in Conflicts guarding it. Scanning, ending processes, opening
 * windows and sleeping all go through the callbacks in ConflictSeams.
 */
#include "traycore/conflicts.h"

#include <algorithm>
#include <utility>

namespace mirtel {

namespace {

// Only A to Z change, whatever the locale, so the bytes of UTF-8 letters outside ASCII pass
// through intact.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_upper(c);
    return out;
}

// Joins several lambdas into one overload set for std::visit, which then picks by the
// alternative's type. An alternative that no lambda accepts is a compile error, so a new kind of
// conflict can't be forgotten in the visits below.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

constexpr std::string_view WATCH_TASK = "tìm xung đột";

}  // namespace

// Walks the table, not the processes: three processes of one program give one entry, and the
// result keeps the table's order however the system lists them. set_conflicts compares whole
// lists, so a changing order would look like a change.
std::vector<Conflict> find_ime_conflicts(const std::vector<std::string>& process_names) {
    std::vector<Conflict> out;
    for (const KnownIme& ime : KNOWN_IMES) {
        const bool running =
            std::any_of(process_names.begin(), process_names.end(),
                        [&](const std::string& name) { return equal_ascii_nocase(name, ime.exe); });
        if (running)
            out.push_back(
                {Conflict::Ime{.exe = std::string(ime.exe), .name = std::string(ime.name)}});
    }
    return out;
}

std::vector<Conflict> find_keyboard_conflicts(const std::vector<std::string>& value_names) {
    std::vector<Conflict> out;
    for (const std::string& name : value_names) {
        // Starting at 0, substr accepts names shorter than five characters, even an empty one;
        // they just fail the comparison. The A is the only letter in the prefix, so two spellings
        // cover both cases.
        const std::string_view head = std::string_view(name).substr(0, 5);
        if (head != "042A:" && head != "042a:") continue;
        // The name is upper-cased for the search, so letters in EXCLUDED_PROFILE have to be upper
        // case to match.
        if (ascii_upper(name).find(EXCLUDED_PROFILE) != std::string::npos) continue;
        out.push_back({Conflict::Keyboard{.value = name}});
    }
    return out;
}

// The order is fixed: programs, keyboards from both lists, suggestions, autocorrection. A keyboard
// name present in both lists gives two entries with the same id.
std::vector<Conflict> find_conflicts(const ScanInput& input) {
    std::vector<Conflict> out = find_ime_conflicts(input.process_names);
    for (const auto* names : {&input.vi_values, &input.vi_vn_values})
        for (Conflict& c : find_keyboard_conflicts(*names)) out.push_back(std::move(c));
    // Only the value 1 counts as switched on.
    if (input.text_prediction == 1u) out.push_back({Conflict::TextSuggestions{}});
    if (input.autocorrection == 1u) out.push_back({Conflict::Autocorrect{}});
    return out;
}

// The prefix keeps the kinds apart, and the rest is the table's exe name or the full keyboard
// value. Since the exe spelling comes from the table, a process listed in other letter case keeps
// its id between scans.
std::string conflict_id(const Conflict& conflict) {
    return std::visit(
        Overloaded{
            [](const Conflict::Ime& c) { return "ime:" + c.exe; },
            [](const Conflict::Keyboard& c) { return "keyboard:" + c.value; },
            [](const Conflict::TextSuggestions&) { return std::string("suggestions"); },
            [](const Conflict::Autocorrect&) { return std::string("autocorrect"); },
        },
        conflict.kind);
}

ConflictView describe_conflict(const Conflict& conflict) {
    ConflictView view = std::visit(
        Overloaded{
            [](const Conflict::Ime& c) {
                return ConflictView{
                    .id = "",
                    .title = c.name + " đang chạy",
                    .detail = "Hai bộ gõ cùng chạy sẽ sửa chữ hai lần (ra chữ lạ, mất dấu). Đóng " +
                              c.name + ", và tắt \"khởi động cùng Windows\" trong " + c.name +
                              " để lần sau không bị lại.",
                    .action = "Đóng " + c.name,
                };
            },
            [](const Conflict::Keyboard& c) {
                // A brace names a text-service profile; without one it is a layout.
                const std::string kind = c.value.find('{') != std::string::npos
                                             ? "bộ gõ Telex/VNI của Microsoft"
                                             : "bố cục Vietnamese";
                return ConflictView{
                    .id = "",
                    .title = "Windows còn bàn phím tiếng Việt khác",
                    .detail = "Trong danh sách bàn phím có thêm bàn phím tiếng Việt của Windows (" +
                              kind +
                              "). Nếu lỡ chọn nó (Win+Space), phím số và dấu sẽ gõ ra chữ khác. "
                              "Gỡ nó trong Cài đặt → Ngôn ngữ → Tiếng Việt → Bàn phím.",
                    .action = "Mở cài đặt ngôn ngữ",
                };
            },
            [](const Conflict::TextSuggestions&) {
                return ConflictView{
                    .id = "",
                    .title = "Gợi ý chữ của Windows đang bật",
                    .detail =
                        "Windows tự hiện gợi ý khi gõ bằng bàn phím thật; chọn nhầm gợi ý sẽ "
                        "thay mất chữ Mirtel vừa gõ. Tắt \"Hiện gợi ý văn bản khi gõ trên "
                        "bàn phím vật lý\".",
                    .action = "Mở cài đặt nhập liệu",
                };
            },
            [](const Conflict::Autocorrect&) {
                return ConflictView{
                    .id = "",
                    .title = "Windows tự sửa lỗi chính tả",
                    .detail =
                        "Windows có thể \"sửa\" chữ tiếng Việt thành chữ khác. Tắt \"Tự động "
                        "sửa từ sai chính tả\" cho bàn phím vật lý.",
                    .action = "Mở cài đặt nhập liệu",
                };
            },
        },
        conflict.kind);
    // The branches leave id empty; filling it here gives the page exactly the key that
    // fix_conflict compares.
    view.id = conflict_id(conflict);
    return view;
}

nlohmann::ordered_json view_json(const ConflictView& view) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = view.id;
    out["title"] = view.title;
    out["detail"] = view.detail;
    out["action"] = view.action;
    return out;
}

// Returns whether the list changed; an equal list, order included, sends no event. The event goes
// out with the lock held, so unless the mutex is recursive, emit_to_settings must not call
// get_conflicts or set_conflicts on the same thread.
bool set_conflicts(Conflicts& conflicts, std::vector<Conflict> list, const ConflictSeams& seams) {
    std::lock_guard lock(conflicts.mutex);
    if (conflicts.list == list) return false;
    conflicts.list = std::move(list);
    if (seams.emit_to_settings) seams.emit_to_settings("conflicts-changed");
    return true;
}

// Reports what the previous pass did not have. With "ime:a.exe" remembered and "ime:a.exe" and
// "suggestions" found, only the second is reported. On the first pass memory is empty, so
// everything found is new.
void conflict_watcher_pass(Conflicts& conflicts, WatcherMemory& memory,
                           const ConflictSeams& seams) {
    try {
        std::vector<Conflict> found = seams.scan();
        std::vector<std::string> ids;
        ids.reserve(found.size());
        bool any_new = false;
        for (const Conflict& conflict : found) {
            std::string id = conflict_id(conflict);
            if (std::find(memory.ids.begin(), memory.ids.end(), id) == memory.ids.end()) {
                any_new = true;
                if (seams.report) seams.report("Xung đột: " + describe_conflict(conflict).title);
            }
            ids.push_back(std::move(id));
        }
        // Published before the window opens, so a page that loads at once can already read the new
        // conflicts. The ids were taken beforehand because the list is moved away here.
        set_conflicts(conflicts, std::move(found), seams);
        if (any_new && seams.open_settings_window) seams.open_settings_window();
        // Replaced, not merged: a conflict that goes away and returns is new again. If an earlier
        // step throws, the old ids stay and the next pass reports the finding once more.
        memory.ids = std::move(ids);
    } catch (...) {
        // Swallowing the exception keeps the watch loop alive; the next pass tries again after the
        // usual wait.
        if (seams.report) seams.report("Lỗi trong " + std::string(WATCH_TASK) + "; tiếp tục.");
    }
}

// The callbacks are the loop's own copy, but conflicts and stop are references and must outlive
// it.
void conflict_watcher(Conflicts& conflicts, ConflictSeams seams, const std::atomic<bool>& stop) {
    WatcherMemory memory;
    while (!stop.load()) {
        conflict_watcher_pass(conflicts, memory, seams);
        // Checked again so that a stop requested during the pass does not wait out the interval.
        // One that arrives during the sleep is seen when the sleep returns.
        if (stop.load()) break;
        seams.sleep(CONFLICT_WATCH_INTERVAL);
    }
}

Result<nlohmann::ordered_json, std::string> get_conflicts(Conflicts& conflicts) {
    // Starts as an array so that no conflicts gives [] and not null.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    std::lock_guard lock(conflicts.mutex);
    for (const Conflict& conflict : conflicts.list)
        out.push_back(view_json(describe_conflict(conflict)));
    return out;
}

namespace {

// The fix of one conflict, without the rescan that follows every fix.
Result<std::string, std::string> fix_one(const Conflict& conflict, const ConflictSeams& seams) {
    if (const auto* ime = std::get_if<Conflict::Ime>(&conflict.kind)) {
        int ended = 0;
        int failed = 0;
        // The name comes from the table through the scan, never from the page.
        for (const ProcessEntry& process : seams.processes()) {
            if (!equal_ascii_nocase(process.exe, ime->exe)) continue;
            (seams.terminate(process, ime->exe) ? ended : failed)++;
        }
        // An error needs at least one failure and no success. Two ended and one failed counts as
        // closed, and so does no match at all, when the program exited after the scan.
        if (failed == 0 || ended > 0) return "Đã đóng " + ime->name + ".";
        const std::string& n = ime->name;
        return fail("Không đóng được " + n +
                    " (có thể đang chạy quyền Administrator). Hãy tự thoát " + n +
                    ": chuột phải biểu tượng " + n + " ở khay → Kết thúc.");
    }
    // Settings conflicts are not changed from here: the matching Windows page opens and the user
    // does the rest.
    if (std::holds_alternative<Conflict::Keyboard>(conflict.kind))
        return seams.open_windows_settings(LANGUAGE_SETTINGS);
    return seams.open_windows_settings(TYPING_SETTINGS);
}

}  // namespace

Result<nlohmann::ordered_json, std::string> fix_conflict(Conflicts& conflicts,
                                                         const ConflictSeams& seams,
                                                         std::string_view id) {
    // Scans afresh instead of trusting the stored list, which may be out of date. The id only
    // selects among the conflicts found now; one that is gone gives a success message, not an
    // error.
    const std::vector<Conflict> found = seams.scan();
    const auto match = std::find_if(found.begin(), found.end(),
                                    [&](const Conflict& c) { return conflict_id(c) == id; });
    Result<std::string, std::string> outcome =
        match == found.end() ? Result<std::string, std::string>(std::string("Đã hết xung đột này."))
                             : fix_one(*match, seams);
    // The wait comes before the second scan so that a program just told to close has time to
    // disappear from it.
    seams.sleep(FIX_SETTLE);
    set_conflicts(conflicts, seams.scan(), seams);
    // The outcome is returned only after the list is refreshed, so a failed fix updates the page
    // too.
    if (!outcome) return fail(std::move(outcome).error());
    return nlohmann::ordered_json(std::move(outcome).value());
}

}  // namespace mirtel
