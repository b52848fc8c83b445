// Marker files and tree listings.
#include "tree_markers.h"

#include <windows.h>

void write_marker(const std::wstring& path) {
    // CREATE_ALWAYS replaces any existing file; the six bytes "marker" are written without a
    // terminator.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, "marker", 6, &written, nullptr);
    CloseHandle(file);
}

bool marker_intact(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char bytes[16];
    DWORD got = 0;
    // Up to 16 bytes are read, so longer content fails: "marker!" reads as 7 bytes and is not
    // equal to "marker". A missing file returns false above.
    bool ok = ReadFile(file, bytes, sizeof bytes, &got, nullptr) && std::string(bytes, got) == "marker";
    CloseHandle(file);
    return ok;
}

// Names are relative to `folder`: with `relative` "\tree", a file own.txt in sub is listed as
// "\tree\sub\own.txt", after "\tree\sub" itself.
void list_tree(const std::wstring& folder, const std::wstring& relative, std::set<std::wstring>* names) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + relative + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        names->insert(relative + L"\\" + name);
        // A directory that is also a reparse point is listed but not entered, so links are never
        // followed.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
            (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            list_tree(folder, relative + L"\\" + name, names);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}
