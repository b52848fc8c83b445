// The stamp of a cached extraction directory: the last file written into it, saying which
// payload the directory holds and listing every entry with its size. A directory is complete
// when its stamp names this executable's payload and every listed file is there with its
// size; checking that reads the stamp and asks for each file's metadata, never its content.
#pragma once

#include <stdint.h>
#include <wchar.h>

#include "platform/os.h"

// The stamp's file name, CACHE_STAMP_NAME, at the top of the directory. The packer refuses an
// application file of this name, so no entry can overwrite it.
#include "cache/cache_stamp_name.h"

// Starts the stamp of a new extraction for the payload `payload_id`, unpacked by the launcher
// at `identity` (its module path as the system reports it): which application a version in a
// shared cache folder belongs to, so that pruning takes only its own application's versions.
void stamp_begin(const wchar_t* payload_id, const wchar_t* identity);

// Lists one written entry. Memory that cannot be had ends the run with
// "Error, couldn't allocate memory.".
void stamp_add_entry(const wchar_t* name, uint64_t size);

// Writes the stamp over the mark of making in the directory open on `directory`, whose path is
// `directory_path`, then releases it. Failures end the run as the writing of an entry does:
// "Error, failed to open '%ls' for writing." or "Error, couldn't unpack file to target path.".
void stamp_write(os_handle directory, const wchar_t* directory_path);

// Room for the name of a stamp's first entry: as much as an entry name may take.
enum { STAMP_FIRST_ENTRY_CAPACITY = 1024 };

// True when `directory` holds a stamp for `payload_id` and every file it lists, with its
// size, and at least one entry. Anything unreadable, missing or different makes it false, as
// does a stamp of an earlier launcher; nothing is reported.
bool stamp_says_complete(const wchar_t* directory, const wchar_t* payload_id);

// The name of the first entry of the stamp that stamp_says_complete last found complete (the
// entries are listed in stream order, so this is the main module), or "" after a false answer.
// A later start learns the main module's name from it without setting up a decoder.
const wchar_t* stamp_first_entry(void);

// Whether the files of the stamp that stamp_says_complete last found complete must be compared
// with the payload before they are used: they were written in an earlier run of the system
// (it has started again since, perhaps after a power loss that kept their sizes and lost their
// content) and nobody has found them on the disk since. Asks the system's clocks only.
bool stamp_needs_content_check(void);

// Records in the stamp of the directory open on `directory` that its files were found on the
// disk as the payload has them: no later start compares them again. Failures go unnoticed (the
// next start compares them once more). Each of the stamp's rewrites goes through the held
// directory, and leaves a stamp that is a link or has a second name alone.
void stamp_mark_on_disk(os_handle directory);

// Makes the stamp of the directory open on `directory` name no payload, so that every start
// takes the directory for an incomplete one, to be replaced: its files differ from the payload.
// False when it cannot.
bool stamp_spoil(os_handle directory);

// Writes, in the stamp's place in the new directory open on `directory` (at `directory_path`),
// the mark that a start of this launcher made it: the first thing in it, made new through the
// handle, so that a start that dies while filling it leaves a directory a later start can prove
// to be its own and remove. The stamp replaces the mark. Failures end the run as the writing of
// an entry does.
void stamp_write_making_mark(os_handle directory, const wchar_t* directory_path);

// Whether the directory open on `directory` carries a stamp of any version this launcher or an
// earlier one wrote, a spoiled stamp or the mark of making: a start made it. Reads the stamp's
// magic through the handle, never through a link.
bool stamp_marks_making(os_handle directory);

// Whether `directory` holds a whole stamp, every file it lists there with its size, whose
// identity (the launcher that unpacked it) is another than `own_identity`, letter case aside:
// another executable's complete application. A stamp without an identity, a damaged one, or
// one whose files are not all there says no.
bool stamp_whole_for_another_launcher(const wchar_t* directory, const wchar_t* own_identity);

// The identity the stamp of `directory` carries, into `identity` (`capacity` units with the
// terminator). False, with "", when there is no stamp, it cannot be read, it was written by a
// launcher that wrote none, or it does not fit. Reads the stamp's head only.
bool stamp_read_identity(const wchar_t* directory, wchar_t* identity, size_t capacity);
