// Old versions in the cache folder of --cache: the directories that earlier payloads of the
// same application name left beside the one in use.
#pragma once

#include <wchar.h>

// True when `spec` is the one the packer stores for --cache, "{CACHE_DIR}\tarvos-onefile\"
// then a name then "-" and `payload_id` (16 hex digits), exactly as written there: only then
// does the folder hold one application's versions side by side, named {NAME}-{PAYLOAD_ID}.
bool spec_keeps_newest_versions(const wchar_t* spec, const wchar_t* payload_id);

// Keeps the two newest payloads of the application in the folder of `directory` (the full path
// of the complete cached directory in use, "...\{NAME}-{PAYLOAD_ID}"): `directory` itself, and
// of its siblings named {NAME}-<16 hex digits> (any letter case) whose stamp carries `identity`
// (the launcher's module path, letter case aside) the one whose stamp was written last.
// Siblings without a stamp, or whose stamp carries no identity or another one, are left alone:
// they may belong to another application of the same name. Every other such sibling is renamed to "<sibling>.old-<random>", which takes it out of
// every start's sight at once; remove_set_aside_versions removes those later. One that cannot
// be renamed (a file in it is open: that version is running) is left as it is. Nothing else in
// the folder is touched. Reports nothing and never ends the run.
void set_aside_old_versions(const wchar_t* directory, const wchar_t* identity);

// Removes what the last set_aside_old_versions renamed aside, and the siblings (".new-*",
// ".old-*") of any version that its listing found and that no live start holds: starts that
// died left them. Apart from the renames because a removal takes as long as the files it
// removes (seconds to minutes for a large application).
void remove_set_aside_versions(void);
