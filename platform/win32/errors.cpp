// System error texts and the silent abort, win32 side of the seam.
#include <windows.h>

#include "platform/os.h"

uint32_t os_format_system_message(uint32_t code, char** text) {
    *text = nullptr;
    // 0x1300: allocate the buffer, ignore inserts, from the system; US English (0x0409).
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
        nullptr, code, 0x0409, (LPSTR)text, 0, nullptr);
    if (length == 0) *text = nullptr;
    return length;
}

void os_free_system_message(char* text) {
    if (text != nullptr) LocalFree(text);
}

uint32_t os_last_error(void) { return GetLastError(); }

// What the C runtime's abort does with its message switched off. The system msvcrt.dll's own
// abort writes "abnormal program termination" or, in a GUI-subsystem program, shows a message
// box; the launcher must end without either.
void os_abort(void) {
    if (IsProcessorFeaturePresent(PF_FASTFAIL_AVAILABLE)) {
        // __fastfail(FAST_FAIL_FATAL_APP_EXIT): the system ends the process with
        // STATUS_STACK_BUFFER_OVERRUN without running anything of ours.
        __asm__ volatile("int $0x29" : : "c"(7) : "memory");
    }
    TerminateProcess(GetCurrentProcess(), 3);
    for (;;) Sleep(INFINITE);
}
