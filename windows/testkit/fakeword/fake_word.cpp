/*
 * Runs the fake Word as a separate process over a scratch folder and reads back what that process
 * writes there. Opening lays down the document file, launches the program with the folder on its
 * command line and focuses its frame. The readers parse the record and state files afresh on each
 * call, so results follow the program without any message to it. Closing ends the process and then
 * removes the folder; a new open and the destructor both go through it.
 */
#include "testkit/fakeword/fake_word.h"

#include <sstream>

#include "testkit/fakeword/files.h"
#include "testkit/fakeword/messages.h"
#include "testkit/fakeword/model.h"
#include "testkit/program.h"

namespace mirtel::testkit {

FakeWord::~FakeWord() { close(); }

testing::AssertionResult FakeWord::open(std::wstring_view markup, long start, long end,
                                        const FakeWordOptions& options) {
    // The earlier process and folder must go first, because title_ and folder_ are about to be
    // overwritten and are the only names kept for them.
    close();
    if (testing::AssertionResult released = release_modifiers(); !released) return released;
    const std::wstring suffix = widen(unique_suffix());
    title_ = L"Mirtel fake Word " + suffix;
    wchar_t temp[MAX_PATH + 1] = {};
    if (GetTempPathW(MAX_PATH, temp) == 0) return testing::AssertionFailure() << "no temp folder";
    // GetTempPathW returns a path that ends in a backslash, so the folder name is appended
    // directly.
    folder_ = std::wstring(temp) + L"mirtel-fakeword-" + suffix;
    if (!CreateDirectoryW(folder_.c_str(), nullptr))
        return testing::AssertionFailure() << "cannot make " << to_utf8(folder_);
    // Must be on disk before the launch: the program reads it once, while starting up.
    if (!fakeword::write_file(folder_ + L"\\document", fakeword::utf8(markup), false))
        return testing::AssertionFailure() << "cannot write the document";

    std::wstring command = quote_argument(dos_path(MIRTEL_FAKEWORD_EXE)) + L" " +
                           quote_argument(title_) + L" " + quote_argument(folder_) + L" " +
                           std::to_wstring(start) + L" " + std::to_wstring(end);
    for (const std::string& f : options.fail) command += L" --fail " + quote_argument(widen(f));
    if (!options.document_window) command += L" --no-document";
    if (auto started = start_window_program(command, fakeword::FRAME_CLASS, title_, "the fake Word",
                                            process_, frame_);
        !started) {
        return started;
    }
    return focus();
}

testing::AssertionResult FakeWord::focus() {
    return focus_window_program(
        frame_, fakeword::ACTIVATE_MESSAGE, title_,
        [&] { return ask_window(frame_, fakeword::STATE_MESSAGE) == fakeword::FOCUSED; },
        "the fake Word");
}

HWND FakeWord::edit() const {
    if (frame_ == nullptr) return nullptr;
    // The control sits two levels down: frame, Static pane, Edit. With the document window in
    // place the second search finds nothing and the result is null.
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
        // The flag latches. From "WM_KEYDOWN 17", "WM_GETOBJECT OBJID_NATIVEOM", "WM_KEYDOWN 67",
        // "Range.Text 0 3" the second and fourth lines remain.
        if (line.starts_with("WM_GETOBJECT")) started = true;
        if (started && !line.starts_with("WM_KEYDOWN")) out.push_back(std::move(line));
    }
    return out;
}

std::wstring FakeWord::document() const {
    const std::string state = read(L"state");
    // Only the first newline separates the selection from the markup; later ones belong to the
    // text. With no state file the result is empty.
    const std::size_t line_end = state.find('\n');
    return line_end == std::string::npos ? std::wstring()
                                         : fakeword::utf16(state.substr(line_end + 1));
}

std::pair<long, long> FakeWord::selection() const {
    std::istringstream in(read(L"state"));
    // These values survive when the state file is missing, so {-1, -1} means that no selection
    // could be read.
    long start = -1;
    long end = -1;
    in >> start >> end;
    return {start, end};
}

testing::AssertionResult FakeWord::wait_for_call(std::string_view line, Millis timeout) const {
    // Kept outside the lambda so that a failure lists the record as the last poll saw it.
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
    return fakeword::read_file(folder_ + L"\\" + name);
}

void FakeWord::close() {
    close_window_program(process_, frame_);
    frame_ = nullptr;
    if (!folder_.empty()) {
        // RemoveDirectoryW takes only an empty directory, so each exchange file goes first.
        // "state.new" is there only if the program ended between writing it and moving it into
        // place.
        for (const wchar_t* name : {L"document", L"record", L"state", L"state.new"})
            DeleteFileW((folder_ + L"\\" + name).c_str());
        RemoveDirectoryW(folder_.c_str());
        folder_.clear();
    }
}

}  // namespace mirtel::testkit
