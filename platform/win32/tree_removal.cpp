// The removal of a directory tree the launcher made, through handles only, and reading, making
// and rewriting a file inside a held directory; win32 side of the seam.
//
// Nothing here builds a path. Each directory is listed on its own handle, each entry is opened
// relative to that handle without following a reparse point, checked on the handle it opened
// (the same file the listing named, by its index; a link seen as a link), and deleted through
// it. So a folder swapped for a link between the listing and the open is seen for what it is
// and left, a link goes as a link, and no length limit applies: the shell's removal, which this
// replaces, follows links and under wine went on in the current directory past 260 units.
#include <windows.h>
#include <winternl.h>

#include "platform/os.h"
#include "platform/win32/tree_removal_hook.h"

void (*tree_removal_listing_hook)(void);

typedef NTSTATUS(NTAPI* open_file_function)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, ULONG,
                                             ULONG);
typedef NTSTATUS(NTAPI* query_file_function)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
typedef NTSTATUS(NTAPI* create_file_function)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                               PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
typedef ULONG(NTAPI* status_to_error_function)(NTSTATUS);

enum : ULONG {
    OPEN_SYNCHRONOUS = 0x00000020,     // FILE_SYNCHRONOUS_IO_NONALERT
    OPEN_FOR_BACKUP = 0x00004000,      // FILE_OPEN_FOR_BACKUP_INTENT
    OPEN_REPARSE_POINT = 0x00200000,   // FILE_OPEN_REPARSE_POINT: the link itself, never its target
    OPEN_NON_DIRECTORY = 0x00000040,   // FILE_NON_DIRECTORY_FILE
    OPEN_DELETE_ON_CLOSE = 0x00001000, // FILE_DELETE_ON_CLOSE
    DISPOSITION_DELETE = 0x1,          // FILE_DISPOSITION_FLAG_DELETE
    DISPOSITION_POSIX = 0x2,           // FILE_DISPOSITION_FLAG_POSIX_SEMANTICS: the name goes at once
    DISPOSITION_IGNORE_READONLY = 0x10,
    DISPOSITION_INFO_EX = 21,          // FileDispositionInfoEx
    INTERNAL_INFORMATION = 6,          // FileInternalInformation: the file's index
    CREATE_NEW_ONLY = 2,               // FILE_CREATE: fails when the name exists
};

// ntdll is in every process; its relative open is the only call that opens a name below a
// handle. Looked up once, on first use, with the query that gives a file's index alone.
static open_file_function open_file;
static query_file_function query_file;

static open_file_function relative_open(void) {
    if (open_file == nullptr) {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        if (ntdll != nullptr) {
            query_file = (query_file_function)(void*)GetProcAddress(ntdll, "NtQueryInformationFile");
            open_file = (open_file_function)(void*)GetProcAddress(ntdll, "NtOpenFile");
        }
    }
    return query_file != nullptr ? open_file : nullptr;
}

// The attributes and the index of the file open on `handle`, with two small queries: the
// system's whole record of a file (GetFileInformationByHandle) asks the volume too, which costs
// wine two hundred times as much, once per file of the tree.
static bool ask(HANDLE handle, DWORD* attributes, uint64_t* index) {
    FILE_ATTRIBUTE_TAG_INFO tag;
    IO_STATUS_BLOCK status;
    uint64_t internal = 0;
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
        query_file(handle, &status, &internal, sizeof internal, INTERNAL_INFORMATION) < 0) {
        return false;
    }
    *attributes = tag.FileAttributes;
    *index = internal;
    return true;
}

// Opens `name` (`length` units, one component) below the directory `folder`, never through a
// link standing at that name. Null when it cannot.
static HANDLE open_below(HANDLE folder, const wchar_t* name, size_t length, ACCESS_MASK access, ULONG sharing,
                         ULONG options = 0) {
    open_file_function open_file = relative_open();
    if (open_file == nullptr || length == 0 || length > 0x7FFF) return nullptr;
    UNICODE_STRING text;
    text.Buffer = (PWSTR)name;
    text.Length = text.MaximumLength = (USHORT)(length * sizeof(wchar_t));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK status;
    HANDLE opened = nullptr;
    NTSTATUS result = open_file(&opened, access | SYNCHRONIZE, &attributes, &status, sharing,
                                OPEN_SYNCHRONOUS | OPEN_FOR_BACKUP | OPEN_REPARSE_POINT | options);
    return result >= 0 ? opened : nullptr;
}

