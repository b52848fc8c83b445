// A directory private to the current user or to administrators, a directory made and held in
// one call, and who may change a directory, win32 side of the seam. advapi32 is loaded at run
// time, by the cached run and by a run as administrator only: any other start imports and loads
// nothing more than it did before.
#include <windows.h>
#include <aclapi.h>

#include "platform/os.h"

typedef BOOL(WINAPI* open_process_token_function)(HANDLE, DWORD, PHANDLE);
typedef BOOL(WINAPI* get_token_information_function)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);
typedef BOOL(WINAPI* initialize_acl_function)(PACL, DWORD, DWORD);
typedef BOOL(WINAPI* add_ace_function)(PACL, DWORD, DWORD, DWORD, PSID);
typedef BOOL(WINAPI* initialize_descriptor_function)(PSECURITY_DESCRIPTOR, DWORD);
typedef BOOL(WINAPI* set_owner_function)(PSECURITY_DESCRIPTOR, PSID, BOOL);
typedef BOOL(WINAPI* set_dacl_function)(PSECURITY_DESCRIPTOR, BOOL, PACL, BOOL);
typedef BOOL(WINAPI* set_control_function)(PSECURITY_DESCRIPTOR, SECURITY_DESCRIPTOR_CONTROL,
                                           SECURITY_DESCRIPTOR_CONTROL);
typedef BOOL(WINAPI* equal_sid_function)(PSID, PSID);

