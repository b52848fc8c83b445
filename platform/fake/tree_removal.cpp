// The removal of a held directory tree and reading a file inside a held directory, fake side of
// the seam, over FakeOs::files. Links are entries of their own there (what they lead to is not
// modelled): they go like files.
#include "platform/fake/fake_os.h"
#include "platform/os.h"

static bool at_or_below(const std::wstring& path, const std::wstring& root) {
    return path == root || path.compare(0, root.size() + 1, root + L"\\") == 0;
}

bool os_remove_tree_held(os_handle directory, const wchar_t* last) {
    std::wstring root = fake_path_of_handle(directory);
    fake_os().removed_trees.push_back(root);
    if (fake_os().during_tree_removal) {
        std::function<void()> other_thread = fake_os().during_tree_removal;
        fake_os().during_tree_removal = nullptr;
        other_thread();
    }
    if (fake_os_call("RemoveTree", narrow(root))) return false;
    // The removal is cut short where a test says so: everything goes but the last file.
    if (fake_os().tree_removal_cut_short && last != nullptr) {
        std::wstring kept_last = root + L"\\" + last;
        auto& all = fake_os().files;
        for (auto entry = all.begin(); entry != all.end();) {
            bool below = entry->first.compare(0, root.size() + 1, root + L"\\") == 0;
            entry = below && entry->first != kept_last ? all.erase(entry) : std::next(entry);
        }
        return false;
    }
    if (root.empty() || fake_os().files.count(root) == 0) return true;
    // Everything below the root goes, except files another process holds open, directories held
    // open by anyone but this removal, and the folders above either.
    std::set<std::wstring> kept;
    std::vector<std::wstring> in_use(fake_os().locked_files.begin(), fake_os().locked_files.end());
    for (size_t i = 0; i < fake_os().held.size(); ++i) {
        const FakeHeld& held = fake_os().held[i];
        if (held.open && (os_handle)(0x60000 + (intptr_t)i) != directory) in_use.push_back(held.path);
    }
    for (const std::wstring& used : in_use) {
        if (!at_or_below(used, root)) continue;
        for (std::wstring path = used; path.size() >= root.size(); path = path.substr(0, path.rfind(L'\\'))) {
            kept.insert(path);
        }
    }
    auto& files = fake_os().files;
    for (auto entry = files.begin(); entry != files.end();) {
        if (at_or_below(entry->first, root) && kept.count(entry->first) == 0) {
            entry = files.erase(entry);
        } else {
            ++entry;
        }
    }
    return kept.empty();
}

os_handle os_open_file_in_directory(os_handle directory, const wchar_t* name) {
    std::wstring path = fake_path_of_handle(directory) + L"\\" + name;
    auto found = fake_os().files.find(path);
    // A link at the name is not the file written there.
    if (found != fake_os().files.end() && found->second.is_link) {
        fake_os_call("NtOpenFile(read)", narrow(path));
        fake_os().last_error = 2;
        return OS_INVALID_HANDLE;
    }
    return fake_open_existing_file("NtOpenFile(read)", path.c_str());
}

void os_remove_empty_directory(const wchar_t* path) {
    std::wstring name = path;
    if (fake_os_call("RemoveDirectoryW", narrow(name))) return;
    for (const auto& entry : fake_os().files) {
        if (entry.first.compare(0, name.size() + 1, name + L"\\") == 0) return;
    }
    fake_os().files.erase(name);
}
