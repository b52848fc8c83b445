// Runs a piece of code in a forked child with its standard output and error captured, so that
// tests can check the exact text, stream and ending of code that ends the process.
#pragma once

#include <functional>
#include <string>

struct Outcome {
    bool exited = false;   // ended through exit (or returned)
    int exit_code = -1;    // when exited
    bool aborted = false;  // ended by SIGABRT
    std::string out;
    std::string err;
};

Outcome run_captured(const std::function<void()>& body);
