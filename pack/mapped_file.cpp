#include "pack/mapped_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pack/error.h"

namespace pack {

MappedFile::MappedFile(const std::string& path, const char* open_failure) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) fail_errno(path, open_failure, errno);
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int e = errno;
        close(fd);
        fail_errno(path, "cannot inspect", e);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        fail(path, "not a regular file");
    }
    size_t size = static_cast<size_t>(st.st_size);
    if (size > 0) {
        map_ = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map_ == MAP_FAILED) {
            int e = errno;
            map_ = nullptr;
            close(fd);
            fail_errno(path, "cannot read", e);
        }
    }
    close(fd);
    view_ = ByteView{static_cast<const uint8_t*>(map_), size};
}

MappedFile::~MappedFile() {
    if (map_) munmap(map_, view_.size);
}

}  // namespace pack
