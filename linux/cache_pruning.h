// What earlier starts left beside a cached directory, removed in a detached process at the
// lowest priority after the start: siblings of unfinished first starts (NAME.new-*, killed
// while filling), directories moved aside for removal (NAME.old-*), and, for a name of the
// --cache shape (PREFIX-ID, ID sixteen hex digits), other versions PREFIX-OTHER whose stamp names
// this launcher file. Each only when it carries our mark, belongs to the user, is no link and
// no start holds it (an exclusive lock is granted without waiting).
#pragma once

#define SIBLING_INFIX ".new-"
#define ASIDE_INFIX ".old-"

// Looks through `parent` (held) for such leftovers of the cached directory `name`, and starts
// the pruning process when there are any. Never delays the start by more than that look.
void start_pruning(int parent, const char* name);
