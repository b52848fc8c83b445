// The launcher's own file.
#include "linux/own_path.h"

#include <stdio.h>
#include <string.h>
#include <sys/auxv.h>
#include <unistd.h>

#include "linux/run_location.h"

static char folder[RUN_PATH_CAPACITY];
static char file_name[RUN_PATH_CAPACITY];

const char* own_folder(void) {
    // readlink does not terminate its result, so one byte is kept free for the terminator.
    ssize_t length = readlink("/proc/self/exe", folder, sizeof folder - 1);
    if (length > 0) {
        folder[length] = 0;
    } else {
        // The path given to execve; a relative one is joined to the current folder, so "bin/app"
        // started in /home/u becomes "/home/u/bin/app".
        const char* started = (const char*)getauxval(AT_EXECFN);
        folder[0] = 0;
        if (started == nullptr) return folder;
        if (started[0] != '/') {
            if (getcwd(folder, sizeof folder) == nullptr) folder[0] = 0;
            size_t at = strlen(folder);
            if (at == 0 || at + 1 + strlen(started) >= sizeof folder) {
                folder[0] = 0;
                return folder;
            }
            folder[at++] = '/';
            folder[at] = 0;
        }
        if (strlen(folder) + strlen(started) >= sizeof folder) {
            folder[0] = 0;
            return folder;
        }
        strcat(folder, started);
    }
    // The text is cut at its last slash: the part after it becomes file_name, the part before it
    // stays in folder.
    char* slash = strrchr(folder, '/');
    file_name[0] = 0;
    if (slash != nullptr) strcpy(file_name, slash + 1);
    // A file at the top, such as "/app", keeps "/" as its folder.
    if (slash == folder) slash[1] = 0;
    else if (slash != nullptr) *slash = 0;
    return folder;
}

const char* own_file_name(void) { return file_name; }

const char* own_file_path(void) {
    static char path[RUN_PATH_CAPACITY];
    // own_folder is called again first, so file_name is filled before it is checked.
    const char* folder = own_folder();
    if (folder[0] == 0 || file_name[0] == 0) return "";
    snprintf(path, sizeof path, "%s%s%s", folder, strcmp(folder, "/") == 0 ? "" : "/", file_name);
    return path;
}
