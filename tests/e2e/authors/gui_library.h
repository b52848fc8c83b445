/* A stand-in for the header of a portable GUI library, as its examples include it: it defines
 * names of its own that <windows.h> declares differently (a Rectangle type, CloseWindow and
 * ShowCursor functions), so a source file that includes it cannot also include <windows.h>.
 * tarvos_onefile.h must fit beside it, in either order. */
#ifndef GUI_LIBRARY_H
#define GUI_LIBRARY_H

typedef struct Rectangle {
    float x, y, width, height;
} Rectangle;

#ifdef __cplusplus
extern "C" {
#endif

void InitWindow(int width, int height, const char* title);
void DrawRectangleRec(Rectangle rectangle);
void ShowCursor(void);
void CloseWindow(void);

#ifdef __cplusplus
}
#endif

#endif
