// The clipboard primitives against the test's own clipboard calls, the Office
// toolbar search, and the password-field watcher in this process (Debian's Wine
// registers no CUIAutomation, so only its failure path runs here).

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include "agent/compat/hook.h"
#include "agent/compat/password_watch.h"
#include "agent/selection.h"
#include "hookcore/keys.h"
#include "hookcore/state.h"
#include "testkit/clipboard_kit.h"
#include "testkit/testkit.h"

namespace mirtel {
namespace {

using testkit::ClipFormat;

// The bytes end with a NUL unit; ReadsTextUpToNul depends on that.
std::vector<std::uint8_t> utf16_bytes(std::wstring_view text) {
    return testkit::unicode_text_bytes(text);
}

TEST(Clipboard, SnapshotRestoresEveryKeptFormatByteForByte) {
    const UINT mine = testkit::test_clipboard_format();
    // Registration returns 0 on failure, which is no usable format.
    ASSERT_NE(mine, 0u);
    // The private format's bytes include 0 and values above 127, so a copy that treated them as
    // text would be cut or changed. The order of the list is also the order in which the read-back
    // is compared.
    const std::vector<ClipFormat> before{
        {.format = CF_UNICODETEXT, .bytes = utf16_bytes(L"xin chào")},
        {.format = mine, .bytes = {0, 1, 2, 250, 251}},
        {.format = CF_DSPTEXT, .bytes = {'d', 's', 'p', 0}},
    };
    ASSERT_TRUE(testkit::put_clipboard(before));
    const std::optional<ClipboardSnapshot> snapshot = snapshot_clipboard();
    ASSERT_TRUE(snapshot);
    // Overwrites the clipboard first; otherwise a restore that did nothing would pass too.
    set_clipboard_text("khác");
    ASSERT_EQ(read_clipboard_text(), "khác");
    restore_clipboard(*snapshot);
    EXPECT_EQ(testkit::read_clipboard({CF_UNICODETEXT, mine, CF_DSPTEXT}), before);
    EXPECT_EQ(read_clipboard_text(), "xin chào");

    // An empty snapshot (an empty clipboard) restores an empty clipboard.
    restore_clipboard(ClipboardSnapshot{});
    EXPECT_TRUE(testkit::read_clipboard().empty());
}

// A block without a NUL cannot be made here: Wine writes one into the last unit of
// every text block it is given. The read up to the block's end is until_nul's.
TEST(Clipboard, ReadsTextUpToNul) {
    // Joins two terminated strings into one block, a b NUL c d NUL: 6 units, 12 bytes. The read
    // has to stop at the first NUL and give "ab", though the block goes on.
    std::vector<std::uint8_t> cut = utf16_bytes(L"ab");
    const auto rest = utf16_bytes(L"cd");
    cut.insert(cut.end(), rest.begin(), rest.end());
    ASSERT_TRUE(testkit::put_clipboard({{.format = CF_UNICODETEXT, .bytes = cut}}));
    EXPECT_EQ(read_clipboard_text(), "ab");
    // An unpaired surrogate becomes U+FFFD.
    ASSERT_TRUE(testkit::put_clipboard(
        {{.format = CF_UNICODETEXT, .bytes = {0x61, 0, 0x00, 0xD8, 0x62, 0, 0, 0}}}));
    // The bytes 0x00 0xD8 are the little-endian unit 0xD800, a high surrogate. The next unit is
    // 0x62, a plain b and no low surrogate, so the pair is broken: one U+FFFD stands for it and
    // the b survives.
    EXPECT_EQ(read_clipboard_text(), "a\uFFFDb");
    // With just a private format there is nothing Windows could convert to Unicode text, so the
    // answer is none and not an empty string.
    ASSERT_TRUE(
        testkit::put_clipboard({{.format = testkit::test_clipboard_format(), .bytes = {1}}}));
    EXPECT_EQ(read_clipboard_text(), std::nullopt);
}

TEST(Clipboard, SetTextIsExcludedFromHistory) {
    EXPECT_TRUE(set_clipboard_text("Tiếng Việt"));
    const UINT exclude = RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing");
    const std::vector<ClipFormat> expected{
        {.format = CF_UNICODETEXT, .bytes = utf16_bytes(L"Tiếng Việt")},
        {.format = exclude, .bytes = {0}},
    };
    EXPECT_EQ(testkit::read_clipboard({CF_UNICODETEXT, exclude}), expected);
}

TEST(Clipboard, BusyIsNotEmpty) {
    ASSERT_TRUE(testkit::put_clipboard({{.format = CF_UNICODETEXT, .bytes = utf16_bytes(L"giữ")}}));
    {
        testkit::ClipboardHolder holder;
        ASSERT_TRUE(holder.holding());
        EXPECT_EQ(snapshot_clipboard(), std::nullopt);
        EXPECT_EQ(read_clipboard_text(), std::nullopt);
        EXPECT_FALSE(set_clipboard_text("mất")) << "a write that did not happen says so";
    }
    EXPECT_EQ(read_clipboard_text(), "giữ");
}

TEST(OfficeToolbar, FoundByClassVisibilityAndProcess) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"Net UI Tool Window";
    RegisterClassW(&wc);
    // Created without WS_VISIBLE, so the first search meets the right class and process but a
    // hidden window. The no-activate style here and in ShowWindow keeps the focus where it was.
    const UniqueWindow toolbar(CreateWindowExW(WS_EX_NOACTIVATE, wc.lpszClassName, L"", WS_POPUP, 0,
                                               0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr));
    ASSERT_TRUE(toolbar);
    const auto search = [](std::uint32_t pid) {
        OfficeToolbarSearch s{.pid = pid};
        EnumWindows(find_office_toolbar, reinterpret_cast<LPARAM>(&s));
        return s.found;
    };
    EXPECT_FALSE(search(GetCurrentProcessId()));  // not visible yet
    ShowWindow(toolbar.get(), SW_SHOWNOACTIVATE);
    EXPECT_TRUE(search(GetCurrentProcessId()));
    // The window is still visible and of the right class; the process id alone differs, so the
    // refusal comes from that test.
    EXPECT_FALSE(search(GetCurrentProcessId() + 4));
}

// An element that answers the two readings the handler makes.
class FakeElement final : public uia::IUIAutomationElement {
  public:
    // Results and values are set apart, so a reading can fail and still leave a plausible value
    // behind.
    HRESULT pid_result = S_OK;
    int pid = 0;
    HRESULT password_result = S_OK;
    BOOL password = FALSE;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // A constant count, since the element lives on the test's stack and must not be freed through
    // COM.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // clang-format off
#define UNUSED_SLOT(n) \
    HRESULT STDMETHODCALLTYPE unused_##n() override { return E_NOTIMPL; }
    // COM calls go by position in the interface, so the slots without a use still need bodies or
    // the class would stay abstract. Number 17 is left out because get_CurrentProcessId sits
    // there; get_CurrentIsPassword comes after 31.
    UNUSED_SLOT(0)
    UNUSED_SLOT(1)
    UNUSED_SLOT(2)
    UNUSED_SLOT(3)
    UNUSED_SLOT(4)
    UNUSED_SLOT(5)
    UNUSED_SLOT(6)
    UNUSED_SLOT(7)
    UNUSED_SLOT(8)
    UNUSED_SLOT(9)
    UNUSED_SLOT(10)
    UNUSED_SLOT(11)
    UNUSED_SLOT(12)
    UNUSED_SLOT(13)
    UNUSED_SLOT(14)
    UNUSED_SLOT(15)
    UNUSED_SLOT(16)
    UNUSED_SLOT(18)
    UNUSED_SLOT(19)
    UNUSED_SLOT(20)
    UNUSED_SLOT(21)
    UNUSED_SLOT(22)
    UNUSED_SLOT(23)
    UNUSED_SLOT(24)
    UNUSED_SLOT(25)
    UNUSED_SLOT(26)
    UNUSED_SLOT(27)
    UNUSED_SLOT(28)
    UNUSED_SLOT(29)
    UNUSED_SLOT(30)
    UNUSED_SLOT(31)
#undef UNUSED_SLOT
    // clang-format on
    HRESULT STDMETHODCALLTYPE get_CurrentProcessId(int* out) override {
        *out = pid;
        // The value is written even when the result is a failure, so the handler has to heed the
        // result.
        return pid_result;
    }
    HRESULT STDMETHODCALLTYPE get_CurrentIsPassword(BOOL* out) override {
        *out = password;
        return password_result;
    }
};

TEST(PasswordFocusHandler, ComObject) {
    // A new handler starts with a count of 1 held by this test.
    PasswordFocusHandler* handler = PasswordFocusHandler::create();
    for (const IID& iid :
         {IID_IUnknown, uia::IID_IAgileObject, uia::IID_IUIAutomationFocusChangedEventHandler}) {
        void* out = nullptr;
        ASSERT_EQ(handler->QueryInterface(iid, &out), S_OK);
        // The three interfaces share one object pointer. QueryInterface raises the count to 2, and
        // the Release below brings it back to 1.
        EXPECT_EQ(out, static_cast<uia::IUIAutomationFocusChangedEventHandler*>(handler));
        EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 1u);
    }
    // Starts as a non-null pointer to show that a refused QueryInterface clears it.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(handler->QueryInterface(uia::IID_IUIAutomation, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(handler->AddRef(), 2u);
    EXPECT_EQ(handler->Release(), 1u);
    // The last reference is gone here; the handler must not be touched after this line.
    EXPECT_EQ(handler->Release(), 0u);  // freed (the sanitizer-free build trusts the count)
}

