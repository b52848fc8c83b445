// Starting the main program and standing in for it.
#include "linux/program_run.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "linux/extraction.h"
#include "linux/failure.h"
#include "linux/run_directory.h"

static const int forwarded_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
static volatile pid_t program;

static void forward_signal(int signal_number, siginfo_t* info, void*) {
    // A signal the terminal sent (Ctrl+C, Ctrl+\, its hang-up) reaches the whole foreground
    // group, the program included: passing it on would deliver it twice.
    if (info != nullptr && info->si_code == SI_KERNEL) return;
    if (program > 0) kill(program, signal_number);
}

// In the child: what made the start fail goes to the launcher through `report` (closed on
// exec, so an empty read there means the program runs).
[[noreturn]] static void start_program(char** arguments, const char* start_folder, pid_t launcher, int report) {
    // The program ends with the launcher, however the launcher ends. The check after it covers
    // a launcher that ended before the request took effect.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != launcher) _exit(127);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signal_number : forwarded_signals) signal(signal_number, SIG_DFL);
    if (start_folder != nullptr) {
        if (chdir(start_folder) != 0) {
            int error = errno;
            ssize_t ignored = write(report, &error, sizeof error);
            (void)ignored;
            _exit(127);
        }
    }
    execv(main_module_file, arguments);
    int error = errno;
    ssize_t ignored = write(report, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

// Ends the launcher as the program ended, once its directory is gone.
[[noreturn]] static void end_like(int status) {
    remove_run_directory();
    if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
    int signal_number = WTERMSIG(status);
    // Killed by a signal: the same signal ends the launcher, so that its caller (a shell, say)
    // sees what it would have seen of the program; without a core file of the launcher's own.
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    signal(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);
}

void become_main_program(char** argv, const char* start_folder, int lock) {
    static char* no_arguments[2];
    char** arguments = argv[0] != nullptr ? argv : no_arguments;
    arguments[0] = main_module_file;
    // A duplicate is not closed on exec: the program inherits the lock.
    if (lock >= 0 && dup(lock) < 0) fail_with_errno("Error, couldn't launch child", errno);
    if (start_folder != nullptr && chdir(start_folder) != 0) {
        fail_with_path_errno("Error, couldn't enter the application's folder '%s'.", start_folder, errno);
    }
    execv(main_module_file, arguments);
    fail_with_path_errno("Error, couldn't launch child '%s'.", main_module_file, errno);
}

void run_main_program(int argc, char** argv, const char* start_folder) {
    // The launcher's own vector, null-terminated by the kernel, with the program's path first.
    static char* no_arguments[2];
    char** arguments = argc > 0 ? argv : no_arguments;
    arguments[0] = main_module_file;

    // Blocked until the handlers are in place and the child's id is known.
    sigset_t forwarded, previous;
    sigemptyset(&forwarded);
    for (int signal_number : forwarded_signals) sigaddset(&forwarded, signal_number);
    sigprocmask(SIG_BLOCK, &forwarded, &previous);
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = forward_signal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigfillset(&action.sa_mask);
    for (int signal_number : forwarded_signals) sigaction(signal_number, &action, nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) fail_with_errno("Error, couldn't launch child", errno);
    pid_t launcher = getpid();
    pid_t child = fork();
    if (child < 0) fail_with_errno("Error, couldn't launch child", errno);
    if (child == 0) start_program(arguments, start_folder, launcher, report[1]);
    program = child;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    close(report[1]);
    int start_error = 0;
    ssize_t got;
    while ((got = read(report[0], &start_error, sizeof start_error)) < 0 && errno == EINTR) {
    }
    close(report[0]);

    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) fail_with_errno("Error, couldn't wait for the program.", errno);
    }
    if (got == (ssize_t)sizeof start_error) fail_with_path_errno("Error, couldn't launch child '%s'.", main_module_file, start_error);
    end_like(status);
}
