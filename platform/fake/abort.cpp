// The abort, fake side of the seam: alone in its file, so that a build which must survive the
// launcher's endings (the fuzz target) can link its own in its place.
#include <stdlib.h>

#include "platform/os.h"

// Natively the runtime's own abort is the right ending: tests see SIGABRT.
void os_abort(void) { abort(); }
