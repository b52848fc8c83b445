// Files and directories that swallow everything: linked in place of platform/win32/files.cpp so
// that the extraction loop decodes and parses the whole payload but leaves the disk alone.
// Every call succeeds; the handle is a harmless non-null value that is never used.
#include "platform/os.h"

static int null_file;

os_handle os_create_file_for_writing(const wchar_t* path) { return &null_file; }

bool os_write_file(os_handle file, const void* bytes, uint32_t size) { return true; }

void os_close_handle(os_handle handle) {}

bool os_create_directory(const wchar_t* path) { return true; }
