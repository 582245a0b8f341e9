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

#include "testkit/fakeword/messages.h"
#include "testkit/fakeword/model.h"

namespace {

using namespace mirtel::fakeword;

// One frame per process, touched only by its thread.
HWND g_document_window = nullptr;
IDispatch* g_window_object = nullptr;
Document* g_doc = nullptr;
std::wstring g_folder;

void write_file(const std::wstring& path, const std::string& bytes, bool append) {
    const HANDLE file =
        CreateFileW(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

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

std::string read_file(const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string out;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
    CloseHandle(file);
    return out;
}

LRESULT state_bits(HWND frame) {
    LRESULT bits = 0;
    if (GetForegroundWindow() == frame) bits |= 1;
    if (GetFocus() == g_document_window) bits |= 2;
    return bits;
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
    switch (msg) {
        case WM_SIZE:
            if (g_document_window != nullptr)
                MoveWindow(g_document_window, 0, 0, LOWORD(lp), HIWORD(lp), TRUE);
            return 0;
        case WM_SETFOCUS:
            if (g_document_window != nullptr) SetFocus(g_document_window);
            return 0;
        case STATE_MESSAGE:
            return state_bits(hwnd);
        case ACTIVATE_MESSAGE:
            SetForegroundWindow(hwnd);
            SetActiveWindow(hwnd);
            SetFocus(g_document_window);
            return state_bits(hwnd);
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
    WNDCLASSW frame_class{};
    frame_class.lpfnWndProc = frame_proc;
    frame_class.hInstance = instance;
    frame_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    frame_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    frame_class.lpszClassName = FRAME_CLASS;
    WNDCLASSW document_class = frame_class;
    document_class.lpfnWndProc = document_proc;
    document_class.lpszClassName = DOCUMENT_CLASS;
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
    ShowWindow(frame, SW_SHOWNORMAL);
    UpdateWindow(frame);
    SetForegroundWindow(frame);
    SetFocus(g_document_window);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    g_window_object->Release();
    g_window_object = nullptr;
    CoUninitialize();
    return 0;
}
