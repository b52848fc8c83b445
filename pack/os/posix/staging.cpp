// The seam's staging side on POSIX: a private folder for the copies other programs change,
// removed by a guard process whatever ends the packer, and the copies themselves.
#include "pack/os/os.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "pack/os/posix/program_groups.h"

namespace pack::os {

namespace {

int g_guard_pipe = -1;
pid_t g_guard = -1;

// Removes NAME in the folder PARENT: a folder with everything below it, anything else (a
// link too) as itself. O_NOFOLLOW makes a link to a folder fail to open as a folder, so it is
// unlinked and never entered.
void remove_tree_at(int parent, const char* name) {
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        unlinkat(parent, name, 0);
        return;
    }
    DIR* folder = fdopendir(fd);
    if (!folder) {
        close(fd);
        return;
    }
    std::vector<std::string> names;
    while (struct dirent* entry = readdir(folder)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
    }
    for (const std::string& below : names) remove_tree_at(dirfd(folder), below.c_str());
    closedir(folder);
    unlinkat(parent, name, AT_REMOVEDIR);
}

// The guard: forked while the packer has no other thread, so it may allocate. It outlives
// interrupts (the terminal's Ctrl+C reaches the whole process group, a hang-up the session)
// and learns of the packer's end when the pipe's last writer goes, whatever the cause.
[[noreturn]] void guard(int pipe_in, int parent_folder, const std::string& name) {
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) signal(s, SIG_IGN);
    setsid();
    std::vector<pid_t> groups;
    for (;;) {
        int32_t message;
        ssize_t n = read(pipe_in, &message, sizeof message);
        if (n < 0 && errno == EINTR) continue;
        if (n != sizeof message) break;
        if (message > 0) {
            groups.push_back(message);
        } else {
            for (size_t i = 0; i < groups.size(); ++i) {
                if (groups[i] == -message) {
                    groups.erase(groups.begin() + static_cast<long>(i));
                    break;
                }
            }
        }
    }
    // A program still running would keep writing into the folder while it goes.
    for (pid_t group : groups) kill(-group, SIGKILL);
    remove_tree_at(parent_folder, name.c_str());
    _exit(0);
}

}  // namespace

int create_staging_folder(const std::string& prefix, std::string* path) {
    if (g_guard >= 0) return EBUSY;
    std::string templ = prefix + "XXXXXX";
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    // mkdtemp makes the folder with mode 0700.
    if (!mkdtemp(name.data())) return errno;
    std::string made = name.data();
    size_t slash = made.rfind('/');
    std::string parent = slash == std::string::npos ? "." : made.substr(0, slash + (slash == 0 ? 1 : 0));
    std::string leaf = slash == std::string::npos ? made : made.substr(slash + 1);
    int parent_fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int fds[2];
    if (parent_fd < 0 || pipe2(fds, O_CLOEXEC) != 0) {
        int e = errno;
        if (parent_fd >= 0) close(parent_fd);
        rmdir(made.c_str());
        return e;
    }
    // Signals blocked across the fork, so that an interrupt now finds either no guard and a
    // folder the handler below does not know (removed here), or a guard.
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[1]);
        sigprocmask(SIG_SETMASK, &old, nullptr);
        guard(fds[0], parent_fd, leaf);
    }
    int e = errno;
    close(fds[0]);
    close(parent_fd);
    if (pid < 0) {
        close(fds[1]);
        rmdir(made.c_str());
        sigprocmask(SIG_SETMASK, &old, nullptr);
        return e;
    }
    g_guard = pid;
    g_guard_pipe = fds[1];
    set_program_group_pipe(fds[1]);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    *path = made;
    return 0;
}

void remove_staging_folder() {
    if (g_guard < 0) return;
    set_program_group_pipe(-1);
    close(g_guard_pipe);
    int status;
    while (waitpid(g_guard, &status, 0) < 0 && errno == EINTR) {
    }
    g_guard = -1;
    g_guard_pipe = -1;
}

int create_private_folder(const std::string& path) { return mkdir(path.c_str(), 0700) == 0 ? 0 : errno; }

int copy_file(const std::string& from, const std::string& to) {
    ScopedFile in;
    if (int e = open_for_reading(from, in.out())) return e;
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) return errno;
    int result = 0;
    // In the kernel where it can (no copy through user space; a reference to the same blocks
    // on file systems that share them), by reading and writing where it cannot.
    bool in_kernel = true;
    for (;;) {
        ssize_t n = copy_file_range(static_cast<int>(in.get()), nullptr, out, nullptr, 1 << 30, 0);
        if (n > 0) continue;
        if (n == 0) break;
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
            result = errno;
            break;
        }
        in_kernel = false;
        break;
    }
    if (!in_kernel) {
        std::vector<char> buffer(1 << 20);
        struct stat done;
        uint64_t at = fstat(out, &done) == 0 ? static_cast<uint64_t>(done.st_size) : 0;
        for (;;) {
            size_t got = 0;
            if ((result = read_at(in.get(), at, buffer.data(), buffer.size(), &got)) != 0 || got == 0) break;
            if ((result = write_all(out, buffer.data(), got)) != 0) break;
            at += got;
        }
    }
    if (close(out) != 0 && result == 0) result = errno;
    return result;
}

int publish_file(const std::string& path, const std::string& to) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    mode_t mask = umask(0);
    umask(mask);
    int result = 0;
    if (fchmod(fd, 0666 & ~mask) != 0) result = errno;
    if (result == 0 && fsync(fd) != 0 && errno != EINVAL && errno != EROFS) result = errno;
    close(fd);
    if (result == 0 && rename(path.c_str(), to.c_str()) != 0) result = errno;
    return result;
}

}  // namespace pack::os
