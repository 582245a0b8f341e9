#include "agent/updates_folder.h"

#include <windows.h>

#include <string>

#include "platform/unique_win.h"

namespace mirtel {
namespace {

struct FindTraits {
    using Handle = HANDLE;
    static Handle empty() { return INVALID_HANDLE_VALUE; }
    static bool valid(Handle h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }
    static void close(Handle h) { FindClose(h); }
};
using UniqueFind = Unique<FindTraits>;

}  // namespace

void remove_tree_no_follow(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    // Windows refuses to delete a read-only file, so the flag has to go first; the other
    // attributes are kept.
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    const bool directory = attributes & FILE_ATTRIBUTE_DIRECTORY;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // The link itself: RemoveDirectoryW and DeleteFileW never touch the target.
        if (directory) {
            RemoveDirectoryW(path.c_str());
        } else {
            DeleteFileW(path.c_str());
        }
        return;
    }
    if (!directory) {
        DeleteFileW(path.c_str());
        return;
    }
    WIN32_FIND_DATAW entry;
    {
        // The inner scope closes the search handle before RemoveDirectoryW runs, because an open
        // search keeps the directory in use.
        const UniqueFind find(FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &entry,
                                               FindExSearchNameMatch, nullptr, 0));
        if (find) {
            do {
                const std::wstring name = entry.cFileName;
                // Following these two would walk the same folder again, or climb out into its
                // parent.
                if (name == L"." || name == L"..") continue;
                remove_tree_no_follow(path + L"\\" + name);
            } while (FindNextFileW(find.get(), &entry));
        }
    }
    RemoveDirectoryW(path.c_str());
}

void remove_updates_folder(const std::filesystem::path& folder) {
    const DWORD parent = GetFileAttributesW(folder.parent_path().c_str());
    if (parent == INVALID_FILE_ATTRIBUTES || (parent & FILE_ATTRIBUTE_REPARSE_POINT)) return;
    remove_tree_no_follow(folder.wstring());
}

}  // namespace mirtel