TEST(PasswordFocusHandler, Transitions) {
    PasswordFocusHandler* handler = PasswordFocusHandler::create();
    // A process-wide value that other tests read as well, so it is set to 0 before and after.
    PASSWORD_PID = 0;
    FakeElement element;
    struct Row {
        const char* what;
        HRESULT pid_result;
        int pid;
        HRESULT password_result;
        BOOL password;
        std::uint32_t expected;
    };
    // The rows run in order on one handler. In the last two a reading fails while the element
    // still offers 4242 and TRUE; a handler that ignored the result would store 4242, not 0.
    const Row rows[] = {
        {"into a password box", S_OK, 4242, S_OK, TRUE, 4242},
        {"into another one", S_OK, 5151, S_OK, TRUE, 5151},
        {"to a normal field", S_OK, 5151, S_OK, FALSE, 0},
        {"process unreadable", E_FAIL, 4242, S_OK, TRUE, 0},
        {"password unreadable", S_OK, 4242, E_FAIL, TRUE, 0},
    };
    for (const Row& row : rows) {
        element.pid_result = row.pid_result;
        element.pid = row.pid;
        element.password_result = row.password_result;
        element.password = row.password;
        // S_OK is expected for the failed readings too: they show in PASSWORD_PID and not in the
        // return value.
        EXPECT_EQ(handler->HandleFocusChangedEvent(&element), S_OK) << row.what;
        EXPECT_EQ(PASSWORD_PID.load(), row.expected) << row.what;
    }
    // 77 occurs in no row and is not 0, so both a clear and a new value would show.
    PASSWORD_PID = 77;
    EXPECT_EQ(handler->HandleFocusChangedEvent(nullptr), S_OK);
    EXPECT_EQ(PASSWORD_PID.load(), 77u);  // a null sender changes nothing
    PASSWORD_PID = 0;
    handler->Release();
}

