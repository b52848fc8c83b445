/*
 * Finds the packer's share folder and loads the launcher stub and the icon from it. The folder is
 * taken from an environment variable when that is set and not empty, otherwise it is derived from
 * the packer's own executable.
 */
#include "pack/exe/share.h"

#include "pack/error.h"
#include "pack/exe/file_io.h"
#include "pack/os/os.h"

namespace pack::exe {

namespace {

std::string parent_of(const std::string& path) { return parent_folder(path, os::path_style()); }

std::string in_folder(const std::string& folder, const std::string& rel) {
    return join_path(folder, rel, os::path_style());
}

std::string own_executable() {
    std::string path;
    // A non-zero code from os::own_executable is turned into a PackError.
    if (int e = os::own_executable(&path)) fail_errno("share folder", "cannot find the packer's own location", e);
    return path;
}

}  // namespace

std::string share_folder() {
    std::string override_folder;
    if (os::environment_variable(kShareEnvironmentVariable, &override_folder) && !override_folder.empty()) {
        return override_folder;
    }
    // The packer's own path (on Linux with every link resolved) has the installed tree's top
    // as its grandparent.
    return in_folder(parent_of(parent_of(own_executable())), "share/tarvos-onefile");
}

StubImage load_stub() {
    std::string path = in_folder(share_folder(), kStubFileName);
    return parse_stub(read_small_file(path, kMaxStubSize, "launcher stub"), path);
}

IconFile load_icon(const std::string& icon_path) {
    return read_icon_file(icon_path.empty() ? in_folder(share_folder(), kDefaultIconFileName) : icon_path);
}

}  // namespace pack::exe
