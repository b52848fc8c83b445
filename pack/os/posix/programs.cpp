// The seam's side for other programs on POSIX: the user's signing command, started without a
// shell, watched with a time limit.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdint.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "pack/os/os.h"
#include "pack/os/posix/program_groups.h"

extern char** environ;

namespace pack::os {

namespace {

std::atomic<int> g_group_pipe{-1};
constexpr size_t kOutputKept = 16 * 1024;

// Waits at most LEFT milliseconds for the program PID to end, without reaping it. The output's
// end and the program's usually come together, but not in the same instant: a sleep of a
// millisecond each time cost a signed build of a thousand files a second. Where the system
// gives a descriptor for the process, it is polled; elsewhere the wait is a short sleep.
void wait_for_end(pid_t pid, long long left) {
#ifdef SYS_pidfd_open
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        struct pollfd p = {pidfd, POLLIN, 0};
        (void)poll(&p, 1, static_cast<int>(left < 1000 ? left : 1000));
        close(pidfd);
        return;
    }
#else
    (void)left;
#endif
    (void)pid;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
}

}  // namespace

void set_program_group_pipe(int fd) { g_group_pipe = fd; }

void announce_program_group(pid_t group, bool started) {
    int fd = g_group_pipe;
    if (fd < 0) return;
    int32_t message = started ? group : -group;
    // Four bytes, less than PIPE_BUF: one write, never interleaved with another thread's.
    (void)!write(fd, &message, sizeof message);
}

int run_program(const std::vector<std::string>& arguments, int timeout_seconds, ProgramRun* run) {
    if (arguments.empty()) return EINVAL;
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // O_CLOEXEC on both ends: a program started by another thread at the same time must not
    // inherit this pipe, or this end would not see the end of the output until that one ends.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return errno;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawnattr_init(&attributes);
    // A group of its own, so that a time limit ends whatever the program started too, and the
    // default signal handling and mask, whatever the packer set for itself.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int e = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(fds[1]);
    if (e != 0) {
        close(fds[0]);
        return e;
    }
    announce_program_group(pid, true);

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(timeout_seconds);
    std::string& output = run->output;
    char buffer[4096];
    bool open = true;
    int status = 0;
    bool ended = false;
    // The output ends when the program and everything it started have closed it; then the
    // program itself is waited for, both within the time limit.
    while (!ended) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        if (open) {
            struct pollfd p = {fds[0], POLLIN, 0};
            int ready = poll(&p, 1, static_cast<int>(left < 1000 ? left : 1000));
            if (ready < 0 && errno != EINTR) break;
            if (ready > 0) {
                ssize_t n = read(fds[0], buffer, sizeof buffer);
                if (n > 0) {
                    output.append(buffer, static_cast<size_t>(n));
                    if (output.size() > 2 * kOutputKept) output.erase(0, output.size() - kOutputKept);
                } else if (n == 0 || errno != EINTR) {
                    open = false;
                }
            }
            // A program that has ended while something it started still holds the output.
            if (waitpid(pid, &status, WNOHANG) == pid) ended = true;
        } else {
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                ended = true;
            } else {
                wait_for_end(pid, left);
            }
        }
    }
    if (!ended) {
        kill(-pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        run->timed_out = true;
    } else if (open) {
        // What is left in the pipe now, without waiting for a process that holds it.
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    announce_program_group(pid, false);
    if (output.size() > kOutputKept) output.erase(0, output.size() - kOutputKept);
    if (run->timed_out) return 0;
    if (WIFEXITED(status)) {
        run->exited = true;
        run->exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run->ending = "killed by signal " + std::to_string(WTERMSIG(status));
    }
    return 0;
}

}  // namespace pack::os
