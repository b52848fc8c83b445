/*
 * Maps a regular file read-only for the object's lifetime: the constructor opens, inspects and
 * maps it, and the handle closes as the constructor returns; the destructor unmaps.
 */
#include "pack/mapped_file.h"

#include "pack/error.h"
#include "pack/os/os.h"

namespace pack {

MappedFile::MappedFile(const std::string& path, const char* open_failure) {
    os::ScopedFile file;
    if (int e = os::open_for_reading(path, file.out())) fail_errno(path, open_failure, e);
    os::FileInfo info;
    if (int e = os::file_info(file.get(), &info)) fail_errno(path, "cannot inspect", e);
    if (info.kind != os::Kind::kRegular) fail(path, "not a regular file");
    // An empty file has nothing to map; the view stays empty.
    if (info.size > 0) {
        if (int e = os::map_file(file.get(), info.size, &map_)) fail_errno(path, "cannot read", e);
    }
    // For an empty file map_ stays null, so the view is null with size 0.
    view_ = ByteView{static_cast<const uint8_t*>(map_), static_cast<size_t>(info.size)};
}

MappedFile::~MappedFile() {
    // Skipped for an empty file, which was never mapped.
    if (map_) os::unmap_file(map_, view_.size);
}

}  // namespace pack
