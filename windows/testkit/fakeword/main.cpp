// winword.exe: the fake Word of the test kit (see messages.h and model.h). Its
// document window answers WM_GETOBJECT for OBJID_NATIVEOM with the Window object,
// as Word's does, so the agent reaches the object model across processes through
// the accessibility call and COM's standard IDispatch marshalling.

// clang-format off
#include <windows.h>
#include <oleacc.h>
#include <shellapi.h>
// clang-format on

#include <cstdlib>
#include <string>
#include <vector>

#include "testkit/fakeword/files.h"
#include "testkit/fakeword/messages.h"
#include "testkit/fakeword/model.h"
#include "testkit/window_program.h"

namespace {

using namespace mirtel::fakeword;

// One frame per process, touched only by its thread.
HWND g_document_window = nullptr;
IDispatch* g_window_object = nullptr;
Document* g_doc = nullptr;
std::wstring g_folder;

void append_record(const std::string& line) {
    write_file(g_folder + L"\\record", line + "\n", true);
}

// Written aside and moved in place, so that a reader never sees half a state.
void write_state() {
    const std::string bytes = std::to_string(g_doc->sel_start) + " " +
                              std::to_string(g_doc->sel_end) + "\n" + utf8(g_doc->markup());
    const std::wstring aside = g_folder + L"\\state.new";
    write_file(aside, bytes, false);
    MoveFileExW(aside.c_str(), (g_folder + L"\\state").c_str(), MOVEFILE_REPLACE_EXISTING);
}

LRESULT CALLBACK document_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_GETOBJECT:
            if (static_cast<LONG>(lp) == OBJID_NATIVEOM && g_window_object != nullptr) {
                append_record("WM_GETOBJECT OBJID_NATIVEOM");
                return LresultFromObject(IID_IDispatch, wp, g_window_object);
            }
            return DefWindowProcW(hwnd, msg, wp, lp);
        case WM_KEYDOWN:
            append_record("WM_KEYDOWN " + std::to_string(wp));
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

LRESULT CALLBACK frame_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    using namespace mirtel::testkit;
    if (fill_with_child(g_document_window, msg, lp)) return 0;
    switch (msg) {
        case STATE_MESSAGE:
            return focus_state(hwnd, g_document_window);
        case ACTIVATE_MESSAGE:
            return activate(hwnd, g_document_window);
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 5) return 2;
    const std::wstring title = argv[1];
    g_folder = argv[2];
    const long start = std::wcstol(argv[3], nullptr, 10);
    const long end = std::wcstol(argv[4], nullptr, 10);
    std::vector<std::string> failures;
    bool with_document = true;
    for (int i = 5; i < argc; ++i) {
        const std::wstring a = argv[i];
        if (a == L"--fail" && i + 1 < argc) {
            failures.push_back(utf8(argv[++i]));
        } else if (a == L"--no-document") {
            with_document = false;
        } else {
            return 2;
        }
    }
    LocalFree(argv);

    // Calls from the agent arrive as window messages of this apartment.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 3;
    Document doc = Document::from_markup(utf16(read_file(g_folder + L"\\document")), start, end);
    for (const std::string& f : failures) {
        if (!add_failure(doc, f)) return 2;
    }
    doc.on_record = append_record;
    doc.on_change = write_state;
    g_doc = &doc;
    write_state();
    g_window_object = make_window(doc);

    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const WNDCLASSW frame_class = mirtel::testkit::window_class(FRAME_CLASS, frame_proc);
    const WNDCLASSW document_class = mirtel::testkit::window_class(DOCUMENT_CLASS, document_proc);
    if (RegisterClassW(&frame_class) == 0 || RegisterClassW(&document_class) == 0) return 1;

    const HWND frame = CreateWindowExW(0, FRAME_CLASS, title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0,
                                       640, 240, nullptr, nullptr, instance, nullptr);
    if (frame == nullptr) return 1;
    // Word's document window sits a level below the frame, as in Word.
    const HWND pane = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 640, 240,
                                      frame, nullptr, instance, nullptr);
    g_document_window =
        with_document
            ? CreateWindowExW(0, DOCUMENT_CLASS, L"", WS_CHILD | WS_VISIBLE, 0, 0, 640, 240, pane,
                              nullptr, instance, nullptr)
            : CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_NOHIDESEL,
                              0, 0, 640, 240, pane, nullptr, instance, nullptr);
    if (pane == nullptr || g_document_window == nullptr) return 1;
    mirtel::testkit::show_focused(frame, g_document_window);
    mirtel::testkit::run_message_loop();
    g_window_object->Release();
    g_window_object = nullptr;
    CoUninitialize();
    return 0;
}