// Deletes the file, link or empty directory open on `handle` (opened with DELETE). The name
// goes at once where the system can (POSIX semantics, read-only ignored); otherwise it goes
// when the last handle closes, after the read-only attribute, which refuses deletion, is
// taken off. Attributes belong to the file, not to the name: a file with another name outside
// the tree (a hard link) gets its read-only attribute back once its name here is deleted, and
// stays whole when it cannot.
static bool delete_through(HANDLE handle) {
    static bool no_extended_disposition;
    if (!no_extended_disposition) {
        ULONG flags = DISPOSITION_DELETE | DISPOSITION_POSIX | DISPOSITION_IGNORE_READONLY;
        if (SetFileInformationByHandle(handle, (FILE_INFO_BY_HANDLE_CLASS)DISPOSITION_INFO_EX, &flags, sizeof flags)) {
            return true;
        }
        DWORD error = GetLastError();
        if (error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION) {
            // A directory that is not empty, a file in use: the plain form would fail as well.
            if (error != ERROR_ACCESS_DENIED) return false;
        } else {
            no_extended_disposition = true;
        }
    }
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = TRUE;
    if (SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition)) return true;
    FILE_BASIC_INFO basic;
    if (GetLastError() != ERROR_ACCESS_DENIED ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
        (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0) {
        return false;
    }
    FILE_STANDARD_INFO standard;
    bool other_names = GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) &&
                       standard.NumberOfLinks > 1;
    FILE_BASIC_INFO writable = basic;
    writable.FileAttributes &= ~(DWORD)FILE_ATTRIBUTE_READONLY;
    if (writable.FileAttributes == 0) writable.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(handle, FileBasicInfo, &writable, sizeof writable)) return false;
    bool deleted = SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
    if (!other_names) return deleted;
    // The times as they were too: only the attribute changed, and goes back.
    if (SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic)) return deleted;
    if (deleted) {
        disposition.DeleteFile = FALSE;
        SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
    }
    SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
    return false;
}

enum {
    // Levels of directories below the root that the walk enters; a deeper folder stays, with
    // the folders that hold it. Thirty-two thousand units of path hold no deeper tree of names
    // of one unit, and no application lays one out.
    TREE_DEPTH_CAPACITY = 512,
    LISTING_BYTES = 4096,
};

// One directory being walked: its handle, a batch of its listing and where in it the walk is,
// and whether anything in it stays.
struct Level {
    HANDLE directory;
    DWORD next;  // offset of the next entry in the batch, or LISTING_BYTES when it is used up
    bool listed_once;
    bool something_stays;
};

// The walk's state; one removal at a time (the console event thread and the main thread may
// both remove), so one set of buffers serves every removal.
static Level levels[TREE_DEPTH_CAPACITY + 1];
alignas(8) static BYTE listings[TREE_DEPTH_CAPACITY + 1][LISTING_BYTES];
static SRWLOCK removal_lock = SRWLOCK_INIT;

// The next entry of the directory at `depth`, reading the next batch when the last one is used
// up; null at the end of the listing or when it cannot be read.
static FILE_ID_BOTH_DIR_INFO* next_entry(int depth) {
    Level& level = levels[depth];
    BYTE* listing = listings[depth];
    if (level.next >= LISTING_BYTES) {
        // The first batch restarts the listing: a handle given for a second removal may have
        // been listed before.
        FILE_INFO_BY_HANDLE_CLASS kind = level.listed_once ? FileIdBothDirectoryInfo : FileIdBothDirectoryRestartInfo;
        level.listed_once = true;
        if (!GetFileInformationByHandleEx(level.directory, kind, listing, LISTING_BYTES)) {
            if (GetLastError() != ERROR_NO_MORE_FILES) level.something_stays = true;
            return nullptr;
        }
        level.next = 0;
        if (tree_removal_listing_hook != nullptr) tree_removal_listing_hook();
    }
    FILE_ID_BOTH_DIR_INFO* entry = (FILE_ID_BOTH_DIR_INFO*)(listing + level.next);
    level.next = entry->NextEntryOffset == 0 ? (DWORD)LISTING_BYTES : level.next + entry->NextEntryOffset;
    return entry;
}

