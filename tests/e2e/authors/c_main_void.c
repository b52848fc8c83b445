/* A C program in the shape of a GUI library's examples: int main(void), with the library's
 * header, whose names <windows.h> would take, in the same source file as tarvos_onefile.h.
 * Turned into a main module by TARVOS_ONEFILE_MAIN_VOID. Built as C89 with -pedantic. */
#include "gui_library.h"

#include <tarvos_onefile.h>

#include "report.h"

int main(void) {
    Rectangle box;
    box.x = 10;
    box.y = 20;
    box.width = 300;
    box.height = 40;
    InitWindow(640, 480, "stand-in");
    ShowCursor();
    DrawRectangleRec(box);
    CloseWindow();
    return report_without_arguments();
}

TARVOS_ONEFILE_MAIN_VOID(main)
