// A process of the launcher's own that outlives it, apart from everything the launcher has:
// started through a middle process that ends at once (so it is no child of the launcher's, and
// the application's waits for its children never meet it), in a session of its own (a Ctrl+C
// at the terminal, or the terminal's end, reaches the application and not it), at the lowest
// priority, with the standard descriptors on /dev/null and every other descriptor closed but
// the two it keeps (a reader of the launcher's output sees its end when the launcher ends).
#pragma once

// Runs `body` in such a process, keeping descriptors `kept_a` and `kept_b` (each may be -1).
// `dropped` (or -1) is closed before the process exists, so that it never holds it: when this
// returns, the launcher's copy is the only one. False when it could not be started. `body` must
// end the process.
bool start_detached(int kept_a, int kept_b, int dropped, void (*body)(void));
