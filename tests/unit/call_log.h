// Questions about the fake platform's log of calls (FakeOs::calls, one "Name arguments" line
// per call), which the run-order tests ask.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

// Every logged call that starts with `prefix`, in order.
std::vector<std::string> calls_starting(const std::string& prefix);

// The index of the first logged call that starts with `prefix`, or std::string::npos.
size_t position_of(const std::string& prefix);
