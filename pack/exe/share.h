// The files the packer ships with: the launcher stub and the default icon, in its share
// folder. That folder is found relative to the packer's own executable, so an installed tree
// (bin/tarvos-onefile, share/tarvos-onefile/...) works wherever it is copied:
//
//   <folder of tarvos-onefile>/../share/tarvos-onefile/launcher.exe
//   <folder of tarvos-onefile>/../share/tarvos-onefile/tarvos.ico
//
// Developer override: the environment variable TARVOS_ONEFILE_SHARE, when set and not empty,
// names the share folder instead (tests use it to run the packer from the build tree with a
// stub of their own).
#pragma once

#include <string>

#include "pack/exe/icon_file.h"
#include "pack/exe/pe_stub.h"

namespace pack::exe {

constexpr const char* kShareEnvironmentVariable = "TARVOS_ONEFILE_SHARE";
constexpr const char* kStubFileName = "launcher.exe";
constexpr const char* kDefaultIconFileName = "tarvos.ico";
// A stub is a few hundred kilobytes; anything far larger is the wrong file.
constexpr uint64_t kMaxStubSize = 64u << 20;

// The share folder, as above. PackError if the packer's own path cannot be found.
std::string share_folder();

// Reads and checks the launcher stub from the share folder.
StubImage load_stub();

// The icon to use: the .ico file at ICON_PATH, or the default icon when ICON_PATH is empty.
IconFile load_icon(const std::string& icon_path);

}  // namespace pack::exe
