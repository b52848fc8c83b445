// Definitions of the run's global state.
#include "launcher/run_state.h"

wchar_t extraction_directory[PATH_CAPACITY];
wchar_t main_module_path[PATH_CAPACITY];
bool extraction_directory_made_new;
bool extraction_directory_for_administrators;
// The only item given a start value: OS_INVALID_HANDLE, meaning no directory is held yet.
std::atomic<os_handle> extraction_directory_handle{OS_INVALID_HANDLE};
os_file_identity extraction_directory_identity;
