#include "pack/output_file.h"

#include <errno.h>
#include <algorithm>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pack/error.h"

namespace pack {

namespace {

constexpr size_t kBufferSize = 1 << 20;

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

void unguard() { g_temp_active = 0; }

}  // namespace

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}


OutputFile::OutputFile(const std::string& path) : path_(path), buffer_(kBufferSize) {
    if (path.empty()) fail(path, "output path is empty");
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) fail(path, "output is a folder");
    std::string templ = path + ".partial-XXXXXX";
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    // Signals are blocked from file creation until the handler knows the name, so an
    // interrupt cannot strand a temporary file.
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    int e = errno;
    if (fd_ >= 0) {
        temp_path_ = name.data();
        guard_with_signals(temp_path_);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (fd_ < 0) fail_errno(path, "cannot create output in " + folder_of(path), e);
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temp_path_.empty()) {
        unlink(temp_path_.c_str());
        unguard();
        temp_path_.clear();
    }
}

void OutputFile::write(const uint8_t* data, size_t size) {
    if (fd_ < 0) fail(path_, "output already closed");
    while (size > 0) {
        if (used_ == buffer_.size()) flush();
        size_t take = std::min(size, buffer_.size() - used_);
        memcpy(buffer_.data() + used_, data, take);
        used_ += take;
        data += take;
        size -= take;
    }
}

void OutputFile::flush() {
    size_t done = 0;
    while (done < used_) {
        ssize_t n = ::write(fd_, buffer_.data() + done, used_ - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail_errno(path_, "cannot write", errno);
        }
        if (n == 0) fail_errno(path_, "cannot write", ENOSPC);
        done += static_cast<size_t>(n);
    }
    used_ = 0;
}

void OutputFile::commit() {
    flush();
    // mkstemp makes the file private (0600); the output gets the permissions a plain new
    // file would have.
    mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd_, 0666 & ~mask) != 0) fail_errno(path_, "cannot set permissions", errno);
    // Errors the file system defers (no space, quota, I/O) surface at fsync or close.
    if (fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) fail_errno(path_, "cannot write", errno);
    int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) fail_errno(path_, "cannot write", errno);
    if (rename(temp_path_.c_str(), path_.c_str()) != 0) fail_errno(path_, "cannot replace output", errno);
    unguard();
    temp_path_.clear();
}

}  // namespace pack
