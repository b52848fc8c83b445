// Call timing for the traced launcher (bench/traced_calls.cpp) and the floors (bench/floor.cpp):
// a trace_span notes when it was made and when it ended. With BENCH_TRACE_DIR set, each process
// writes its spans, when it exits, to DIR\trace_PID.txt:
//   process pid=P created_ft=T exit_ft=T
//   call NAME START_FT END_FT          (one line per span, in the order the spans ended)
// Times are FILETIME units (100 ns since 1601), the clock of bench_runner's start_ft, so that
// the spans of a parent, its child and the runner line up. Without BENCH_TRACE_DIR nothing is
// recorded; a span then costs one environment lookup for the whole process.
#pragma once

class trace_span {
  public:
    // `name` must outlive the process: a string literal.
    explicit trace_span(const char* name);
    // Records the span and leaves the thread's last error as the timed call left it, for
    // callers that read it right afterwards.
    ~trace_span();
    trace_span(const trace_span&) = delete;
    trace_span& operator=(const trace_span&) = delete;

  private:
    const char* name_;
    unsigned long long start_;
};
