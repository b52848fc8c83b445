// The output path against the application's own files. An output inside the application
// folder is normal (packing into the folder one ships from), and an earlier output of ours
// found there is no part of the application: packing it would nest every build inside the next.
// Any other file of the application must survive the run and go into the payload.
#pragma once

#include <string>
#include <vector>

#include "pack/app_folder.h"

namespace pack {

// Compares OUTPUT with every file of FILES as the same file on disk (device and inode, links
// followed), so that any spelling of a path reaching it counts: a symbolic link, a hard link, a
// folder reached through a link, "..", or letter case on a file system that ignores it.
//
// When OUTPUT is one of them: an earlier output of ours (a payload block, or an executable
// whose .tvpay section holds one) is dropped from FILES, under every name it has there; the
// main module or any other file is refused with a PackError naming OUTPUT and the file. An
// OUTPUT that does not exist yet, or is none of them, changes nothing.
void leave_out_earlier_output(std::vector<AppFile>& files, const std::string& output);

}  // namespace pack
