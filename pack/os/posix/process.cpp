// The seam's process side on POSIX: signals, arguments and environment, the packer's own path,
// standard output and error, processors.
#include "pack/os/os.h"

#include <errno.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

namespace pack::os {

void prepare_process() { signal(SIGXFSZ, SIG_IGN); }

int own_executable(std::string* path) {
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return errno;
        // readlink cuts a long target silently: only a result shorter than the buffer is whole.
        if (static_cast<size_t>(n) < buffer.size()) {
            path->assign(buffer.data(), static_cast<size_t>(n));
            return 0;
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool standard_error_is_terminal() { return isatty(2) == 1; }

void write_standard_error(const char* data, size_t size) { (void)!write(2, data, size); }

bool write_standard_output(const std::string& text) {
    return fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

int processor_count() {
    cpu_set_t cpus;
    int count = 0;
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) count = CPU_COUNT(&cpus);
    if (count <= 0) count = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    return count > 0 ? count : 1;
}

std::vector<std::string> arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + (argc > 0 ? argc : 0));
}

bool environment_variable(const char* name, std::string* value) {
    const char* text = getenv(name);
    if (!text) return false;
    *value = text;
    return true;
}

}  // namespace pack::os
