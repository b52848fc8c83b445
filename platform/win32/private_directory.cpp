// A directory private to the current user, and who owns a directory, win32 side of the seam.
#include <windows.h>
#include <aclapi.h>

#include "platform/os.h"

// The token user's SID copied into `buffer`; null on failure.
static PSID current_user(BYTE* buffer, DWORD size) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    DWORD needed = 0;
    BOOL ok = GetTokenInformation(token, TokenUser, buffer, size, &needed);
    CloseHandle(token);
    return ok ? ((TOKEN_USER*)buffer)->User.Sid : nullptr;
}

enum { TOKEN_USER_BUFFER = 256, ACL_BUFFER = 512 };

bool os_create_private_directory(const wchar_t* path) {
    BYTE user_buffer[TOKEN_USER_BUFFER];
    PSID user = current_user(user_buffer, sizeof user_buffer);
    if (user == nullptr) return false;
    BYTE acl_buffer[ACL_BUFFER];
    PACL acl = (PACL)acl_buffer;
    SECURITY_DESCRIPTOR descriptor;
    // Inherited by files and folders made inside; protected, so that nothing a shared parent
    // grants (to Users, say) reaches in.
    if (!InitializeAcl(acl, sizeof acl_buffer, ACL_REVISION) ||
        !AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, GENERIC_ALL, user) ||
        !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorOwner(&descriptor, user, FALSE) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        return false;
    }
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
    return CreateDirectoryW(path, &attributes) != 0;
}

bool os_owned_by_current_user(const wchar_t* path) {
    BYTE user_buffer[TOKEN_USER_BUFFER];
    PSID user = current_user(user_buffer, sizeof user_buffer);
    if (user == nullptr) return false;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                              &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    bool same = owner != nullptr && EqualSid(owner, user);
    LocalFree(descriptor);
    return same;
}
