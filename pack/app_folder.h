// Reads the application folder: which files go into the payload, under which names, in which
// order.
//
// Order: the main module first, then every other regular file sorted byte-wise by its UTF-8
// relative path with '/' between components (so "a.txt" comes before "a/b", '.' < '/'). The
// order never depends on how the file system lists a folder, which keeps blocks reproducible.
//
// Symbolic links are followed: a link to a file is packed with the target's content under the
// link's name, a link to a folder is walked like a folder. A link that dangles, and a folder
// reached again below itself (a loop, found by the device and inode of the folders on the
// current path), are refused. So are fifos, sockets and devices. Empty folders carry no file
// and so do not appear in the payload.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "pack/names.h"

namespace pack {

struct AppFile {
    std::string rel_path;  // below the application folder, UTF-8, '/' between components
    std::string path;      // what to open: the application folder's path + '/' + rel_path
    std::u16string name;   // the payload name: rel_path with backslashes, UTF-16
    uint64_t size;         // as found while scanning; the size packed is taken when it is read
};

// The files to pack, main module first. Refuses (PackError naming the file): a missing folder,
// one with no regular file, a main module that is missing, not a regular file or outside the
// folder, names that break the rules in names.h or collide in letter case, links as above,
// special files, anything the system will not let us read.
// NAME_RULES says whose rules the names must meet: Windows' (names.h), or only the Linux
// launcher's (linux_payload_name), with no letter-case collision check.
std::vector<AppFile> scan_app_folder(const std::string& app_dir, const std::string& main_module,
                                     NameRules name_rules = NameRules::kWindows);

// MAIN_MODULE as a relative path with '/' separators: '/' and '\' both separate, "." and empty
// components are dropped. Refuses an absolute path, a drive or stream ("C:", not with
// NameRules::kLinux, where ':' is a plain character), and ".."; the refusal of ".." names
// APP_DIR, the folder the path is taken from, as the user typed it.
std::string main_module_rel_path(const std::string& main_module, const std::string& app_dir,
                                 NameRules name_rules = NameRules::kWindows);

}  // namespace pack
