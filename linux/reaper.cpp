// The process that removes the run's directory after the launcher's end.
#include "linux/reaper.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "launcher/failure.h"
#include "linux/detached_process.h"
#include "linux/failure.h"
#include "linux/run_directory.h"
#include "linux/tree_removal.h"

static int reading_end = -1;
static int writing_end = -1;
// The launcher's own look at the pipe: its reading end, which reports a hang-up once no
// process holds a writing end.
static int watching_end = -1;

static void reap(void) {
    char byte;
    for (;;) {
        ssize_t got = read(reading_end, &byte, 1);
        if (got == 0 || (got < 0 && errno != EINTR)) break;
    }
    remove_tree_at(run_location_descriptor, run_directory_name, run_directory_identity);
}

void start_reaper(void) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) fail_with_errno("Error, couldn't start the cleanup process.", errno);
    reading_end = ends[0];
    writing_end = ends[1];
    // The reaper keeps the reading end and the folder that holds the directory; the launcher
    // keeps the writing end, unused, until its end, and the reading end to watch.
    if (!start_detached(ends[0], run_location_descriptor, ends[1], reap)) {
        fail_with_message("Error, couldn't start the cleanup process.");
    }
    watching_end = ends[0];
}

bool reaper_pipe_released(void) {
    if (writing_end < 0) return true;
    close(writing_end);
    writing_end = -1;
    struct pollfd watch = {watching_end, POLLIN, 0};
    int ready;
    while ((ready = poll(&watch, 1, 0)) < 0 && errno == EINTR) {
    }
    return ready == 1 && (watch.revents & POLLHUP) != 0;
}
