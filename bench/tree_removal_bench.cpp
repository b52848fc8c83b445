// What the look for links costs the removal of a tree: a tree of FILES files (folders of 100)
// is made afresh before each removal and removed, in rounds, alternately by
//   shell:    the shell's file operation alone, with the launcher's flags (the removal before
//             links were taken out first);
//   platform: the platform's os_remove_directory_tree (the listing walk, then the same shell
//             operation);
// and, in the same rounds, the listing walk alone over a fresh tree (what the platform's call
// adds when the tree holds no link; the tree is then removed untimed).
//
//   tree_removal_bench DIRECTORY [--files N] [--rounds N]
//
// DIRECTORY must be absolute and not exist yet. Prints a Markdown table, one row per round and
// the medians; times in seconds.
#include <windows.h>
#include <shellapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include <algorithm>
#include <vector>

#include "paths/bounded_text.h"
#include "platform/os.h"

static double now(void) {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return (double)counter.QuadPart / (double)frequency.QuadPart;
}

static void make_tree(const wchar_t* root, int files) {
    CreateDirectoryW(root, nullptr);
    wchar_t path[PATH_CAPACITY];
    for (int i = 0; i < files; ++i) {
        if (i % 100 == 0) {
            _snwprintf(path, PATH_CAPACITY, L"%ls\\folder%03d", root, i / 100);
            CreateDirectoryW(path, nullptr);
        }
        _snwprintf(path, PATH_CAPACITY, L"%ls\\folder%03d\\file%05d.bin", root, i / 100, i);
        HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, path, 64, &written, nullptr);
        CloseHandle(file);
    }
}

static void removal_list_of(const wchar_t* root, wchar_t* list) {
    size_t length = wcslen(root);
    wmemcpy(list, root, length);
    list[length] = 0;
    list[length + 1] = 0;
}

static void remove_by_shell(const wchar_t* root) {
    static wchar_t list[PATH_CAPACITY + 1];
    removal_list_of(root, list);
    SHFILEOPSTRUCTW operation = {};
    operation.wFunc = FO_DELETE;
    operation.pFrom = list;
    operation.pTo = L"";
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    operation.lpszProgressTitle = L"";
    SHFileOperationW(&operation);
}

static void remove_by_platform(const wchar_t* root) {
    static wchar_t list[PATH_CAPACITY + 1];
    removal_list_of(root, list);
    os_remove_directory_tree(list);
}

// The listing calls of the platform's walk, over a tree without links: every folder listed with
// FindFirstFileExW (basic information, large fetch), nothing removed.
static int walk(const wchar_t* folder) {
    wchar_t pattern[PATH_CAPACITY];
    _snwprintf(pattern, PATH_CAPACITY, L"%ls\\*", folder);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(pattern, FindExInfoBasic, &found, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) return 0;
    int count = 0;
    do {
        if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0) continue;
        ++count;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
            (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            wchar_t child[PATH_CAPACITY];
            _snwprintf(child, PATH_CAPACITY, L"%ls\\%ls", folder, found.cFileName);
            count += walk(child);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return count;
}

static bool exists(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

static double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        fwprintf(stderr, L"usage: tree_removal_bench DIRECTORY [--files N] [--rounds N]\n");
        return 2;
    }
    const wchar_t* root = argv[1];
    int files = 3000;
    int rounds = 5;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (wcscmp(argv[i], L"--files") == 0) files = _wtoi(argv[i + 1]);
        if (wcscmp(argv[i], L"--rounds") == 0) rounds = _wtoi(argv[i + 1]);
    }
    if (exists(root)) {
        fwprintf(stderr, L"%ls exists already\n", root);
        return 2;
    }
    std::vector<double> shell, platform, walks;
    printf("| round | order | shell (s) | platform (s) | walk alone (s) | entries walked |\n");
    printf("|---|---|---|---|---|---|\n");
    for (int round = 0; round < rounds; ++round) {
        // Which removal goes first alternates, so that each follows the other equally often.
        double times[2] = {0, 0};
        for (int turn = 0; turn < 2; ++turn) {
            int which = (round + turn) % 2;
            make_tree(root, files);
            double start = now();
            if (which == 0) remove_by_shell(root); else remove_by_platform(root);
            times[which] = now() - start;
            if (exists(root)) {
                fwprintf(stderr, L"the tree is still there after removal %d\n", which);
                return 1;
            }
        }
        make_tree(root, files);
        double start = now();
        int entries = walk(root);
        double walked = now() - start;
        remove_by_shell(root);
        shell.push_back(times[0]);
        platform.push_back(times[1]);
        walks.push_back(walked);
        printf("| %d | %s | %.3f | %.3f | %.4f | %d |\n", round + 1, round % 2 == 0 ? "shell first" : "platform first",
               times[0], times[1], walked, entries);
        fflush(stdout);
    }
    printf("| median | | %.3f | %.3f | %.4f | |\n", median(shell), median(platform), median(walks));
    printf("\n%d files; platform / shell of the medians: %.3f; walk alone / shell: %.4f\n", files,
           median(platform) / median(shell), median(walks) / median(shell));
    return 0;
}
