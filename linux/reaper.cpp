// The process that removes the run's directory after the launcher's end.
#include "linux/reaper.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "launcher/failure.h"
#include "linux/failure.h"
#include "linux/kernel_calls.h"
#include "linux/run_directory.h"
#include "linux/tree_removal.h"

[[noreturn]] static void reap(int pipe_end) {
    // Out of the launcher's session and process group: a Ctrl+C at the terminal, or the end of
    // the terminal, reaches the application and not its cleanup.
    setsid();
    static const int ignored[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGUSR1, SIGUSR2};
    for (int signal_number : ignored) signal(signal_number, SIG_IGN);
    setpriority(PRIO_PROCESS, 0, 19);
    // Nothing of the launcher's stays open here: a reader of the launcher's output must see its
    // end when the launcher ends, not when the reaper does.
    // (The launcher made sure at its start that 0, 1 and 2 are open, so neither kept
    // descriptor is one of them.)
    close_descriptors_except(pipe_end, run_location_descriptor);
    int null_device = open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int standard = 0; standard < 3; ++standard) {
        if (null_device < 0 || dup2(null_device, standard) < 0) close(standard);
    }
    if (null_device > 2) close(null_device);

    char byte;
    for (;;) {
        ssize_t got = read(pipe_end, &byte, 1);
        if (got == 0 || (got < 0 && errno != EINTR)) break;
    }
    remove_tree_at(run_location_descriptor, run_directory_name, run_directory_identity);
    _exit(0);
}

void start_reaper(void) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) fail_with_errno("Error, couldn't start the cleanup process.", errno);
    // Started through a middle process that ends at once, so that the reaper is no child of the
    // launcher's: the application's own waits for its children never meet it.
    pid_t middle = fork();
    if (middle < 0) fail_with_errno("Error, couldn't start the cleanup process.", errno);
    if (middle == 0) {
        close(ends[1]);
        pid_t reaper = fork();
        if (reaper == 0) reap(ends[0]);
        _exit(reaper < 0 ? 1 : 0);
    }
    close(ends[0]);
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fail_with_message("Error, couldn't start the cleanup process.");
    }
    // The writing end stays open, unused, until the process ends.
}