TEST(PasswordWatch, WithoutUiAutomationReportsOnceAndEnds) {
    std::ostringstream captured;
    // The watcher reports on cerr, so its buffer is swapped for one the test can read.
    std::streambuf* old = std::cerr.rdbuf(captured.rdbuf());
    // Detached: where UI Automation exists the thread never ends.
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> done = finished->get_future();
    // The thread shares ownership of the promise, so the promise outlives this test if the thread
    // is still running when the test returns.
    std::thread([finished] {
        password_watch_thread();
        finished->set_value();
    }).detach();
    const bool ended = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Put back before any way out of the test, because captured is a local that cerr must not go
    // on pointing to.
    std::cerr.rdbuf(old);
    if (!ended) {
        // A Wine that has UI Automation: the watcher runs for ever, as on Windows.
        GTEST_SKIP() << "CUIAutomation is registered here";
    }
    const std::string text = captured.str();
    const std::string head = "Không theo dõi được ô mật khẩu: ";
    // rfind from position 0 can match just at the start, so 0 means the text begins with the head.
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    // The 1 is the newline: a report of head and newline alone has exactly head.size() + 1 bytes
    // and fails.
    EXPECT_GT(text.size(), head.size() + 1) << "the error's text is missing";
    EXPECT_EQ(PASSWORD_PID.load(), 0u);
}

// The hook renewal forgets modifiers the system reports up, except while a
// clipboard sequence runs: its own key-ups make keys the user holds look up.
TEST(HookRenewal, KeepsHeldModifiersDuringAClipboardSequence) {
    // Atomic because the hook thread counts up while this thread reads.
    std::atomic<int> renewals{0};
    auto channel = make_config_channel();
    LoadedConfig loaded;
    loaded.config = Config::defaults();
    HookRenewal renewal{.interval = std::chrono::milliseconds(20), .renewed = [&] { ++renewals; }};
    // Captures this test's locals by reference, so the join at the end must come before they go
    // out of scope.
    std::thread hook([&, receiver = std::move(channel.receiver)]() mutable {
        (void)run_hook_thread(std::move(receiver), loaded, {}, {}, false, renewal);
    });
    const auto renew_three_times = [&] {
        // Waits for three more and not one: a renewal already under way may have looked at the
        // modifiers before the test changed them. From a count of 5 it waits for 8.
        const int target = renewals.load() + 3;
        return testkit::wait_until([&] { return renewals.load() >= target; });
    };
    const std::uint8_t left_ctrl = modifier_bit(vk::LControl);  // not held on this desktop
    {
        // Stands in for a running sequence by holding the same lock. The bit set below must
        // survive the renewals, although the system reports the key up.
        const std::lock_guard sequence(CLIPBOARD_LOCK);
        HELD_MODIFIERS = left_ctrl;
        EXPECT_TRUE(renew_three_times());
        EXPECT_EQ(HELD_MODIFIERS.load(), left_ctrl);
    }
    // The lock is free now, so the next renewals see the key up and drop the bit.
    EXPECT_TRUE(renew_three_times());
    EXPECT_EQ(HELD_MODIFIERS.load(), 0);
    ASSERT_TRUE(testkit::wait_until([] { return HOOK_THREAD_ID.load() != 0; }));
    // WM_QUIT ends the hook thread's loop; without it the join would wait for ever.
    PostThreadMessageW(HOOK_THREAD_ID.load(), WM_QUIT, 0, 0);
    hook.join();
    // Back to 0, the value tests take for no hook thread, so that a later wait for a nonzero id is
    // not met by the ended one.
    HOOK_THREAD_ID = 0;
}

}  // namespace
}  // namespace mirtel