// The address of `name` in advapi32.dll from the system directory, or null. Only the main
// thread asks.
static void* advapi32_function(const char* name) {
    static HMODULE advapi32;
    if (advapi32 == nullptr) advapi32 = LoadLibraryExW(L"advapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return advapi32 != nullptr ? (void*)GetProcAddress(advapi32, name) : nullptr;
}

#define ADVAPI32(type, name) ((type)advapi32_function(name))

// The token user's SID copied into `buffer`; null on failure.
static PSID current_user(BYTE* buffer, DWORD size) {
    open_process_token_function open_token = ADVAPI32(open_process_token_function, "OpenProcessToken");
    get_token_information_function get_information =
        ADVAPI32(get_token_information_function, "GetTokenInformation");
    if (open_token == nullptr || get_information == nullptr) return nullptr;
    HANDLE token = nullptr;
    if (!open_token(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    DWORD needed = 0;
    BOOL ok = get_information(token, TokenUser, buffer, size, &needed);
    CloseHandle(token);
    return ok ? ((TOKEN_USER*)buffer)->User.Sid : nullptr;
}

enum { TOKEN_USER_BUFFER = 256, ACL_BUFFER = 512 };


// Fills `descriptor` with `owner` as owner and an access list in `acl_buffer` of one entry
// granting `owner` everything: inherited by files and folders made inside, and protected, so
// that nothing a shared parent grants (to Users, or to the user who owns it) reaches in.
static bool describe_only_for(SECURITY_DESCRIPTOR* descriptor, BYTE (&acl_buffer)[ACL_BUFFER], PSID owner) {
    initialize_acl_function initialize_acl = ADVAPI32(initialize_acl_function, "InitializeAcl");
    add_ace_function add_ace = ADVAPI32(add_ace_function, "AddAccessAllowedAceEx");
    initialize_descriptor_function initialize_descriptor =
        ADVAPI32(initialize_descriptor_function, "InitializeSecurityDescriptor");
    set_owner_function set_owner = ADVAPI32(set_owner_function, "SetSecurityDescriptorOwner");
    set_dacl_function set_dacl = ADVAPI32(set_dacl_function, "SetSecurityDescriptorDacl");
    set_control_function set_control = ADVAPI32(set_control_function, "SetSecurityDescriptorControl");
    if (owner == nullptr || initialize_acl == nullptr || add_ace == nullptr || initialize_descriptor == nullptr ||
        set_owner == nullptr || set_dacl == nullptr || set_control == nullptr) {
        if (GetLastError() == 0) SetLastError(ERROR_PROC_NOT_FOUND);
        return false;
    }
    PACL acl = (PACL)acl_buffer;
    return initialize_acl(acl, sizeof acl_buffer, ACL_REVISION) &&
           add_ace(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, GENERIC_ALL, owner) &&
           initialize_descriptor(descriptor, SECURITY_DESCRIPTOR_REVISION) && set_owner(descriptor, owner, FALSE) &&
           set_dacl(descriptor, TRUE, acl, FALSE) && set_control(descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
}

bool os_create_private_directory(const wchar_t* path) {
    BYTE user_buffer[TOKEN_USER_BUFFER];
    BYTE acl_buffer[ACL_BUFFER];
    SECURITY_DESCRIPTOR descriptor;
    if (!describe_only_for(&descriptor, acl_buffer, current_user(user_buffer, sizeof user_buffer))) return false;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
    return CreateDirectoryW(path, &attributes) != 0;
}

typedef BOOL(WINAPI* create_well_known_function)(WELL_KNOWN_SID_TYPE, PSID, PSID, DWORD*);

struct nt_path {
    USHORT length;
    USHORT capacity;
    PWSTR units;
};
struct nt_object {
    ULONG size;
    HANDLE root;
    nt_path* name;
    ULONG attributes;
    PVOID descriptor;
    PVOID quality_of_service;
};
struct nt_status_block {
    LONG_PTR status;
    ULONG_PTR information;
};
typedef LONG(NTAPI* nt_create_file_function)(PHANDLE, ACCESS_MASK, nt_object*, nt_status_block*, PLARGE_INTEGER,
                                             ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
typedef BOOLEAN(NTAPI* dos_path_to_nt_function)(PCWSTR, nt_path*, PWSTR*, PVOID);
typedef ULONG(NTAPI* status_to_error_function)(LONG);
typedef VOID(NTAPI* free_path_function)(nt_path*);

enum : ULONG {
    NT_CASE_INSENSITIVE = 0x40,     // OBJ_CASE_INSENSITIVE
    NT_CREATE_ONLY = 2,             // FILE_CREATE: fails when the name exists
    NT_DIRECTORY = 0x1,             // FILE_DIRECTORY_FILE
    NT_SYNCHRONOUS = 0x20,          // FILE_SYNCHRONOUS_IO_NONALERT
    NT_OPEN_REPARSE = 0x00200000,   // FILE_OPEN_REPARSE_POINT
};

// ntdll's call that creates a file and opens it at once is the only one that gives a handle to
// the directory it made: CreateDirectoryW makes it and lets go, and a path opened afterwards may
// name another. The path is turned into the system's own form as CreateDirectoryW would. With
// no `descriptor` the directory gets what its parent passes on, as CreateDirectoryW's does.
static os_handle create_directory_held(const wchar_t* path, SECURITY_DESCRIPTOR* descriptor) {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    nt_create_file_function create_file = (nt_create_file_function)(void*)GetProcAddress(ntdll, "NtCreateFile");
    dos_path_to_nt_function to_nt = (dos_path_to_nt_function)(void*)GetProcAddress(ntdll, "RtlDosPathNameToNtPathName_U");
    status_to_error_function to_error = (status_to_error_function)(void*)GetProcAddress(ntdll, "RtlNtStatusToDosError");
    free_path_function free_path = (free_path_function)(void*)GetProcAddress(ntdll, "RtlFreeUnicodeString");
    if (create_file == nullptr || to_nt == nullptr || to_error == nullptr || free_path == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return OS_INVALID_HANDLE;
    }
    nt_path name;
    if (!to_nt(path, &name, nullptr, nullptr)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return OS_INVALID_HANDLE;
    }
    nt_object object = {sizeof object, nullptr, &name, NT_CASE_INSENSITIVE, descriptor, nullptr};
    nt_status_block status;
    HANDLE held = nullptr;
    // As os_open_directory_held holds plainly: listing and attributes, shared for reading and
    // writing but not for deletion, so that nobody can rename or remove it while it is held and
    // every open that does not ask to delete it succeeds.
    LONG result = create_file(&held, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE,
                              &object, &status, nullptr, FILE_ATTRIBUTE_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              NT_CREATE_ONLY, NT_DIRECTORY | NT_SYNCHRONOUS | NT_OPEN_REPARSE, nullptr, 0);
    free_path(&name);
    if (result < 0) {
        SetLastError(to_error(result));
        return OS_INVALID_HANDLE;
    }
    return held;
}

os_handle os_create_administrators_directory_held(const wchar_t* path) {
    BYTE sid_buffer[SECURITY_MAX_SID_SIZE];
    DWORD sid_size = sizeof sid_buffer;
    create_well_known_function create_sid = ADVAPI32(create_well_known_function, "CreateWellKnownSid");
    BYTE acl_buffer[ACL_BUFFER];
    SECURITY_DESCRIPTOR descriptor;
    if (create_sid == nullptr || !create_sid(WinBuiltinAdministratorsSid, nullptr, sid_buffer, &sid_size) ||
        !describe_only_for(&descriptor, acl_buffer, (PSID)sid_buffer)) {
        if (GetLastError() == 0) SetLastError(ERROR_PROC_NOT_FOUND);
        return OS_INVALID_HANDLE;
    }
    return create_directory_held(path, &descriptor);
}

os_handle os_create_directory_held(const wchar_t* path) { return create_directory_held(path, nullptr); }

// Rights that change a directory or what it holds: writing or adding files and folders,
// deleting, changing attributes, the access list or the owner.
static const DWORD write_rights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                  FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                  GENERIC_ALL;

typedef BOOL(WINAPI* well_known_function)(PSID, WELL_KNOWN_SID_TYPE);
typedef BOOL(WINAPI* get_ace_function)(PACL, DWORD, LPVOID*);
typedef DWORD(WINAPI* get_security_function)(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*,
                                             PACL*, PSECURITY_DESCRIPTOR*);

// The current user, SYSTEM and the Administrators group: the accounts that may own and change a
// cache of this user's (the last two can change every file of the machine anyway).
static bool is_trusted(PSID sid, PSID user, equal_sid_function equal_sid, well_known_function well_known) {
    return equal_sid(sid, user) || well_known(sid, WinLocalSystemSid) || well_known(sid, WinBuiltinAdministratorsSid);
}

// Whether an entry of the access list lets an untrusted account write: an allowing entry of an
// unknown shape counts as one.
static bool grants_others_write(ACE_HEADER* header, PSID user, equal_sid_function equal_sid,
                                well_known_function well_known) {
    switch (header->AceType) {
    case ACCESS_ALLOWED_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
        ACCESS_ALLOWED_ACE* ace = (ACCESS_ALLOWED_ACE*)header;
        if ((ace->Mask & write_rights) == 0) return false;
        return !is_trusted((PSID)&ace->SidStart, user, equal_sid, well_known);
    }
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_COMPOUND_ACE_TYPE:
        return true;
    default:  // denying and auditing entries grant nothing
        return false;
    }
}

int os_directory_privacy(os_handle directory) {
    DWORD flags = 0;
    if (GetVolumeInformationByHandleW(directory, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
        (flags & FILE_PERSISTENT_ACLS) == 0) {
        return OS_NO_ACCESS_LISTS;
    }
    BYTE user_buffer[TOKEN_USER_BUFFER];
    PSID user = current_user(user_buffer, sizeof user_buffer);
    get_security_function get_security = ADVAPI32(get_security_function, "GetSecurityInfo");
    equal_sid_function equal_sid = ADVAPI32(equal_sid_function, "EqualSid");
    well_known_function well_known = ADVAPI32(well_known_function, "IsWellKnownSid");
    get_ace_function get_ace = ADVAPI32(get_ace_function, "GetAce");
    if (user == nullptr || get_security == nullptr || equal_sid == nullptr || well_known == nullptr ||
        get_ace == nullptr) {
        return OS_NOT_OURS;
    }
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (get_security(directory, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                     nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return OS_NOT_OURS;
    }
    int privacy = OS_PRIVATE;
    if (owner == nullptr || !is_trusted(owner, user, equal_sid, well_known)) {
        privacy = OS_NOT_OURS;
    } else if (dacl == nullptr) {
        // No access list at all grants everyone everything.
        privacy = OS_WRITABLE_BY_OTHERS;
    } else {
        for (DWORD i = 0; i < dacl->AceCount && privacy == OS_PRIVATE; ++i) {
            void* ace = nullptr;
            if (!get_ace(dacl, i, &ace) || grants_others_write((ACE_HEADER*)ace, user, equal_sid, well_known)) {
                privacy = OS_WRITABLE_BY_OTHERS;
            }
        }
    }
    LocalFree(descriptor);
    return privacy;
}
