// The seam's writing side on POSIX: temporary outputs, guarded against interrupts, and their
// completion.
#include "pack/os/os.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace pack::os {

namespace {

// The temporary file a signal handler must remove. Only one output is open at a time.
char g_temp_path[4096 + 64];
volatile sig_atomic_t g_temp_active = 0;

extern "C" void remove_temp_and_die(int signal_number) {
    if (g_temp_active) unlink(g_temp_path);
    ::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void guard_with_signals(const std::string& temp_path) {
    if (temp_path.size() >= sizeof g_temp_path) return;
    memcpy(g_temp_path, temp_path.c_str(), temp_path.size() + 1);
    g_temp_active = 1;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = remove_temp_and_die;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old;
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;  // e.g. under nohup
        sigaction(s, &action, nullptr);
    }
}

// mkostemp on PREFIX + "XXXXXX" with every signal blocked, so that no handler runs between
// the file's creation and what AFTER does with it; returns the descriptor or -errno.
template <typename After>
int create_blocked(const std::string& prefix, std::string* path, After after) {
    std::string templ = prefix + "XXXXXX";
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    int fd = mkostemp(name.data(), O_CLOEXEC);
    int e = errno;
    if (fd >= 0) {
        *path = name.data();
        e = after(fd, *path);
        if (e != 0) {
            close(fd);
            fd = -1;
        }
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return fd >= 0 ? fd : -e;
}

}  // namespace

int create_temporary(const std::string& prefix, std::string* path, FileHandle* file) {
    int fd = create_blocked(prefix, path, [](int, const std::string& name) {
        guard_with_signals(name);
        return 0;
    });
    if (fd < 0) return -fd;
    *file = fd;
    return 0;
}

void forget_on_interrupt() { g_temp_active = 0; }

int create_anonymous(const std::string& prefix, FileHandle* file) {
    std::string path;
    int fd = create_blocked(prefix, &path, [](int, const std::string& name) {
        return unlink(name.c_str()) == 0 ? 0 : errno;
    });
    if (fd < 0) return -fd;
    *file = fd;
    return 0;
}

int write_all(FileHandle file, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(static_cast<int>(file), bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return ENOSPC;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

int commit_file(FileHandle file, bool executable) {
    int fd = static_cast<int>(file);
    // mkostemp makes the file private (0600); the output gets the permissions a plain new
    // file, or a program, would have.
    mode_t mask = umask(0);
    umask(mask);
    int result = 0;
    if (fchmod(fd, (executable ? 0755 : 0666) & ~mask) != 0) result = errno;
    // Errors the file system defers (no space, quota, I/O) surface at fsync or close; some
    // file systems cannot sync and say so.
    if (result == 0 && fsync(fd) != 0 && errno != EINVAL && errno != EROFS) result = errno;
    if (close(fd) != 0 && result == 0) result = errno;
    return result;
}

int replace_file(const std::string& from, const std::string& to) {
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void remove_file(const std::string& path) { unlink(path.c_str()); }

int create_folder(const std::string& path) { return mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }

}  // namespace pack::os
