// Starting a program as the user's own programs are started. Where this process runs as
// administrator beside a limited token of the same logon (wine runs every program so), the
// programs a user starts from Explorer or a prompt run with the limited token: started with it,
// a packed application behaves as it does for such a user, its cache included. Tests of a start
// "as administrator" use CreateProcessW itself.
#pragma once

#include <windows.h>

// CreateProcessW's arguments and result; with the limited token (CreateProcessAsUserW) where
// there is one, else CreateProcessW itself. With `inherit_handles` the program inherits the
// standard handles of `startup` that are inheritable, and nothing else of this process: a test
// that starts several programs at once from several threads would otherwise give each one the
// output files of the others, which then stay open, and undeletable, for as long as the
// longest of them runs.
BOOL create_process_as_user_starts(const wchar_t* program, wchar_t* command_line, BOOL inherit_handles, DWORD flags,
                                   void* environment, const wchar_t* directory, STARTUPINFOW* startup,
                                   PROCESS_INFORMATION* information);
