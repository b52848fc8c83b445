/* The stand-in GUI library's functions: each prints what it was called with, so that the run
 * shows the application's own CloseWindow and ShowCursor were called, not the system's. */
#include <stdio.h>

#include "gui_library.h"

void InitWindow(int width, int height, const char* title) {
    printf("gui InitWindow %dx%d %s\n", width, height, title);
}

void DrawRectangleRec(Rectangle rectangle) {
    printf("gui DrawRectangleRec %g %g %g %g\n", rectangle.x, rectangle.y, rectangle.width,
           rectangle.height);
}

void ShowCursor(void) { printf("gui ShowCursor\n"); }

void CloseWindow(void) { printf("gui CloseWindow\n"); }
