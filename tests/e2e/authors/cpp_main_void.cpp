// A C++ program in the shape of a GUI library's examples, int main() renamed app_main as the
// header advises, with tarvos_onefile.h before the library's header this time. Turned into a
// main module by TARVOS_ONEFILE_MAIN_VOID.
#include <tarvos_onefile.h>

#include "gui_library.h"
#include "report.h"

static int app_main() {
    InitWindow(640, 480, "stand-in");
    ShowCursor();
    DrawRectangleRec(Rectangle{10, 20, 300, 40});
    CloseWindow();
    return report_without_arguments();
}

TARVOS_ONEFILE_MAIN_VOID(app_main)
