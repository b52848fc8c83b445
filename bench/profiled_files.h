// Counters of the timed file calls (bench/profiled_files.cpp): calls and performance-counter
// ticks per kind.
#pragma once

struct call_counter {
    long long calls = 0;
    long long ticks = 0;
    void add(long long elapsed) {
        ++calls;
        ticks += elapsed;
    }
};

struct file_call_profile {
    call_counter create, write, close, create_directory;
};

extern file_call_profile file_profile;
