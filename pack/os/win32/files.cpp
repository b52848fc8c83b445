// The seam's reading side on Windows: errors, path syntax, what paths are, folders, open files,
// mapping. Every path goes to the system in its "\\?\" form (api_path).
#include "pack/os/os.h"

#include <windows.h>

#include <algorithm>

#include "pack/os/win32/handle_info.h"
#include "pack/os/win32/wide_paths.h"

namespace pack::os {

namespace {

HANDLE handle_of(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// Attributes only: no sharing mode of another opener conflicts with that, and a folder opens
// too with FILE_FLAG_BACKUP_SEMANTICS.
HANDLE open_for_attributes(const std::wstring& path, DWORD flags) {
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

// What PATH is; with FLAGS FILE_FLAG_OPEN_REPARSE_POINT the entry itself, and then in
// *REPARSE_TAG which kind of reparse point it is (0 for none).
int info_of(const std::wstring& path, DWORD flags, FileInfo* info, DWORD* reparse_tag) {
    HANDLE handle = open_for_attributes(path, flags);
    if (handle == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
    DWORD attributes = 0;
    int e = info_from_handle(handle, info, &attributes);
    if (reparse_tag) *reparse_tag = 0;
    if (e == 0 && reparse_tag && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        FILE_ATTRIBUTE_TAG_INFO tag = {};
        if (GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
            *reparse_tag = tag.ReparseTag;
        } else {
            e = static_cast<int>(GetLastError());
        }
    }
    CloseHandle(handle);
    return e;
}

// ReadFile counts in DWORDs; larger requests go in pieces of this size.
constexpr size_t kMaxTransfer = size_t{1} << 30;

}  // namespace

int absolute_path(const std::string& path, std::string* absolute) {
    *absolute = windows_absolute_path(path, completion_base(path));
    // A base the system would not give leaves a relative path, which must not pass as absolute.
    WindowsPathKind kind = windows_path_kind(*absolute);
    bool done = kind == WindowsPathKind::drive_absolute || kind == WindowsPathKind::unc ||
                kind == WindowsPathKind::verbatim;
    return done ? 0 : ERROR_PATH_NOT_FOUND;
}

std::string error_text(int code) {
    wchar_t* text = nullptr;
    auto format = [&](DWORD language) {
        return FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                              nullptr, static_cast<DWORD>(code), language, reinterpret_cast<wchar_t*>(&text), 0,
                              nullptr);
    };
    // US English, as the words around it and the Linux packer's messages; a system without
    // the English texts gives them in its own language.
    DWORD n = format(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (n == 0) n = format(0);
    if (n == 0 || !text) return "system error " + std::to_string(static_cast<unsigned long>(code));
    // The system's texts end in ".\r\n"; here a message line goes on after them or ends.
    while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L' ' || text[n - 1] == L'.')) --n;
    std::string line = narrow(text, n);
    LocalFree(text);
    return line;
}

// A file where a folder should be shows as ERROR_PATH_NOT_FOUND too.
bool is_not_found(int code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// The system gives up on a link that leads back to itself with this code (wine too).
bool is_link_loop(int code) { return code == ERROR_CANT_RESOLVE_FILENAME; }

PathStyle path_style() { return PathStyle::windows; }

// Names are UTF-16 units; the packer holds them as WTF-8 (pack/os/wide_text.h).
const char* file_name_encoding() { return "UTF-16"; }

int path_info(const std::string& path, bool follow_links, FileInfo* info) {
    std::wstring api;
    if (int e = api_path(path, &api)) return e;
    if (follow_links) return info_of(api, 0, info, nullptr);
    DWORD tag = 0;
    if (int e = info_of(api, FILE_FLAG_OPEN_REPARSE_POINT, info, &tag)) return e;
    if (tag == 0) return 0;
    // Symbolic links and junctions are links; any other reparse point (a deduplicated, cloud or
    // app-execution file) stands for its content, as a program opening it sees it.
    if (tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT) {
        info->kind = Kind::kLink;
        info->size = 0;
        return 0;
    }
    return info_of(api, 0, info, nullptr);
}

int list_folder(const std::string& path, std::vector<std::string>* names) {
    names->clear();
    std::wstring pattern;
    if (int e = api_path(path, &pattern)) return e;
    // A "\\?\" path is taken as it is: no doubled separator after a root such as "\\?\C:\".
    pattern += pattern.back() == L'\\' ? L"*" : L"\\*";
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        // Not even "." and "..": the root folder of an empty drive. A folder that is not there
        // reports ERROR_PATH_NOT_FOUND.
        return e == ERROR_FILE_NOT_FOUND ? 0 : static_cast<int>(e);
    }
    int result = 0;
    for (;;) {
        std::string name = narrow(data.cFileName, wcslen(data.cFileName));
        if (name != "." && name != "..") names->push_back(std::move(name));
        if (!FindNextFileW(find, &data)) {
            DWORD e = GetLastError();
            if (e != ERROR_NO_MORE_FILES) result = static_cast<int>(e);
            break;
        }
    }
    FindClose(find);
    return result;
}

int open_for_reading(const std::string& path, FileHandle* file) {
    std::wstring api;
    if (int e = api_path(path, &api)) return e;
    // Every sharing mode: reading must not stop others from writing, renaming or deleting the
    // file, as on POSIX (a file that changes size while it is packed is refused).
    // FILE_FLAG_BACKUP_SEMANTICS opens a folder too, so that file_info can say what it is.
    // Handles are not inherited unless asked for.
    HANDLE handle = CreateFileW(api.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
    *file = reinterpret_cast<FileHandle>(handle);
    return 0;
}

int file_info(FileHandle file, FileInfo* info) { return info_from_handle(handle_of(file), info); }

int read_at(FileHandle file, uint64_t offset, void* data, size_t size, size_t* done) {
    *done = 0;
    while (*done < size) {
        // An offset in the OVERLAPPED structure reads there on a synchronous handle too. It
        // moves the file position, which nothing that reads at offsets relies on.
        OVERLAPPED at = {};
        uint64_t position = offset + *done;
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD n = 0;
        DWORD want = static_cast<DWORD>(std::min(size - *done, kMaxTransfer));
        if (!ReadFile(handle_of(file), static_cast<char*>(data) + *done, want, &n, &at)) {
            DWORD e = GetLastError();
            if (e == ERROR_HANDLE_EOF) break;
            return static_cast<int>(e);
        }
        if (n == 0) break;
        *done += n;
    }
    return 0;
}

void close_file(FileHandle file) {
    if (file != kNoFile) CloseHandle(handle_of(file));
}

int map_file(FileHandle file, uint64_t size, const void** data) {
    HANDLE mapping = CreateFileMappingW(handle_of(file), nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!mapping) return static_cast<int>(GetLastError());
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(size));
    DWORD e = GetLastError();
    // The view keeps the mapping alive; its handle is not needed any more.
    CloseHandle(mapping);
    if (!view) return static_cast<int>(e);
    *data = view;
    return 0;
}

void unmap_file(const void* data, uint64_t) { UnmapViewOfFile(data); }

}  // namespace pack::os
