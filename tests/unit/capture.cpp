/*
 * Forks a child that runs the body with descriptors 1 and 2 pointed at fresh temporary files,
 * waits for it, then reads both files into an Outcome and unlinks them.
 */
#include "tests/unit/capture.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Outcome run_captured(const std::function<void()>& body) {
    char out_path[] = "/tmp/tarvos-capture-out-XXXXXX";
    char err_path[] = "/tmp/tarvos-capture-err-XXXXXX";
    int out_fd = mkstemp(out_path);
    int err_fd = mkstemp(err_path);
    // Flush before forking so that text buffered in the parent is not written a second time by the
    // child.
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        body();
        fflush(nullptr);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(out_fd);
    close(err_fd);
    Outcome outcome;
    outcome.exited = WIFEXITED(status);
    if (outcome.exited) outcome.exit_code = WEXITSTATUS(status);
    // Only SIGABRT counts; death by any other signal leaves both exited and aborted false.
    outcome.aborted = WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
    outcome.out = slurp(out_path);
    outcome.err = slurp(err_path);
    unlink(out_path);
    unlink(err_path);
    return outcome;
}
