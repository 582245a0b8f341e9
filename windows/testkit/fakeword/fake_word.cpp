#include "testkit/fakeword/fake_word.h"

#include <sstream>

#include "testkit/fakeword/messages.h"
#include "testkit/fakeword/model.h"

namespace mirtel::testkit {

namespace {

testing::AssertionResult focus_x_window(std::wstring_view title) {
    return xdotool({"search", "--sync", "--limit", "1", "--name", "^" + to_utf8(title) + "$",
                    "windowfocus", "--sync"});
}

bool write_whole(const std::wstring& path, const std::string& bytes) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0 &&
        written == bytes.size();
    CloseHandle(file);
    return ok;
}

}  // namespace

FakeWord::~FakeWord() { close(); }

testing::AssertionResult FakeWord::open(std::wstring_view markup, long start, long end,
                                        const FakeWordOptions& options) {
    close();
    if (testing::AssertionResult released = release_modifiers(); !released) return released;
    const std::wstring suffix = widen(unique_suffix());
    title_ = L"Mirtel fake Word " + suffix;
    wchar_t temp[MAX_PATH + 1] = {};
    if (GetTempPathW(MAX_PATH, temp) == 0) return testing::AssertionFailure() << "no temp folder";
    folder_ = std::wstring(temp) + L"mirtel-fakeword-" + suffix;
    if (!CreateDirectoryW(folder_.c_str(), nullptr))
        return testing::AssertionFailure() << "cannot make " << to_utf8(folder_);
    if (!write_whole(folder_ + L"\\document", fakeword::utf8(markup)))
        return testing::AssertionFailure() << "cannot write the document";

    std::wstring command = quote_argument(L"Z:" MIRTEL_FAKEWORD_EXE);
    for (wchar_t& c : command) {
        if (c == L'/') c = L'\\';
    }
    command += L" " + quote_argument(title_) + L" " + quote_argument(folder_) + L" " +
               std::to_wstring(start) + L" " + std::to_wstring(end);
    for (const std::string& f : options.fail) command += L" --fail " + quote_argument(widen(f));
    if (!options.document_window) command += L" --no-document";

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
        return testing::AssertionFailure() << "cannot start the fake Word: " << GetLastError();
    }
    const UniqueHandle thread(info.hThread);
    process_.reset(info.hProcess);
    DWORD exit_code = STILL_ACTIVE;
    const bool shown = wait_until(
        [&] {
            if (WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0) {
                GetExitCodeProcess(process_.get(), &exit_code);
                return true;
            }
            frame_ = FindWindowW(fakeword::FRAME_CLASS, title_.c_str());
            return frame_ != nullptr && IsWindowVisible(frame_);
        },
        kStartTimeout);
    if (exit_code != STILL_ACTIVE || !shown) {
        frame_ = nullptr;
        return testing::AssertionFailure() << "the fake Word "
                                           << (shown ? "exited with " + std::to_string(exit_code)
                                                     : std::string("did not appear"));
    }
    return focus();
}

testing::AssertionResult FakeWord::focus() {
    if (frame_ == nullptr) return testing::AssertionFailure() << "the fake Word is not open";
    DWORD_PTR bits = 0;
    SendMessageTimeoutW(frame_, fakeword::ACTIVATE_MESSAGE, 0, 0, SMTO_ABORTIFHUNG, 5000, &bits);
    if (auto focused = focus_x_window(title_); !focused) return focused;
    if (!wait_until([&] {
            return SendMessageTimeoutW(frame_, fakeword::STATE_MESSAGE, 0, 0, SMTO_ABORTIFHUNG,
                                       5000, &bits) != 0 &&
                   static_cast<LRESULT>(bits) == fakeword::FOCUSED;
        })) {
        return testing::AssertionFailure() << "the fake Word did not get focus";
    }
    return testing::AssertionSuccess();
}

HWND FakeWord::edit() const {
    if (frame_ == nullptr) return nullptr;
    const HWND pane = FindWindowExW(frame_, nullptr, L"Static", nullptr);
    return pane == nullptr ? nullptr : FindWindowExW(pane, nullptr, L"Edit", nullptr);
}

std::vector<std::string> FakeWord::calls() const {
    std::vector<std::string> lines;
    std::istringstream in(read(L"record"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> FakeWord::object_calls() const {
    std::vector<std::string> out;
    bool started = false;
    for (std::string& line : calls()) {
        if (line.starts_with("WM_GETOBJECT")) started = true;
        if (started && !line.starts_with("WM_KEYDOWN")) out.push_back(std::move(line));
    }
    return out;
}

std::wstring FakeWord::document() const {
    const std::string state = read(L"state");
    const std::size_t line_end = state.find('\n');
    return line_end == std::string::npos ? std::wstring()
                                         : fakeword::utf16(state.substr(line_end + 1));
}

std::pair<long, long> FakeWord::selection() const {
    std::istringstream in(read(L"state"));
    long start = -1;
    long end = -1;
    in >> start >> end;
    return {start, end};
}

testing::AssertionResult FakeWord::wait_for_call(std::string_view line, Millis timeout) const {
    std::vector<std::string> seen;
    if (wait_until(
            [&] {
                seen = calls();
                for (const std::string& s : seen) {
                    if (s == line) return true;
                }
                return false;
            },
            timeout)) {
        return testing::AssertionSuccess();
    }
    testing::AssertionResult failure = testing::AssertionFailure();
    failure << "the fake Word never recorded \"" << line << "\"; it recorded:";
    for (const std::string& s : seen) failure << "\n  " << s;
    return failure;
}

std::string FakeWord::read(const wchar_t* name) const {
    const std::wstring path = folder_ + L"\\" + name;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string out;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
    CloseHandle(file);
    return out;
}

void FakeWord::close() {
    if (process_) {
        if (frame_ != nullptr) PostMessageW(frame_, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(process_.get(), 5000) != WAIT_OBJECT_0) {
            TerminateProcess(process_.get(), 1);
            WaitForSingleObject(process_.get(), 5000);
        }
        process_.reset();
    }
    frame_ = nullptr;
    if (!folder_.empty()) {
        for (const wchar_t* name : {L"document", L"record", L"state", L"state.new"})
            DeleteFileW((folder_ + L"\\" + name).c_str());
        RemoveDirectoryW(folder_.c_str());
        folder_.clear();
    }
}

}  // namespace mirtel::testkit
