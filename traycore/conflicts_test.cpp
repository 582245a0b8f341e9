/*
 * Checks the scan rules, page texts, watcher passes and fixes against scripted input, without
 * reading the real process list or registry. The table tests compare ids or whole texts. The
 * watcher and fix tests run the real functions over FakeSystem, whose seams hand out prepared
 * scans and record each effect for the assertions that follow. Prepared scans are used up in
 * sequence, so the order of calls within a test decides which list a pass sees. Sleeps are only
 * added up, so the waits cost no real time.
 */
#include "traycore/conflicts.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace mirtel {
namespace {

// Keeps order and duplicates, so one vector comparison checks which conflicts were found, how
// often and in what sequence.
std::vector<std::string> ids_of(const std::vector<Conflict>& list) {
    std::vector<std::string> out;
    for (const Conflict& c : list) out.push_back(conflict_id(c));
    return out;
}

using Ids = std::vector<std::string>;

TEST(FindConflicts, EdgeCases) {
    // Each helper fills one source and leaves the rest empty or absent, so an unexpected id in a
    // row must come from the source under test.
    const auto procs = [](std::vector<std::string> names) {
        ScanInput in;
        in.process_names = std::move(names);
        return in;
    };
    const auto keyboards = [](std::vector<std::string> vi, std::vector<std::string> vi_vn = {}) {
        ScanInput in;
        in.vi_values = std::move(vi);
        in.vi_vn_values = std::move(vi_vn);
        return in;
    };
    // nullopt means the value was missing or not a DWORD, while 0u was read and is off. Neither
    // gives a conflict, and the rows cover both.
    const auto dwords = [](std::optional<std::uint32_t> prediction,
                           std::optional<std::uint32_t> autocorrection) {
        ScanInput in;
        in.text_prediction = prediction;
        in.autocorrection = autocorrection;
        return in;
    };
    // Two input methods stand in reverse table order here: "gotiengviet.exe" comes before
    // "OpenKey.exe", yet the expected ids start with "ime:openkey.exe". The order and the
    // lower-case spelling come from KNOWN_IMES, not from the process list.
    ScanInput everything = dwords(1u, 1u);
    everything.process_names = {"gotiengviet.exe", "OpenKey.exe"};
    everything.vi_values = {"042A:0000042A"};
    // Duplicates differ by source: two Unikey processes give one id, but a layout listed under
    // both vi and vi-VN is kept twice. The excluded profile matches by the start of the text after
    // the prefix, in either case, so a trailing "{AAAA}" does not matter. "042A:" leaves nothing
    // after the prefix to compare and still counts as a keyboard. A DWORD counts as on only when
    // it is exactly 1; 2 gives nothing.
    const struct {
        const char* name;
        ScanInput input;
        Ids ids;
    } rows[] = {
        {"nothing", {}, {}},
        {"UniKey.EXE twice",
         procs({"UniKey.EXE", "explorer.exe", "unikey.exe"}),
         {"ime:unikey.exe"}},
        {"table order, not process order",
         procs({"evkey.exe", "notepad.exe", "EVKEY64.exe"}),
         {"ime:evkey64.exe", "ime:evkey.exe"}},
        {"names compared whole", procs({"unikey.exe.bak", "xunikey.exe", "unikey"}), {}},
        {"a plain layout", keyboards({"042A:0000042A"}), {"keyboard:042A:0000042A"}},
        {"lower-case prefix", keyboards({"042a:0000042a"}), {"keyboard:042a:0000042a"}},
        {"other languages", keyboards({"0409:00000409", "042B:0000042A", "42A:0000042A"}), {}},
        {"excluded profile in any case",
         keyboards({"042A:{C8F179F2-205A-4F18-AB66-6C6C3662E970}{AAAA}",
                    "042A:{c8f179f2-205a-4f18-ab66-6c6c3662e970}{bbbb}"}),
         {}},
        {"shorter than the excluded profile", keyboards({"042A:"}), {"keyboard:042A:"}},
        {"vi then vi-VN, same name twice",
         keyboards({"042A:0000042A"}, {"042A:{X}", "042A:0000042A"}),
         {"keyboard:042A:0000042A", "keyboard:042A:{X}", "keyboard:042A:0000042A"}},
        {"suggestions 0", dwords(0u, std::nullopt), {}},
        {"suggestions 2", dwords(2u, 0u), {}},
        {"missing or not a DWORD", dwords(std::nullopt, std::nullopt), {}},
        {"suggestions 1", dwords(1u, std::nullopt), {"suggestions"}},
        {"autocorrect 1", dwords(std::nullopt, 1u), {"autocorrect"}},
        {"everything, in the fixed order",
         everything,
         {"ime:openkey.exe", "ime:gotiengviet.exe", "keyboard:042A:0000042A", "suggestions",
          "autocorrect"}},
    };
    for (const auto& row : rows) EXPECT_EQ(ids_of(find_conflicts(row.input)), row.ids) << row.name;
}

// Holds the wording the user sees, so a change of text in describe_conflict must be repeated here.
// The two keyboard rows differ only in the value, and that selects the words in brackets:
// "042A:0000042A" is described as a layout, "042A:{A}{B}" as Microsoft's own Telex/VNI input
// method.
TEST(DescribeConflict, TextsAreExact) {
    const struct {
        Conflict conflict;
        ConflictView view;
    } rows[] = {
        {{Conflict::Ime{"unikey.exe", "Unikey"}},
         {"ime:unikey.exe", "Unikey đang chạy",
          "Hai bộ gõ cùng chạy sẽ sửa chữ hai lần (ra chữ lạ, mất dấu). Đóng Unikey, và tắt "
          "\"khởi động cùng Windows\" trong Unikey để lần sau không bị lại.",
          "Đóng Unikey"}},
        {{Conflict::Keyboard{"042A:0000042A"}},
         {"keyboard:042A:0000042A", "Windows còn bàn phím tiếng Việt khác",
          "Trong danh sách bàn phím có thêm bàn phím tiếng Việt của Windows (bố cục Vietnamese). "
          "Nếu lỡ chọn nó (Win+Space), phím số và dấu sẽ gõ ra chữ khác. Gỡ nó trong Cài đặt → "
          "Ngôn ngữ → Tiếng Việt → Bàn phím.",
          "Mở cài đặt ngôn ngữ"}},
        {{Conflict::Keyboard{"042A:{A}{B}"}},
         {"keyboard:042A:{A}{B}", "Windows còn bàn phím tiếng Việt khác",
          "Trong danh sách bàn phím có thêm bàn phím tiếng Việt của Windows (bộ gõ Telex/VNI của "
          "Microsoft). Nếu lỡ chọn nó (Win+Space), phím số và dấu sẽ gõ ra chữ khác. Gỡ nó trong "
          "Cài đặt → Ngôn ngữ → Tiếng Việt → Bàn phím.",
          "Mở cài đặt ngôn ngữ"}},
        {{Conflict::TextSuggestions{}},
         {"suggestions", "Gợi ý chữ của Windows đang bật",
          "Windows tự hiện gợi ý khi gõ bằng bàn phím thật; chọn nhầm gợi ý sẽ thay mất chữ Mirtel "
          "vừa gõ. Tắt \"Hiện gợi ý văn bản khi gõ trên bàn phím vật lý\".",
          "Mở cài đặt nhập liệu"}},
        {{Conflict::Autocorrect{}},
         {"autocorrect", "Windows tự sửa lỗi chính tả",
          "Windows có thể \"sửa\" chữ tiếng Việt thành chữ khác. Tắt \"Tự động sửa từ sai chính "
          "tả\" cho bàn phím vật lý.",
          "Mở cài đặt nhập liệu"}},
    };
    // The fields are compared one at a time instead of with the view's operator==, so a failure
    // shows which text differs and for which id.
    for (const auto& row : rows) {
        const ConflictView view = describe_conflict(row.conflict);
        EXPECT_EQ(view.id, row.view.id);
        EXPECT_EQ(view.title, row.view.title) << view.id;
        EXPECT_EQ(view.detail, row.view.detail) << view.id;
        EXPECT_EQ(view.action, row.view.action) << view.id;
    }
}

// Seams over a scripted system: scans pop from a queue, processes and their
// fates come from a table, time is counted.
struct FakeSystem {
    // Needs at least one list before the scan seam is called, since the index is limited to size()
    // - 1. Tests that never scan may leave it empty.
    std::vector<std::vector<Conflict>> scans;  // one per scan call; the last repeats
    // Counts the scans that returned a list; one that throws is not counted.
    std::size_t scan_calls = 0;
    bool scan_throws = false;
    std::vector<ProcessEntry> processes;
    // A pid without an entry is refused, because the map's operator[] inserts false for it.
    std::map<std::uint32_t, bool> ends;  // pid -> terminate succeeds
    // Holds every attempt in call order, including those that were refused.
    std::vector<std::uint32_t> terminated;
    // When set, opening a Settings page fails with this text; the address is recorded all the
    // same.
    std::optional<std::string> settings_failure;
    std::vector<std::string> opened, events, reports;
    int settings_windows = 0;
    std::chrono::milliseconds slept{0};
    // The value of scan_calls at each sleep, which shows between which scans the wait fell.
    std::vector<std::size_t> scans_at_sleep;

