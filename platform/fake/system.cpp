// Process id, time, counter and argument vector, fake side of the seam.
#include "platform/fake/fake_os.h"
#include "platform/os.h"

uint32_t os_get_current_process_id(void) {
    fake_os_call("GetCurrentProcessId");
    return fake_os().process_id;
}

int64_t os_get_system_time(void) {
    fake_os_call("GetSystemTimeAsFileTime");
    return fake_os().system_time;
}

bool os_get_boot_id(uint64_t* id) {
    if (fake_os_call("RegGetValueW(BootId)") || !fake_os().has_boot_id) return false;
    *id = fake_os().boot_id;
    return true;
}

uint64_t os_get_tick_count(void) {
    fake_os_call("GetTickCount64");
    return fake_os().tick_count;
}

int64_t os_query_performance_counter(void) {
    fake_os_call("QueryPerformanceCounter");
    return fake_os().performance_counter;
}

// A vector of pointers into FakeOs::arguments, rebuilt on every call so that tests may change
// the arguments at any time.
static std::vector<wchar_t*> argument_pointers;

int os_argument_count(void) { return (int)fake_os().arguments.size(); }

wchar_t** os_argument_vector(void) {
    argument_pointers.clear();
    for (std::wstring& argument : fake_os().arguments) argument_pointers.push_back(&argument[0]);
    argument_pointers.push_back(nullptr);
    return fake_os().arguments.empty() ? nullptr : argument_pointers.data();
}
