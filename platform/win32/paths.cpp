// Program path, final paths, short and full paths, and the removal of a directory tree, win32
// side of the seam.
#include <wchar.h>
#include <windows.h>

#include "paths/bounded_text.h"
#include "platform/os.h"
#include "platform/win32/link_removal.h"
#include "platform/win32/shell32.h"

uint32_t os_get_module_file_name(wchar_t* buffer, uint32_t size) {
    return GetModuleFileNameW(nullptr, buffer, size);
}

os_handle os_open_for_final_path(const wchar_t* path) {
    // No access rights: the handle only names the file. Sharing everything, so that a file in
    // use by someone else can still be asked about.
    return CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

typedef DWORD(WINAPI* final_path_function)(HANDLE, LPWSTR, DWORD, DWORD);

uint32_t os_get_final_path_name(os_handle file, wchar_t* buffer, uint32_t size) {
    // Looked up at run time: systems before Vista lack it, and the launcher goes on without.
    final_path_function get_final_path = (final_path_function)(void*)GetProcAddress(
        GetModuleHandleA("Kernel32.dll"), "GetFinalPathNameByHandleW");
    if (get_final_path == nullptr) return 0;
    // Flags 0: the normalised name with a DOS volume name.
    return get_final_path(file, buffer, size, 0);
}

uint32_t os_get_short_path_name(const wchar_t* path, wchar_t* buffer, uint32_t size) {
    return GetShortPathNameW(path, buffer, size);
}

uint32_t os_get_full_path_name(const wchar_t* path, uint32_t size, wchar_t* buffer) {
    return GetFullPathNameW(path, size, buffer, nullptr);
}

uint32_t os_get_file_attributes(const wchar_t* path) { return GetFileAttributesW(path); }

typedef int(WINAPI* file_operation_function)(LPSHFILEOPSTRUCTW);

enum {
    // Each level of a tree adds a separator and at least one unit to the path: a path of
    // PATH_CAPACITY units cannot hold more levels than this.
    TREE_DEPTH_CAPACITY = PATH_CAPACITY / 2,
};

// Starts the listing of the directory `path` (its `length` units, in a buffer of
// PATH_CAPACITY), with its first entry in `found`. The path is left as it was.
static HANDLE open_listing(wchar_t* path, size_t length, WIN32_FIND_DATAW* found) {
    if (length + 3 > PATH_CAPACITY) return INVALID_HANDLE_VALUE;
    wmemcpy(path + length, L"\\*", 3);
    HANDLE search = FindFirstFileExW(path, FindExInfoBasic, found, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    path[length] = 0;
    return search;
}

// Walks the tree at `path` (a buffer of PATH_CAPACITY units) depth first and takes every link
// out of it, each as a link and none entered. With `remove_the_rest` it also deletes every
// other file and removes each directory once listed: the tree without what its links hold up.
// Returns false when a link stays, or a name does not fit the buffer: the shell's removal would
// go through it. A directory that cannot be listed needs nothing: no removal can enter it.
static bool walk_tree(wchar_t* path, bool remove_the_rest) {
    HANDLE searches[TREE_DEPTH_CAPACITY];
    size_t lengths[TREE_DEPTH_CAPACITY];
    WIN32_FIND_DATAW found;
    bool no_link_left = true;
    int depth = 0;
    lengths[0] = wcslen(path);
    searches[0] = open_listing(path, lengths[0], &found);
    if (searches[0] == INVALID_HANDLE_VALUE) return true;
    bool have_entry = true;
    while (depth >= 0) {
        if (!have_entry) {
            // The directory at this depth is listed: the rest of it can go.
            FindClose(searches[depth]);
            path[lengths[depth]] = 0;
            if (remove_the_rest) RemoveDirectoryW(path);
            --depth;
            if (depth >= 0) have_entry = FindNextFileW(searches[depth], &found) != 0;
            continue;
        }
        const wchar_t* name = found.cFileName;
        size_t length = lengths[depth];
        size_t name_length = wcslen(name);
        bool dots = wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0;
        if (!dots && length + 1 + name_length + 1 > PATH_CAPACITY) {
            no_link_left = false;
        } else if (!dots) {
            path[length] = L'\\';
            wmemcpy(path + length + 1, name, name_length + 1);
            size_t entry_length = length + 1 + name_length;
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
                if (!remove_link_itself(path)) no_link_left = false;
            } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                HANDLE search = depth + 1 < TREE_DEPTH_CAPACITY
                                    ? open_listing(path, entry_length, &found)
                                    : INVALID_HANDLE_VALUE;
                if (search != INVALID_HANDLE_VALUE) {
                    ++depth;
                    searches[depth] = search;
                    lengths[depth] = entry_length;
                    continue;
                }
            } else if (remove_the_rest) {
                DeleteFileW(path);
            }
            path[length] = 0;
        }
        have_entry = FindNextFileW(searches[depth], &found) != 0;
    }
    return no_link_left;
}

void os_remove_directory_tree(const wchar_t* double_terminated_path) {
    // The shell's removal goes through links: it lists a linked directory and deletes what it
    // lists, on wine the target directory too. A link inside the tree, which the application
    // or a run that crashed may have made, must go as a link and leave its target alone, so
    // every link goes first; the tree itself, when it is a link, goes as a link and nothing
    // more. Where a link cannot go alone (wine), the tree goes without the shell, around it.
    wchar_t path[PATH_CAPACITY];
    if (wcslen(double_terminated_path) + 1 > PATH_CAPACITY) return;
    wcscpy(path, double_terminated_path);
    DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        remove_link_itself(path);
        return;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        !walk_tree(path, false)) {
        walk_tree(path, true);
        return;
    }
    file_operation_function file_operation =
        (file_operation_function)shell32_function("SHFileOperationW");
    if (file_operation == nullptr) return;
    SHFILEOPSTRUCTW operation;
    operation.hwnd = nullptr;
    operation.wFunc = FO_DELETE;
    operation.pFrom = double_terminated_path;
    operation.pTo = L"";
    // Silent, no confirmation, no error dialog; no FOF_ALLOWUNDO: deleted outright.
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    operation.fAnyOperationsAborted = FALSE;
    operation.hNameMappings = nullptr;
    operation.lpszProgressTitle = L"";
    file_operation(&operation);
}