    // The lambdas capture this, so the FakeSystem must outlive the seams and stay where it is. In
    // return, a test can change a field such as scan_throws after taking the seams and the next
    // call sees it.
    ConflictSeams seams() {
        return {
            .scan =
                [this] {
                    // Throws before the counter moves, so a failed pass uses up no list and the
                    // next pass gets the one this pass would have had.
                    if (scan_throws) throw std::runtime_error("snapshot");
                    // With two lists, the calls get index 0, 1, 1, 1 and so on.
                    const std::size_t i = std::min(scan_calls++, scans.size() - 1);
                    return scans[i];
                },
            .processes = [this] { return processes; },
            .terminate =
                [this](const ProcessEntry& p, std::string_view) {
                    terminated.push_back(p.pid);
                    return ends[p.pid];
                },
            .open_windows_settings =
                [this](std::string_view address) -> Result<std::string, std::string> {
                opened.emplace_back(address);
                if (settings_failure) return fail(*settings_failure);
                return std::string("Đã mở trang Cài đặt của Windows.");
            },
            .emit_to_settings = [this](std::string_view e) { events.emplace_back(e); },
            .open_settings_window = [this] { ++settings_windows; },
            .report = [this](std::string_view l) { reports.emplace_back(l); },
            .sleep =
                [this](std::chrono::milliseconds d) {
                    slept += d;
                    scans_at_sleep.push_back(scan_calls);
                },
        };
    }
};

const Conflict UNIKEY{Conflict::Ime{"unikey.exe", "Unikey"}};
const Conflict EVKEY{Conflict::Ime{"evkey.exe", "EVKey"}};
const Conflict SUGGESTIONS{Conflict::TextSuggestions{}};
const Conflict LAYOUT{Conflict::Keyboard{"042A:0000042A"}};

// Follows one memory through six passes. What is new is decided against the last completed pass
// alone, not against everything ever seen.
TEST(ConflictWatcher, ReportsOnceOpensOnlyOnNewAndKeepsIdsAcrossAFailure) {
    FakeSystem sys;
    // Passes 1 and 2 take the first two lists, pass 3 throws and takes none, and passes 4, 5 and 6
    // take the remaining three.
    sys.scans = {{UNIKEY}, {UNIKEY}, {UNIKEY, SUGGESTIONS}, {SUGGESTIONS}, {UNIKEY, SUGGESTIONS}};
    const ConflictSeams seams = sys.seams();
    Conflicts conflicts;
    WatcherMemory memory;

    // The memory starts empty, so whatever the first pass finds is new.
    conflict_watcher_pass(conflicts, memory, seams);
    EXPECT_EQ(sys.reports, Ids{"Xung đột: Unikey đang chạy"});
    EXPECT_EQ(sys.settings_windows, 1);
    EXPECT_EQ(sys.events, Ids{"conflicts-changed"});

    conflict_watcher_pass(conflicts, memory, seams);  // nothing changed: silent
    EXPECT_EQ(sys.reports.size(), 1u);
    EXPECT_EQ(sys.settings_windows, 1);
    EXPECT_EQ(sys.events.size(), 1u);

    sys.scan_throws = true;  // a failing pass keeps what was remembered
    // The exception must not leave the pass: in the watcher's loop it would end the thread body.
    // It becomes a report line instead.
    conflict_watcher_pass(conflicts, memory, seams);
    EXPECT_EQ(sys.reports.back(), "Lỗi trong tìm xung đột; tiếp tục.");
    EXPECT_EQ(memory.ids, Ids{"ime:unikey.exe"});
    sys.scan_throws = false;

    conflict_watcher_pass(conflicts, memory, seams);  // only the suggestions are new
    EXPECT_EQ(sys.reports.back(), "Xung đột: Gợi ý chữ của Windows đang bật");
    // The three lines are Unikey, the failure and the suggestions. Had the failing pass cleared
    // the memory, Unikey would be reported again here and make it four.
    EXPECT_EQ(sys.reports.size(), 3u);
    EXPECT_EQ(sys.settings_windows, 2);

    conflict_watcher_pass(conflicts, memory, seams);  // a conflict that went away
    EXPECT_EQ(sys.settings_windows, 2);
    // One event for each change of the stored list: Unikey alone, both, then the suggestions
    // alone. A conflict that disappears changes the list but opens no window.
    EXPECT_EQ(sys.events.size(), 3u);
    conflict_watcher_pass(conflicts, memory, seams);  // ... and came back is new again
    EXPECT_EQ(sys.reports.back(), "Xung đột: Unikey đang chạy");
    EXPECT_EQ(sys.settings_windows, 3);
    // The store holds the whole last scan, not only the conflict that was new in it.
    EXPECT_EQ(get_conflicts(conflicts).value().size(), 2u);
}

// Runs the thread body on the test's own thread. The replaced sleep sets the stop flag, which is
// the only way out of the loop.
TEST(ConflictWatcher, PassesAreFiveSecondsApartUntilStopped) {
    FakeSystem sys;
    // One empty result, repeated for every pass.
    sys.scans = {{}};
    std::atomic<bool> stop{false};
    ConflictSeams seams = sys.seams();
    seams.sleep = [&](std::chrono::milliseconds d) {
        sys.slept += d;
        // Stop is set during the third sleep, and no fourth scan may follow. That gives three
        // sleeps of 5000 ms, the 15000 ms expected below.
        if (sys.scan_calls == 3) stop = true;
    };
    Conflicts conflicts;
    conflict_watcher(conflicts, seams, stop);
    EXPECT_EQ(sys.scan_calls, 3u);
    EXPECT_EQ(sys.slept, std::chrono::milliseconds(15000));
    EXPECT_TRUE(sys.events.empty());  // an empty list stays empty: no event
}

TEST(GetConflicts, TheStoredListAsViewsInOrder) {
    Conflicts conflicts;
    // An empty store must reply an empty array; a default-constructed JSON value would print as
    // null instead.
    EXPECT_EQ(get_conflicts(conflicts).value().dump(), "[]");
    // The list is set directly, without the mutex, because no other thread exists here. No scan
    // seam is passed, so the reply can only come from the store.
    conflicts.list = {LAYOUT, SUGGESTIONS};
    const nlohmann::ordered_json reply = get_conflicts(conflicts).value();
    ASSERT_EQ(reply.size(), 2u);
    EXPECT_EQ(reply[0]["id"], "keyboard:042A:0000042A");
    EXPECT_EQ(reply[1]["id"], "suggestions");
    std::vector<std::string> keys;
    // ordered_json iterates in insertion order, so this checks the order of the keys as well. The
    // plain json type would sort them and put "action" first.
    for (const auto& [key, value] : reply[1].items()) {
        keys.push_back(key);
        EXPECT_TRUE(value.is_string());
    }
    EXPECT_EQ(keys, (Ids{"id", "title", "detail", "action"}));
}

// Each call is compared with the list left by the call before it, so the order of these lines
// matters.
TEST(SetConflicts, EmitsOnlyWhenTheListDiffers) {
    FakeSystem sys;
    const ConflictSeams seams = sys.seams();
    Conflicts conflicts;
    EXPECT_FALSE(set_conflicts(conflicts, {}, seams));
    EXPECT_TRUE(set_conflicts(conflicts, {UNIKEY, LAYOUT}, seams));
    EXPECT_FALSE(set_conflicts(conflicts, {UNIKEY, LAYOUT}, seams));
    EXPECT_TRUE(set_conflicts(conflicts, {LAYOUT, UNIKEY}, seams));  // order counts
    EXPECT_TRUE(
        set_conflicts(conflicts, {UNIKEY, Conflict{Conflict::Keyboard{"042a:0000042a"}}}, seams));
    EXPECT_TRUE(set_conflicts(conflicts, {UNIKEY}, seams));
    // Six calls, of which the first and third left the list as it was.
    EXPECT_EQ(sys.events.size(), 4u);
}

struct FixRow {
    const char* name;
    std::vector<ProcessEntry> processes;
    // The outcome of terminate by pid.
    std::map<std::uint32_t, bool> ends;
    const char* id;
    bool ok;
    // The success reply when ok is true, otherwise the error text.
    const char* text;
    std::vector<std::uint32_t> terminated;
};

// Process names match in any case, so "UniKey.exe" is ended for "ime:unikey.exe", while the id
// itself must match exactly. One process ended is enough for success, and so is finding none left
// to end; it is an error only when every attempt failed. An id missing from the first scan ends
// nothing, even if Unikey runs.
TEST(FixConflict, EndsTheInputMethodsProcesses) {
    const FixRow rows[] = {
        {"two copies ended",
         {{10, "UniKey.exe"}, {11, "notepad.exe"}, {12, "unikey.exe"}},
         {{10, true}, {12, true}},
         "ime:unikey.exe",
         true,
         "Đã đóng Unikey.",
         {10, 12}},
        {"one of two refused",
         {{10, "unikey.exe"}, {12, "unikey.exe"}},
         {{10, false}, {12, true}},
         "ime:unikey.exe",
         true,
         "Đã đóng Unikey.",
         {10, 12}},
        {"every attempt failed (elevated, or another program by now)",
         {{10, "unikey.exe"}, {12, "unikey.exe"}},
         {{10, false}, {12, false}},
         "ime:unikey.exe",
         false,
         "Không đóng được Unikey (có thể đang chạy quyền Administrator). Hãy tự thoát Unikey: "
         "chuột phải biểu tượng Unikey ở khay → Kết thúc.",
         {10, 12}},
        {"gone before the fix looked",
         {{11, "notepad.exe"}},
         {},
         "ime:unikey.exe",
         true,
         "Đã đóng Unikey.",
         {}},
        {"an id that vanished",
         {{10, "unikey.exe"}},
         {{10, true}},
         "ime:evkey.exe",
         true,
         "Đã hết xung đột này.",
         {}},
        {"ids compare exactly",
         {{10, "unikey.exe"}},
         {{10, true}},
         "ime:UniKey.exe",
         true,
         "Đã hết xung đột này.",
         {}},
    };
    for (const FixRow& row : rows) {
        SCOPED_TRACE(row.name);
        FakeSystem sys;
        // The first scan decides what to fix and the second, empty one is what gets stored.
        sys.scans = {{UNIKEY}, {}};
        sys.processes = row.processes;
        sys.ends = row.ends;
        Conflicts conflicts;
        // Starts filled so that storing the empty rescan is a change. From an empty list no event
        // would be emitted.
        conflicts.list = {UNIKEY};
        const auto reply = fix_conflict(conflicts, sys.seams(), row.id);
        // Asserted because the next line reads value() or error() according to row.ok. A mismatch
        // ends the whole test, not just this row.
        ASSERT_EQ(reply.ok(), row.ok);
        EXPECT_EQ(row.ok ? reply.value().get<std::string>() : reply.error(), row.text);
        EXPECT_EQ(sys.terminated, row.terminated);
        // 300 ms after the first scan, then a second scan, stored with its event.
        EXPECT_EQ(sys.slept, std::chrono::milliseconds(300));
        EXPECT_EQ(sys.scans_at_sleep, std::vector<std::size_t>{1});
        // The second scan happens in every row, also when nothing was ended or all attempts
        // failed.
        EXPECT_EQ(sys.scan_calls, 2u);
        EXPECT_TRUE(conflicts.list.empty());
        EXPECT_EQ(sys.events, Ids{"conflicts-changed"});
        EXPECT_TRUE(sys.opened.empty());
    }
}

// Suggestions and autocorrection share the typing page, a keyboard leads to the language page.
// Opening a page changes nothing by itself, so the single list repeats for the rescan.
TEST(FixConflict, OpensTheSettingsPageAndTheConflictStays) {
    const struct {
        Conflict conflict;
        const char* address;
    } rows[] = {{SUGGESTIONS, "ms-settings:devicestyping"},
                {Conflict{Conflict::Autocorrect{}}, "ms-settings:devicestyping"},
                {LAYOUT, "ms-settings:regionlanguage"}};
    for (const auto& row : rows) {
        for (const bool fails : {false, true}) {
            FakeSystem sys;
            sys.scans = {{row.conflict}};
            if (fails) sys.settings_failure = "Không tìm thấy tệp.";
            Conflicts conflicts;
            const auto reply = fix_conflict(conflicts, sys.seams(), conflict_id(row.conflict));
            EXPECT_EQ(sys.opened, Ids{row.address});
            if (fails) {
                ASSERT_FALSE(reply.ok());
                EXPECT_EQ(reply.error(), "Không tìm thấy tệp.");
            } else {
                ASSERT_TRUE(reply.ok());
                EXPECT_EQ(reply.value(), "Đã mở trang Cài đặt của Windows.");
            }
            // The store began empty, so the conflict can only be here because the second scan was
            // stored, even when the page failed to open.
            EXPECT_EQ(conflicts.list, std::vector<Conflict>{row.conflict});  // stored rescan
            EXPECT_EQ(sys.slept, std::chrono::milliseconds(300));
        }
    }
}

}  // namespace
}  // namespace mirtel
