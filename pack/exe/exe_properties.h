// What an executable carries besides its block and its icon, as the options of build and embed
// choose it. The defaults make exactly the executable the packer always made.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pack/exe/manifest.h"
#include "pack/exe/resource_name.h"
#include "pack/exe/version_resource.h"

namespace pack::exe {

struct ExeProperties {
    // Marks the image for the console subsystem instead of the stub's (GUI). Only the header
    // field changes: see exe_headers in pe_stub.h for why the same code serves both.
    bool console = false;
    // The RT_MANIFEST 1 text.
    std::string manifest = kApplicationManifest;
    // The name the icon group is stored under. Programs that load their window's icon by a
    // name of their own (LoadIcon(GetModuleHandle(NULL), NAME)) find it only under that name.
    ResourceName icon_group;
    // An RT_VERSION 1 resource, when asked for.
    std::optional<VersionInfo> version;
    // Without `version`: an RT_VERSION 1 resource as it is, a program main module's own.
    std::vector<uint8_t> version_bytes;
};

}  // namespace pack::exe
