// Starting a detached helper process.
#include "linux/detached_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "linux/kernel_calls.h"

[[noreturn]] static void detach(int kept_a, int kept_b, void (*body)(void)) {
    setsid();
    static const int ignored[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGUSR1, SIGUSR2};
    for (int signal_number : ignored) signal(signal_number, SIG_IGN);
    setpriority(PRIO_PROCESS, 0, 19);
    // (The launcher made sure at its start that 0, 1 and 2 are open, so neither kept
    // descriptor is one of them.)
    close_descriptors_except(kept_a < 0 ? kept_b : kept_a, kept_b < 0 ? kept_a : kept_b);
    int null_device = open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int standard = 0; standard < 3; ++standard) {
        // When /dev/null cannot be opened or duplicated, the standard descriptor is closed
        // instead, so it never stays on the launcher's output.
        if (null_device < 0 || dup2(null_device, standard) < 0) close(standard);
    }
    // A number of 2 or below would itself be one of the standard descriptors just set, so only a
    // higher one is closed.
    if (null_device > 2) close(null_device);
    body();
    // Ends the process without running exit handlers or flushing stdio buffers copied from the
    // launcher, in case `body` returns.
    _exit(0);
}

bool start_detached(int kept_a, int kept_b, int dropped, void (*body)(void)) {
    pid_t middle = fork();
    if (middle < 0) return false;
    if (middle == 0) {
        if (dropped >= 0) close(dropped);
        pid_t helper = fork();
        if (helper == 0) detach(kept_a, kept_b, body);
        // Exits at once so the helper loses its parent; status 1 tells the launcher that the
        // second fork failed.
        _exit(helper < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(middle, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    // True only when the middle process exited with 0, which it does only after the helper was
    // forked.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
