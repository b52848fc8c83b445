// What the removal through handles costs against a plain walk: a tree of FILES files (folders of
// 100) is made afresh before each removal and removed, in rounds, in turn by
//   engine:  the platform's os_remove_tree_held on a handle held for deletion (each entry opened
//            relative to its folder's handle, checked, deleted through it);
//   walk:    a plain walk by path, FindFirstFileExW, DeleteFileW and RemoveDirectoryW, which
//            checks nothing (the floor);
//   shell:   the shell's file operation with the launcher's flags (what the default run used
//            before).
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

static void remove_by_engine(const wchar_t* root) {
    os_handle held = os_open_directory_held(root, true);
    if (held == OS_INVALID_HANDLE) return;
    os_remove_tree_held(held, nullptr);
    os_close_handle(held);
}

// The floor: by path, no check, no handle kept.
static void remove_by_walk(const wchar_t* folder) {
    wchar_t pattern[PATH_CAPACITY];
    _snwprintf(pattern, PATH_CAPACITY, L"%ls\\*", folder);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(pattern, FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0) continue;
            wchar_t child[PATH_CAPACITY];
            _snwprintf(child, PATH_CAPACITY, L"%ls\\%ls", folder, found.cFileName);
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                remove_by_walk(child);
            } else {
                DeleteFileW(child);
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder);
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
    const char* names[3] = {"engine", "walk", "shell"};
    std::vector<double> times[3];
    printf("| round | engine (s) | walk (s) | shell (s) |\n|---|---|---|---|\n");
    for (int round = 0; round < rounds; ++round) {
        // The order turns with each round, so that each removal follows each other equally often.
        double took[3] = {0, 0, 0};
        for (int turn = 0; turn < 3; ++turn) {
            int which = (round + turn) % 3;
            make_tree(root, files);
            double start = now();
            if (which == 0) {
                remove_by_engine(root);
            } else if (which == 1) {
                remove_by_walk(root);
            } else {
                remove_by_shell(root);
            }
            took[which] = now() - start;
            if (exists(root)) {
                fprintf(stderr, "the tree is still there after the %s removal\n", names[which]);
                return 1;
            }
        }
        for (int which = 0; which < 3; ++which) times[which].push_back(took[which]);
        printf("| %d | %.3f | %.3f | %.3f |\n", round + 1, took[0], took[1], took[2]);
        fflush(stdout);
    }
    double engine = median(times[0]), plain = median(times[1]), shell = median(times[2]);
    printf("| median | %.3f | %.3f | %.3f |\n", engine, plain, shell);
    printf("\n%d files; engine / walk of the medians: %.3f; shell / walk: %.3f\n", files, engine / plain,
           shell / plain);
    return 0;
}
