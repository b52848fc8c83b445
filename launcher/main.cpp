// The executable's entry point: the runtime has parsed the command line into __argc and
// __wargv; the returned value becomes the process's exit code.
#include <windows.h>

#include "launcher/launch_sequence.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return launcher_main(); }
