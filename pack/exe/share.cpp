#include "pack/exe/share.h"

#include <stdlib.h>

#include "pack/error.h"
#include "pack/exe/file_io.h"
#include "pack/os/os.h"

namespace pack::exe {

namespace {

std::string parent_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string own_executable() {
    std::string path;
    if (int e = os::own_executable(&path)) fail_errno("share folder", "cannot find the packer's own location", e);
    return path;
}

}  // namespace

std::string share_folder() {
    const char* override_folder = getenv(kShareEnvironmentVariable);
    if (override_folder && *override_folder) return override_folder;
    // The packer's own path has every link resolved, so its grandparent is the installed
    // tree's top.
    return parent_of(parent_of(own_executable())) + "/share/tarvos-onefile";
}

StubImage load_stub() {
    std::string path = share_folder() + "/" + kStubFileName;
    return parse_stub(read_small_file(path, kMaxStubSize, "launcher stub"), path);
}

IconFile load_icon(const std::string& icon_path) {
    return read_icon_file(icon_path.empty() ? share_folder() + "/" + kDefaultIconFileName : icon_path);
}

}  // namespace pack::exe
