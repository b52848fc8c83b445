// Reading a cached directory's stamp, asking for file sizes and moving a directory into place,
// fake side of the seam, over FakeOs::files.
#include <algorithm>

#include "platform/fake/fake_os.h"
#include "platform/os.h"

static const uint32_t error_file_not_found = 2;
static const uint32_t error_access_denied = 5;

os_handle os_open_file_for_reading(const wchar_t* path) {
    if (fake_os_call("CreateFileW(read)", narrow(path))) {
        fake_os().last_error = fake_failure_error("CreateFileW(read)", error_access_denied);
        return OS_INVALID_HANDLE;
    }
    auto found = fake_os().files.find(path);
    if (found == fake_os().files.end() || found->second.is_directory) {
        fake_os().last_error = found == fake_os().files.end() ? error_file_not_found : error_access_denied;
        return OS_INVALID_HANDLE;
    }
    fake_os().open_files.push_back(path);
    fake_os().read_positions[fake_os().open_files.size()] = 0;
    return (os_handle)(intptr_t)fake_os().open_files.size();
}

static const std::string& content_of(os_handle file) {
    return fake_os().files[fake_os().open_files.at((size_t)(intptr_t)file - 1)].content;
}

bool os_get_open_file_size(os_handle file, uint64_t* size) {
    if (fake_os_call("GetFileSizeEx", handle_text(file))) return false;
    *size = content_of(file).size();
    return true;
}

bool os_read_file(os_handle file, void* bytes, uint32_t size, uint32_t* read) {
    if (fake_os_call("ReadFile", std::to_string(size))) {
        *read = 0;
        return false;
    }
    const std::string& content = content_of(file);
    size_t& position = fake_os().read_positions[(size_t)(intptr_t)file];
    size_t count = std::min<size_t>(size, content.size() - std::min(position, content.size()));
    content.copy((char*)bytes, count, position);
    position += count;
    *read = (uint32_t)count;
    return true;
}

bool os_get_file_size_and_attributes(const wchar_t* path, uint64_t* size, uint32_t* attributes) {
    if (fake_os_call("GetFileAttributesExW", narrow(path))) return false;
    auto found = fake_os().files.find(path);
    if (found == fake_os().files.end()) return false;
    *size = found->second.is_directory ? 0 : found->second.content.size();
    *attributes = found->second.is_directory ? OS_FILE_ATTRIBUTE_DIRECTORY : 0x80u;  // NORMAL
    return true;
}

bool os_move_directory(const wchar_t* from, const wchar_t* to) {
    if (fake_os().during_move_directory) {
        // Once: what another process does just before this rename.
        std::function<void()> hook = fake_os().during_move_directory;
        fake_os().during_move_directory = nullptr;
        hook();
    }
    if (fake_os_call("MoveFileExW", narrow(from) + " | " + narrow(to))) {
        fake_os().last_error = fake_failure_error("MoveFileExW", error_access_denied);
        return false;
    }
    std::wstring source = from, target = to;
    auto& files = fake_os().files;
    if (files.count(target) != 0) {
        fake_os().last_error = OS_ERROR_ALREADY_EXISTS;
        return false;
    }
    // Windows refuses to rename a directory while a file in it is open.
    for (const std::wstring& locked : fake_os().locked_files) {
        if (locked.compare(0, source.size() + 1, source + L"\\") == 0) {
            fake_os().last_error = error_access_denied;
            return false;
        }
    }
    auto found = files.find(source);
    if (found == files.end() || !found->second.is_directory) {
        fake_os().last_error = error_file_not_found;
        return false;
    }
    std::map<std::wstring, FakeFile> moved;
    for (auto it = files.begin(); it != files.end();) {
        const std::wstring& name = it->first;
        bool inside = name.compare(0, source.size(), source) == 0 &&
                      (name.size() == source.size() || name[source.size()] == L'\\');
        if (inside) {
            moved[target + name.substr(source.size())] = it->second;
            it = files.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& entry : moved) files[entry.first] = entry.second;
    return true;
}
