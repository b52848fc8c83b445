// What a program main module shows of itself and the executable takes over by default: its icon
// and its version information, so that the packed .exe looks in Explorer as the program does.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "pack/block_reader.h"
#include "pack/exe/icon_file.h"
#include "pack/exe/resource_name.h"

namespace pack::exe {

struct ProgramResources {
    // The images of the program's first icon group (the one Explorer shows: the first named
    // one, else the lowest ID), in the group's order; none
    // when the program has no icon group, or one whose images are not all there.
    std::optional<IconFile> icon;
    // The name or ID that group is stored under, which the program may load it by.
    ResourceName icon_group;
    // The program's first version resource as it is; empty when it has none.
    std::vector<uint8_t> version;
    // The text of the manifest Windows reads when it starts the program (RT_MANIFEST ID 1, its
    // first language), as it is; empty when it has none.
    std::string manifest;
};

// Reads the resources of the program BYTES (errors name WHAT). A program whose resources
// cannot be read gives none: the executable then gets the packer's own, as for a DLL.
ProgramResources program_resources(ByteView bytes, const std::string& what);

}  // namespace pack::exe
