// Deleting the folder of update downloads at start. The agent may run elevated and
// the folder is the user's to write, so a link inside it (symbolic link, junction,
// mount point) is removed itself and never entered: nothing outside the folder is
// ever deleted.
#pragma once

#include <filesystem>

namespace mirtel {

// Removes the folder and everything in it; any failure, a missing folder included,
// is ignored. Nothing is removed when the folder's parent is itself a link.
void remove_updates_folder(const std::filesystem::path& folder);

// The same walk for any path: a link is removed, never followed.
void remove_tree_no_follow(const std::wstring& path);

}  // namespace mirtel
