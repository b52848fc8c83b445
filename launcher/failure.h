// The one way the launcher reports a failure. Every failure is fatal: these functions write at
// most one line and end the process; only print_system_error returns.
#pragma once

#include <stdint.h>
#include <wchar.h>

// puts(text) to standard output, then exit code 2.
[[noreturn]] void fail_with_message(const char* text);

// "TEXT ([Error CODE] SYSTEM TEXT)" on standard error, the system text without its line end
// and the code as a signed 32-bit number.
void print_system_error(const char* text, uint32_t code);

// print_system_error, then exit code 2.
[[noreturn]] void fail_with_system_error(const char* text, uint32_t code);

// The main module could not be loaded because `missing`, which `importer` imports, is nowhere
// the system looks: "Error, load DLL. ([Error CODE] SYSTEM TEXT)" and on a second line "Error,
// 'MISSING', which 'IMPORTER' imports, is neither in the application's folder nor in the
// system's." on standard error, in one write, then exit code 2.
[[noreturn]] void fail_load_missing_import(uint32_t code, const char* missing, const char* importer);

// "Error, failed to open 'PATH' for writing." on standard error, then exit code 2.
[[noreturn]] void fail_open_for_writing(const wchar_t* path);

// "Error, cached directory 'PATH' is not owned by the current user." on standard error, then
// exit code 2: a cached run does not load files another user could have placed.
[[noreturn]] void fail_foreign_directory(const wchar_t* path);

// "Error, directory spec 'SPEC' names 'DIRECTORY', which is not a folder below 'LOCATION'." on
// standard error, then exit code 2: the launcher removes that directory with everything in it
// at the end, so it never unpacks into the location itself or anything above it.
[[noreturn]] void fail_directory_outside_location(const wchar_t* spec, const wchar_t* directory,
                                                  const wchar_t* location);

// "Error, cached directory 'PATH' can be changed by other users." on standard error, then exit
// code 2: its access list lets another account write, or its volume keeps no access lists.
[[noreturn]] void fail_shared_directory(const wchar_t* path);

// "Error, cached directory 'PATH' is reached through a link." on standard error, then exit
// code 2: the folder that holds it is a junction or symbolic link.
[[noreturn]] void fail_linked_directory(const wchar_t* path);

// "Error, cached directory 'PATH' was not made by this launcher; move it elsewhere or remove it,
// then start the application again." on standard error, then exit code 2: what stands at the
// cached directory's name is not a directory a start made (a folder of the user's, a file, a
// link), and nothing of it is moved or removed.
[[noreturn]] void fail_not_made_here(const wchar_t* path);

// "Error, cached directory 'PATH' holds the application of 'OTHER'; give this one a directory of
// its own." on standard error, then exit code 2: two applications whose specs name the same
// directory (the same name with {CACHE_DIR}\{NAME}, say); the other's files, settings it keeps
// there among them, stay as they are.
[[noreturn]] void fail_other_application(const wchar_t* path, const wchar_t* other);

// "Error, couldn't runtime expand spec 'SPEC'." on standard error, then a silent abort.
[[noreturn]] void fail_expand_spec(const wchar_t* spec);

[[noreturn]] void fail_decode(void);
[[noreturn]] void fail_missing_header(void);
[[noreturn]] void fail_out_of_memory(void);

// "Error, couldn't unpack file to target path." with the calling thread's last error code.
[[noreturn]] void fail_unpack(void);

// A fixed limit was exceeded or a call that cannot fail did: end without a word.
[[noreturn]] void fail_abort(void);
