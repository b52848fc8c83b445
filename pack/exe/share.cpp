#include "pack/exe/share.h"

#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "pack/error.h"
#include "pack/exe/file_io.h"

namespace pack::exe {

namespace {

std::string parent_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string own_executable() {
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) fail_errno("/proc/self/exe", "cannot find the packer's own location", errno);
        if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

std::string share_folder() {
    const char* override_folder = getenv(kShareEnvironmentVariable);
    if (override_folder && *override_folder) return override_folder;
    // /proc/self/exe has every link resolved, so its grandparent is the installed tree's top.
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
