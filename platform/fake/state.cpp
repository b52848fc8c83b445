// The fake operating system's state and call log.
#include <stdio.h>
#include <wctype.h>

#include <mutex>

#include "platform/fake/fake_os.h"

// Compares unit by unit after towupper, so "c:\A" equals "C:\a", and when one is a prefix of the
// other the shorter sorts first: "C:" before "C:\".
bool CaseInsensitiveLess::operator()(const std::wstring& a, const std::wstring& b) const {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        wint_t x = towupper((wint_t)a[i]), y = towupper((wint_t)b[i]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

// On the heap so fake_os_reset can put a default-built state in its place; a reference taken from
// fake_os() before a reset no longer names the live state.
static FakeOs* state = new FakeOs();

FakeOs& fake_os() { return *state; }

void fake_os_reset() {
    delete state;
    state = new FakeOs();
}

// The call log is shared by the threads of a run (the main thread and a console event thread).
static std::mutex call_log;

// The lock covers the log, the counts and the failure check together. Counts are per kind and
// start at 1: failing_call[kind] of 2 fails only the second call of that kind, and later calls
// pass again.
bool fake_os_call(const std::string& kind, const std::string& detail) {
    std::lock_guard<std::mutex> hold(call_log);
    state->calls.push_back(detail.empty() ? kind : kind + " " + detail);
    int count = ++state->call_counts[kind];
    auto failing = state->failing_call.find(kind);
    return failing != state->failing_call.end() && failing->second == count;
}

// A test's chosen error for `kind` replaces the caller's usual one.
uint32_t fake_failure_error(const std::string& kind, uint32_t usual) {
    auto chosen = state->failure_errors.find(kind);
    return chosen != state->failure_errors.end() ? chosen->second : usual;
}

std::string handle_text(os_handle handle) {
    char text[32];
    snprintf(text, sizeof text, "%#lx", (unsigned long)(uintptr_t)handle);
    return text;
}

// Encodes each wchar_t as UTF-8 on its own: U+00E9 becomes C3 A9, and a value of 0x10000 or more
// takes four bytes.
std::string narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t w : text) {
        uint32_t c = (uint32_t)w;
        if (c < 0x80) {
            out += (char)c;
        } else if (c < 0x800) {
            out += (char)(0xC0 | (c >> 6));
            out += (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += (char)(0xE0 | (c >> 12));
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        } else {
            out += (char)(0xF0 | (c >> 18));
            out += (char)(0x80 | ((c >> 12) & 0x3F));
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}
