#include "pack/app_folder.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "pack/error.h"
#include "pack/names.h"
#include "pack/text.h"
#include "payload/cache_stamp_name.h"
#include "pack/text.h"

namespace pack {

namespace {

struct FolderId {
    dev_t dev;
    ino_t ino;
    std::string path;
};

const char* special_kind(mode_t mode) {
    if (S_ISFIFO(mode)) return "is a named pipe (fifo)";
    if (S_ISSOCK(mode)) return "is a socket";
    if (S_ISCHR(mode)) return "is a character device";
    if (S_ISBLK(mode)) return "is a block device";
    return "is not a regular file or folder";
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
            fail(dir_path + "/" + names.front(), "name is longer than " + std::to_string(kMaxNameUnits) +
                                                     " UTF-16 units");
        }
        for (const std::string& name : names) {
            std::string path = dir_path + "/" + name;
            std::string rel = rel_prefix.empty() ? name : rel_prefix + "/" + name;
            struct stat st;
            if (lstat(path.c_str(), &st) != 0) fail_errno(path, "cannot inspect", errno);
            if (S_ISLNK(st.st_mode)) {
                if (stat(path.c_str(), &st) != 0) {
                    int e = errno;
                    if (e == ENOENT) fail(path, "symbolic link points to nothing (dangling link)");
                    if (e == ELOOP) fail(path, "symbolic link loop");
                    fail_errno(path, "cannot follow symbolic link", e);
                }
            }
            if (S_ISREG(st.st_mode)) {
                files_.push_back(AppFile{rel, path, {}, static_cast<uint64_t>(st.st_size)});
            } else if (S_ISDIR(st.st_mode)) {
                for (const FolderId& open : path_) {
                    if (open.dev == st.st_dev && open.ino == st.st_ino) {
                        fail(path, "symbolic link loop: leads back to the folder " + printable(open.path));
                    }
                }
                path_.push_back(FolderId{st.st_dev, st.st_ino, path});
                walk(path, rel);
                path_.pop_back();
            } else {
                fail(path, special_kind(st.st_mode));
            }
        }
    }

    void enter_root(const struct stat& st, const std::string& path) {
        path_.push_back(FolderId{st.st_dev, st.st_ino, path});
    }

private:
    static std::vector<std::string> list_folder(const std::string& dir_path) {
        std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(dir_path.c_str()), closedir);
        if (!dir) fail_errno(dir_path, "cannot open folder", errno);
        std::vector<std::string> names;
        for (;;) {
            errno = 0;
            struct dirent* entry = readdir(dir.get());
            if (!entry) {
                if (errno != 0) fail_errno(dir_path, "cannot read folder", errno);
                break;
            }
            std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            names.push_back(std::move(name));
        }
        // Folder listing order is the file system's; sorting makes the walk, and so which
        // problem is reported first, the same everywhere.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<AppFile>& files_;
    std::vector<FolderId> path_;
};

}  // namespace

std::string main_module_rel_path(const std::string& main_module) {
    if (main_module.empty()) fail(main_module, "main module path is empty");
    if (main_module[0] == '/' || main_module[0] == '\\') {
        fail(main_module, "main module must be given relative to the application folder, not as an absolute path");
    }
    if (main_module.find(':') != std::string::npos) {
        fail(main_module, "main module path must not contain ':' (no drive letter or stream)");
    }
    std::string rel;
    size_t start = 0;
    for (;;) {
        size_t end = main_module.find_first_of("/\\", start);
        std::string part = main_module.substr(start, end - start);
        if (part == "..") fail(main_module, "main module path leads outside the application folder");
        if (!part.empty() && part != ".") rel += (rel.empty() ? "" : "/") + part;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (rel.empty()) fail(main_module, "main module path names no file");
    return rel;
}

std::vector<AppFile> scan_app_folder(const std::string& app_dir_arg, const std::string& main_module) {
    std::string app_dir = app_dir_arg;
    while (app_dir.size() > 1 && app_dir.back() == '/') app_dir.pop_back();
    std::string main_rel = main_module_rel_path(main_module);

    struct stat st;
    if (stat(app_dir.c_str(), &st) != 0) fail_errno(app_dir, "cannot open application folder", errno);
    if (!S_ISDIR(st.st_mode)) fail(app_dir, "application folder is not a folder");

    std::vector<AppFile> files;
    Walker walker(files);
    walker.enter_root(st, app_dir);
    walker.walk(app_dir, "");
    if (files.empty()) fail(app_dir, "application folder has no regular file to pack");

    std::sort(files.begin(), files.end(), [](const AppFile& a, const AppFile& b) { return a.rel_path < b.rel_path; });
    auto main_it = std::find_if(files.begin(), files.end(), [&](const AppFile& f) { return f.rel_path == main_rel; });
    if (main_it == files.end()) {
        std::string main_path = app_dir + "/" + main_rel;
        struct stat main_st;
        if (stat(main_path.c_str(), &main_st) != 0) {
            int e = errno;
            if (e == ENOENT || e == ENOTDIR) fail(main_path, "main module does not exist");
            fail_errno(main_path, "cannot inspect main module", e);
        }
        fail(main_path, "main module is not a regular file");
    }
    std::rotate(files.begin(), main_it, main_it + 1);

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
