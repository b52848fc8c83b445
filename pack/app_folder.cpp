#include "pack/app_folder.h"

#include <algorithm>
#include <utility>

#include "pack/error.h"
#include "pack/names.h"
#include "pack/os/os.h"
#include "pack/text.h"
#include "cache/cache_stamp_name.h"
#include "pack/text.h"

namespace pack {

namespace {

struct FolderId {
    os::FileId id;
    std::string path;
};

const char* special_kind(os::Kind kind) {
    switch (kind) {
    case os::Kind::kFifo: return "is a named pipe (fifo)";
    case os::Kind::kSocket: return "is a socket";
    case os::Kind::kCharacterDevice: return "is a character device";
    case os::Kind::kBlockDevice: return "is a block device";
    default: return "is not a regular file or folder";
    }
}

// REL (with '/' separators) below FOLDER, written the way this system writes paths.
std::string in_folder(const std::string& folder, const std::string& rel) {
    return join_path(folder, rel, os::path_style());
}

// UTF-16 length of a relative path, or its byte count when it is not UTF-8 (an upper bound:
// such a name is refused later anyway).
size_t units_of(const std::string& rel_path) {
    std::optional<std::u32string> text = decode_utf8(rel_path);
    return text ? encode_utf16(*text).size() : rel_path.size();
}

class Walker {
public:
    explicit Walker(std::vector<AppFile>& files) : files_(files) {}

    void walk(const std::string& dir_path, const std::string& rel_prefix) {
        std::vector<std::string> names = list_folder(dir_path);
        // Any file below a folder this deep would be too long a name; stopping here also bounds
        // how deep links can lead the walk.
        if (!names.empty() && !rel_prefix.empty() && units_of(rel_prefix) + 2 > kMaxNameUnits) {
            fail(in_folder(dir_path, names.front()), "name is longer than " + std::to_string(kMaxNameUnits) +
                                                         " UTF-16 units");
        }
        for (const std::string& name : names) {
            std::string path = in_folder(dir_path, name);
            std::string rel = rel_prefix.empty() ? name : rel_prefix + "/" + name;
            os::FileInfo info;
            if (int e = os::path_info(path, false, &info)) fail_errno(path, "cannot inspect", e);
            if (info.kind == os::Kind::kLink) {
                if (int e = os::path_info(path, true, &info)) {
                    if (os::is_not_found(e)) fail(path, "symbolic link points to nothing (dangling link)");
                    if (os::is_link_loop(e)) fail(path, "symbolic link loop");
                    fail_errno(path, "cannot follow symbolic link", e);
                }
            }
            if (info.kind == os::Kind::kRegular) {
                files_.push_back(AppFile{rel, path, {}, info.size});
            } else if (info.kind == os::Kind::kFolder) {
                for (const FolderId& open : path_) {
                    if (open.id == info.id) {
                        fail(path, "symbolic link loop: leads back to the folder " + printable(open.path));
                    }
                }
                path_.push_back(FolderId{info.id, path});
                walk(path, rel);
                path_.pop_back();
            } else {
                fail(path, special_kind(info.kind));
            }
        }
    }

    void enter_root(const os::FileInfo& info, const std::string& path) { path_.push_back(FolderId{info.id, path}); }

private:
    static std::vector<std::string> list_folder(const std::string& dir_path) {
        std::vector<std::string> names;
        if (int e = os::list_folder(dir_path, &names)) fail_errno(dir_path, "cannot open folder", e);
        // Folder listing order is the file system's; sorting makes the walk, and so which
        // problem is reported first, the same everywhere.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<AppFile>& files_;
    std::vector<FolderId> path_;
};

}  // namespace

std::string main_module_rel_path(const std::string& main_module, const std::string& app_dir, NameRules name_rules) {
    if (main_module.empty()) fail(main_module, "main module path is empty");
    if (main_module[0] == '/' || main_module[0] == '\\') {
        fail(main_module, "main module must be given relative to the application folder, not as an absolute path");
    }
    if (name_rules == NameRules::kWindows && main_module.find(':') != std::string::npos) {
        fail(main_module, "main module path must not contain ':' (no drive letter or stream)");
    }
    std::string rel;
    size_t start = 0;
    for (;;) {
        size_t end = main_module.find_first_of("/\\", start);
        std::string part = main_module.substr(start, end - start);
        // A user who writes "../out/x.dll" usually thinks of the path as taken from the current
        // folder: the line says from where it is taken.
        if (part == "..") {
            fail(main_module, "main module path leads outside the application folder; --main is relative to "
                              "APP_DIR (" + printable(app_dir) + ")");
        }
        if (!part.empty() && part != ".") rel += (rel.empty() ? "" : "/") + part;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (rel.empty()) fail(main_module, "main module path names no file");
    return rel;
}

std::vector<AppFile> scan_app_folder(const std::string& app_dir_arg, const std::string& main_module,
                                     NameRules name_rules) {
    // Separators that are not part of the root go ("app/" is "app"; "/" and "C:\" stay).
    std::string app_dir = without_trailing_separators(app_dir_arg, os::path_style());
    std::string main_rel = main_module_rel_path(main_module, app_dir_arg, name_rules);

    os::FileInfo info;
    if (int e = os::path_info(app_dir, true, &info)) fail_errno(app_dir, "cannot open application folder", e);
    if (info.kind != os::Kind::kFolder) fail(app_dir, "application folder is not a folder");

    std::vector<AppFile> files;
    Walker walker(files);
    walker.enter_root(info, app_dir);
    walker.walk(app_dir, "");
    if (files.empty()) fail(app_dir, "application folder has no regular file to pack");

    std::sort(files.begin(), files.end(), [](const AppFile& a, const AppFile& b) { return a.rel_path < b.rel_path; });
    auto main_it = std::find_if(files.begin(), files.end(), [&](const AppFile& f) { return f.rel_path == main_rel; });
    if (main_it == files.end()) {
        std::string main_path = in_folder(app_dir, main_rel);
        os::FileInfo main_info;
        if (int e = os::path_info(main_path, true, &main_info)) {
            if (os::is_not_found(e)) fail(main_path, "main module does not exist");
            fail_errno(main_path, "cannot inspect main module", e);
        }
        fail(main_path, "main module is not a regular file");
    }
    std::rotate(files.begin(), main_it, main_it + 1);

    if (name_rules == NameRules::kLinux) {
        for (AppFile& file : files) file.name = linux_payload_name(file.rel_path, file.path);
        return files;
    }
    CaseCollisions collisions;
    for (AppFile& file : files) {
        file.name = payload_name(file.rel_path, file.path);
        // The launcher writes the stamp of a cached run under this name, beside the files.
        if (fold_case(*decode_utf8(file.rel_path)) == fold_case(*decode_utf8(CACHE_STAMP_NAME_TEXT))) {
            fail(file.path, "the name " CACHE_STAMP_NAME_TEXT " is kept for the launcher's cache stamp");
        }
        collisions.add(file.rel_path, file.path);
    }
    return files;
}

}  // namespace pack
