// Stands in for a real installer in the update tests: writes its command line to
// the file that MIRTEL_STUB_OUT names and exits.
#include <windows.h>

int wmain() {
    wchar_t out[MAX_PATH];
    if (!GetEnvironmentVariableW(L"MIRTEL_STUB_OUT", out, MAX_PATH)) return 2;
    const wchar_t* line = GetCommandLineW();
    HANDLE f =
        CreateFileW(out, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 3;
    DWORD n = 0;
    WriteFile(f, line, static_cast<DWORD>(lstrlenW(line) * sizeof(wchar_t)), &n, nullptr);
    CloseHandle(f);
    return 0;
}
