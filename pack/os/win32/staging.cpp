// The seam's staging side on Windows: a private folder for the copies other programs change,
// removed when the packer ends through an error, Ctrl+C, Ctrl+Break or a closed console, and
// the copies themselves. A process ended outright (TerminateProcess) leaves the folder: the
// system runs nothing of it then; the programs it started end with it all the same (their
// job objects close with it).
#include "pack/os/os.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <mutex>
#include <set>
#include <vector>

#include "pack/os/win32/program_jobs.h"
#include "pack/os/win32/wide_paths.h"

namespace pack::os {

namespace {

std::mutex g_jobs_lock;
std::set<HANDLE> g_jobs;

std::mutex g_staging_lock;
std::wstring g_staging;  // its "\\?\" path while it exists

// Removes the folder PATH ("\\?\" form) and everything below it. A reparse point (symbolic
// link, junction) is removed as itself and never entered.
void remove_tree(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring below = path + L"\\" + name;
            DWORD attributes = found.dwFileAttributes;
            if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(below.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
            if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                DeleteFileW(below.c_str());
            } else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                RemoveDirectoryW(below.c_str());
            } else {
                remove_tree(below);
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
}

void remove_staging_now() {
    std::lock_guard<std::mutex> guard(g_staging_lock);
    if (g_staging.empty()) return;
    remove_tree(g_staging);
    g_staging.clear();
}

// Runs on a thread of its own at Ctrl+C, Ctrl+Break or a console close; FALSE passes the event
// on, to the end of the process.
BOOL WINAPI remove_staging_on_interrupt(DWORD) {
    terminate_program_jobs();
    remove_staging_now();
    return FALSE;
}

// A security descriptor that grants this user alone full access, passed on to every file and
// folder below and nothing inherited from the folder above ("P"): no other account can put a
// library among the copies before they are signed and packed. Freed with LocalFree.
PSECURITY_DESCRIPTOR private_descriptor() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    std::vector<BYTE> buffer(512);
    DWORD size = 0;
    BOOL ok = GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size);
    CloseHandle(token);
    if (!ok) return nullptr;
    wchar_t* sid = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) return nullptr;
    std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")";
    LocalFree(sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        return nullptr;
    }
    return descriptor;
}

std::string random_name() {
    static LONG counter = 0;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    uint64_t x = static_cast<uint64_t>(now.QuadPart) ^ (uint64_t{GetCurrentProcessId()} << 32) ^
                 (static_cast<uint64_t>(InterlockedIncrement(&counter)) * 0x9e3779b97f4a7c15u);
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
    x ^= x >> 31;
    static const char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name;
    for (int i = 0; i < 6; ++i, x /= 36) name += alphabet[x % 36];
    return name;
}

}  // namespace

void register_program_job(HANDLE job) {
    std::lock_guard<std::mutex> guard(g_jobs_lock);
    g_jobs.insert(job);
}

void unregister_program_job(HANDLE job) {
    std::lock_guard<std::mutex> guard(g_jobs_lock);
    g_jobs.erase(job);
}

void terminate_program_jobs() {
    std::lock_guard<std::mutex> guard(g_jobs_lock);
    for (HANDLE job : g_jobs) TerminateJobObject(job, 1);
}

int create_staging_folder(const std::string& prefix, std::string* path) {
    if (!g_staging.empty()) return ERROR_BUSY;
    PSECURITY_DESCRIPTOR descriptor = private_descriptor();
    if (!descriptor) return static_cast<int>(GetLastError());
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
    int e = ERROR_ALREADY_EXISTS;
    std::wstring api;
    for (int attempt = 0; attempt < 100 && e == ERROR_ALREADY_EXISTS; ++attempt) {
        *path = prefix + random_name();
        if ((e = api_path(*path, &api)) != 0) break;
        // CreateDirectoryW makes a new folder or fails: an existing one is never adopted.
        e = CreateDirectoryW(api.c_str(), &attributes) ? 0 : static_cast<int>(GetLastError());
    }
    LocalFree(descriptor);
    if (e != 0) return e;
    {
        std::lock_guard<std::mutex> guard(g_staging_lock);
        g_staging = api;
    }
    static bool installed = false;
    if (!installed) installed = SetConsoleCtrlHandler(remove_staging_on_interrupt, TRUE) != 0;
    return 0;
}

void remove_staging_folder() { remove_staging_now(); }

int create_private_folder(const std::string& path) {
    std::wstring api;
    if (int e = api_path(path, &api)) return e;
    // The staging folder's access list passes on to it.
    return CreateDirectoryW(api.c_str(), nullptr) ? 0 : static_cast<int>(GetLastError());
}

int copy_file(const std::string& from, const std::string& to) {
    ScopedFile in;
    if (int e = open_for_reading(from, in.out())) return e;
    std::wstring api;
    if (int e = api_path(to, &api)) return e;
    // CREATE_NEW: never an existing file, nor what a link there leads to.
    HANDLE out = CreateFileW(api.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
    std::vector<char> buffer(1 << 20);
    int result = 0;
    for (uint64_t at = 0;;) {
        size_t got = 0;
        if ((result = read_at(in.get(), at, buffer.data(), buffer.size(), &got)) != 0 || got == 0) break;
        if ((result = write_all(reinterpret_cast<FileHandle>(out), buffer.data(), got)) != 0) break;
        at += got;
    }
    if (!CloseHandle(out) && result == 0) result = static_cast<int>(GetLastError());
    return result;
}

int publish_file(const std::string& path, const std::string& to) {
    std::wstring from_api, to_api;
    if (int e = api_path(path, &from_api)) return e;
    if (int e = api_path(to, &to_api)) return e;
    // The copy carries the staging folder's private access list; moved out, it takes what the
    // output's folder passes on, as any new file there would.
    HANDLE file = CreateFileW(from_api.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
    int result = FlushFileBuffers(file) ? 0 : static_cast<int>(GetLastError());
    CloseHandle(file);
    if (result != 0) return result;
    if (!MoveFileExW(from_api.c_str(), to_api.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return static_cast<int>(GetLastError());
    }
    // A moved file keeps the entries it inherited from the staging folder. An empty access
    // list, unprotected, makes it take again what its new folder passes on (a null list,
    // instead, would grant everybody everything).
    ACL empty;
    if (InitializeAcl(&empty, sizeof empty, ACL_REVISION)) {
        SetNamedSecurityInfoW(const_cast<wchar_t*>(to_api.c_str()), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &empty, nullptr);
    }
    return 0;
}

}  // namespace pack::os