static bool is_dots(const FILE_ID_BOTH_DIR_INFO* entry) {
    DWORD length = entry->FileNameLength / sizeof(wchar_t);
    return entry->FileName[0] == L'.' && (length == 1 || (length == 2 && entry->FileName[1] == L'.'));
}

// Opens the listed `entry` below `folder` and checks on the handle that it is what was listed.
// Null, with nothing touched, when it cannot be opened or has changed since: a folder swapped for
// a link or for another folder, or a link that the system opened through (wine shows a link to
// a folder as one but opens its target all the same).
static HANDLE open_listed(HANDLE folder, const FILE_ID_BOTH_DIR_INFO* entry, bool* is_directory) {
    bool listed_link = (entry->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    bool listed_directory = !listed_link && (entry->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    ACCESS_MASK access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | (listed_directory ? FILE_LIST_DIRECTORY : 0);
    // A directory is walked without delete sharing: nobody renames it away or replaces it while
    // the walk is inside.
    ULONG sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | (listed_directory ? 0 : FILE_SHARE_DELETE);
    HANDLE opened = open_below(folder, entry->FileName, entry->FileNameLength / sizeof(wchar_t), access, sharing);
    if (opened == nullptr) return nullptr;
    DWORD attributes = 0;
    uint64_t index = 0;
    bool same = ask(opened, &attributes, &index);
    if (same) {
        bool opened_link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        bool opened_directory = !opened_link && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        uint64_t listed_index = (uint64_t)entry->FileId.QuadPart;
        same = opened_link == listed_link && opened_directory == listed_directory &&
               (listed_index == 0 || listed_index == index);
        *is_directory = opened_directory;
    }
    if (!same) {
        CloseHandle(opened);
        return nullptr;
    }
    return opened;
}

// Deletes a listed file or link in one open, the way the system deletes a name, when that is
// all it can be: opened below the folder's handle as the name itself (a link as the link), and
// refused if a directory stands there now, so whatever the open finds is a name in this tree
// and nothing it leads to. Its deletion needs no further check, and costs what a plain delete
// does. False when it stays, for the checked way: a directory, a read-only file, one in use.
static bool deleted_as_a_name(HANDLE folder, const FILE_ID_BOTH_DIR_INFO* entry) {
    if ((entry->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    HANDLE opened = open_below(folder, entry->FileName, entry->FileNameLength / sizeof(wchar_t), DELETE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               OPEN_NON_DIRECTORY | OPEN_DELETE_ON_CLOSE);
    if (opened == nullptr) return false;
    CloseHandle(opened);
    return true;
}

// Whether the listed `entry` is named `name` (letter case aside, as the file system compares).
static bool is_named(const FILE_ID_BOTH_DIR_INFO* entry, const wchar_t* name) {
    size_t length = wcslen(name);
    return entry->FileNameLength == length * sizeof(wchar_t) &&
           CompareStringOrdinal(entry->FileName, (int)length, name, (int)length, TRUE) == CSTR_EQUAL;
}

// Deletes the file `name` in the directory `folder`; false when it stays.
static bool delete_file_below(HANDLE folder, const wchar_t* name) {
    HANDLE file = open_below(folder, name, wcslen(name), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (file == nullptr) return false;
    DWORD attributes = 0;
    uint64_t index = 0;
    bool deleted = ask(file, &attributes, &index) &&
                   (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 && delete_through(file);
    CloseHandle(file);
    return deleted;
}

bool os_remove_tree_held(os_handle root, const wchar_t* last) {
    AcquireSRWLockExclusive(&removal_lock);
    bool last_seen = false;
    int depth = 0;
    levels[0] = {(HANDLE)root, LISTING_BYTES, false, false};
    for (;;) {
        FILE_ID_BOTH_DIR_INFO* entry = next_entry(depth);
        if (entry == nullptr) {
            // The directory at this depth is listed to its end: it goes when nothing in it stays.
            Level done = levels[depth];
            if (depth == 0) break;
            --depth;
            if (done.something_stays || !delete_through(done.directory)) levels[depth].something_stays = true;
            CloseHandle(done.directory);
            continue;
        }
        if (is_dots(entry)) continue;
        if (depth == 0 && last != nullptr && is_named(entry, last)) {
            last_seen = true;
            continue;
        }
        if (deleted_as_a_name(levels[depth].directory, entry)) continue;
        bool is_directory = false;
        HANDLE opened = open_listed(levels[depth].directory, entry, &is_directory);
        if (opened == nullptr) {
            levels[depth].something_stays = true;
            continue;
        }
        if (is_directory && depth < TREE_DEPTH_CAPACITY) {
            ++depth;
            levels[depth] = {opened, LISTING_BYTES, false, false};
            continue;
        }
        if (is_directory || !delete_through(opened)) levels[depth].something_stays = true;
        CloseHandle(opened);
    }
    if (last_seen && !levels[0].something_stays && !delete_file_below((HANDLE)root, last)) {
        levels[0].something_stays = true;
    }
    bool removed = !levels[0].something_stays && delete_through((HANDLE)root);
    ReleaseSRWLockExclusive(&removal_lock);
    return removed;
}

os_handle os_open_file_in_directory(os_handle directory, const wchar_t* name) {
    HANDLE opened = open_below((HANDLE)directory, name, wcslen(name), GENERIC_READ, FILE_SHARE_READ);
    if (opened == nullptr) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return OS_INVALID_HANDLE;
    }
    // A link at the name is not the file we wrote there.
    DWORD attributes = 0;
    uint64_t index = 0;
    if (!ask(opened, &attributes, &index) || (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        CloseHandle(opened);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return OS_INVALID_HANDLE;
    }
    return opened;
}

void os_remove_empty_directory(const wchar_t* path) { RemoveDirectoryW(path); }

os_handle os_create_file_in_directory(os_handle directory, const wchar_t* name) {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    create_file_function create_file = (create_file_function)(void*)GetProcAddress(ntdll, "NtCreateFile");
    status_to_error_function to_error = (status_to_error_function)(void*)GetProcAddress(ntdll, "RtlNtStatusToDosError");
    size_t length = wcslen(name);
    if (create_file == nullptr || to_error == nullptr || length == 0 || length > 0x7FFF) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return OS_INVALID_HANDLE;
    }
    UNICODE_STRING text;
    text.Buffer = (PWSTR)name;
    text.Length = text.MaximumLength = (USHORT)(length * sizeof(wchar_t));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, (HANDLE)directory, nullptr);
    IO_STATUS_BLOCK status;
    HANDLE created = nullptr;
    // Made new: whatever stands at the name, a link or a file with another name somewhere else,
    // is never written through.
    NTSTATUS result = create_file(&created, GENERIC_WRITE | SYNCHRONIZE, &attributes, &status, nullptr,
                                  FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ, CREATE_NEW_ONLY,
                                  OPEN_SYNCHRONOUS | OPEN_NON_DIRECTORY | OPEN_REPARSE_POINT, nullptr, 0);
    if (result < 0) {
        SetLastError(to_error(result));
        return OS_INVALID_HANDLE;
    }
    return created;
}

os_handle os_open_file_in_directory_for_update(os_handle directory, const wchar_t* name) {
    HANDLE opened = open_below((HANDLE)directory, name, wcslen(name), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ, OPEN_NON_DIRECTORY);
    if (opened == nullptr) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return OS_INVALID_HANDLE;
    }
    // A link at the name, or a file that has another name too, perhaps outside the directory:
    // what would be written there is not ours to change.
    DWORD attributes = 0;
    uint64_t index = 0;
    FILE_STANDARD_INFO standard;
    if (!ask(opened, &attributes, &index) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        !GetFileInformationByHandleEx(opened, FileStandardInfo, &standard, sizeof standard) ||
        standard.NumberOfLinks != 1) {
        CloseHandle(opened);
        SetLastError(ERROR_ACCESS_DENIED);
        return OS_INVALID_HANDLE;
    }
    return opened;
}
