// Removing a link as a link, win32 side: shared by the tree removal and the cached run.
#pragma once

#include <wchar.h>

// Removes the link at `path` itself and never what it points to; true when it is gone. The
// check is made on the handle that deletes: opened with FILE_FLAG_OPEN_REPARSE_POINT, a link is
// the object opened and its attributes say so. Wine opens the target of a Unix symbolic link
// whatever the flags, and there every removal of such a name, RemoveDirectoryW, DeleteFileW, a
// deletion through the handle, even MoveFileExW, acts on the target: the handle then shows the
// target's attributes, without the reparse point, and nothing is deleted.
bool remove_link_itself(const wchar_t* path);
