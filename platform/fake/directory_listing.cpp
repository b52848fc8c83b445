// Listing a directory, fake side of the seam, over FakeOs::files. Names match a pattern's * and
// ? without regard to case, as on Windows; there are no short names.
#include <wctype.h>

#include <algorithm>

#include "platform/fake/fake_os.h"
#include "platform/os.h"

// Windows system error numbers: missing file, missing path, refused access, and end of listing.
static const uint32_t error_file_not_found = 2;
static const uint32_t error_path_not_found = 3;
static const uint32_t error_access_denied = 5;
static const uint32_t error_no_more_files = 18;
// Search handles are this base plus the search's sequence number.
static const intptr_t first_search_handle = 0x10000;

static bool matches(const wchar_t* mask, const wchar_t* name) {
    if (*mask == 0) return *name == 0;
    // A * first tries to match nothing, then swallows one name character and tries again. The
    // other characters compare after towupper, so "*.TXT" matches "a.txt".
    if (*mask == L'*') return matches(mask + 1, name) || (*name != 0 && matches(mask, name + 1));
    if (*name == 0) return false;
    if (*mask != L'?' && towupper((wint_t)*mask) != towupper((wint_t)*name)) return false;
    return matches(mask + 1, name + 1);
}

static void fill(const std::wstring& directory, const std::wstring& name, os_found_file* found) {
    // The name is cut to capacity - 1 so the terminator always fits.
    std::wstring copy = name.substr(0, OS_FOUND_NAME_CAPACITY - 1);
    std::copy(copy.begin(), copy.end(), found->name);
    found->name[copy.size()] = 0;
    auto file = fake_os().files.find(directory + L"\\" + name);
    // Dot entries and names missing from files report as directories with size 0. A missing entry
    // also reports write_time 0.
    bool is_directory = name == L"." || name == L".." || file == fake_os().files.end() || file->second.is_directory;
    found->attributes = (is_directory ? OS_FILE_ATTRIBUTE_DIRECTORY : 0x80u) |  // NORMAL
                        (file != fake_os().files.end() && file->second.is_link ? OS_FILE_ATTRIBUTE_REPARSE_POINT : 0u);
    found->size = is_directory || file == fake_os().files.end() ? 0 : file->second.content.size();
    found->write_time = file == fake_os().files.end() ? 0 : file->second.write_time;
}

os_handle os_find_first_file(const wchar_t* pattern, os_found_file* found) {
    if (fake_os_call("FindFirstFileExW", narrow(pattern))) {
        fake_os().last_error = fake_failure_error("FindFirstFileExW", error_access_denied);
        return OS_INVALID_HANDLE;
    }
    std::wstring text = pattern;
    size_t cut = text.rfind(L'\\');
    // A pattern without a backslash has no directory part and reports path not found.
    if (cut == std::wstring::npos) {
        fake_os().last_error = error_path_not_found;
        return OS_INVALID_HANDLE;
    }
    std::wstring directory = text.substr(0, cut), mask = text.substr(cut + 1);
    // A bare drive such as C: has no entry yet exists, and it lists no dot entries.
    bool is_drive = directory.size() == 2 && directory[1] == L':';
    auto folder = fake_os().files.find(directory);
    if (!is_drive && (folder == fake_os().files.end() || !folder->second.is_directory)) {
        fake_os().last_error = error_path_not_found;
        return OS_INVALID_HANDLE;
    }
    std::vector<std::wstring> names;
    if (!is_drive) {
        for (const wchar_t* dots : {L".", L".."}) {
            if (matches(mask.c_str(), dots)) names.push_back(dots);
        }
    }
    const std::wstring prefix = directory + L"\\";
    // The map keeps keys with this prefix together after lower_bound, so the scan stops at the
    // first key outside it. Names that contain a further backslash lie deeper and are skipped.
    for (auto it = fake_os().files.lower_bound(prefix); it != fake_os().files.end(); ++it) {
        if (it->first.compare(0, prefix.size(), prefix) != 0) break;
        std::wstring name = it->first.substr(prefix.size());
        if (name.find(L'\\') == std::wstring::npos && matches(mask.c_str(), name.c_str())) names.push_back(name);
    }
    // No match stores no search and reports file not found.
    if (names.empty()) {
        fake_os().last_error = error_file_not_found;
        return OS_INVALID_HANDLE;
    }
    fill(directory, names[0], found);
    names.erase(names.begin());
    // The stored list starts with the directory, so fill can resolve each later name. The list is
    // ".", "..", then the children in map order, without the name already reported.
    names.insert(names.begin(), directory);  // the folder first, the names still to report after it
    size_t id = fake_os().searches_started++;
    fake_os().searches[id] = names;
    return (os_handle)(first_search_handle + (intptr_t)id);
}

bool os_find_next_file(os_handle search, os_found_file* found) {
    if (fake_os_call("FindNextFileW", handle_text(search))) {
        fake_os().last_error = fake_failure_error("FindNextFileW", error_access_denied);
        return false;
    }
    std::vector<std::wstring>& names = fake_os().searches.at((size_t)((intptr_t)search - first_search_handle));
    // Only the directory is left, so the listing is over. at() throws on a handle that is not an
    // open search.
    if (names.size() <= 1) {
        fake_os().last_error = error_no_more_files;
        return false;
    }
    fill(names[0], names[1], found);
    names.erase(names.begin() + 1);
    return true;
}

void os_find_close(os_handle search) {
    fake_os_call("FindClose", handle_text(search));
    // Erasing an unknown search does nothing.
    fake_os().searches.erase((size_t)((intptr_t)search - first_search_handle));
}
