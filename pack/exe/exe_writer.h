// Makes an application's executable: the launcher stub with the payload block and the
// resources appended as sections (layout in pe_stub.h), written to a ByteSink.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "pack/byte_sink.h"
#include "pack/exe/exe_properties.h"
#include "pack/exe/file_io.h"
#include "pack/exe/icon_file.h"
#include "pack/exe/pe_stub.h"

namespace pack::exe {

// Writes the executable to OUT. The block is streamed (read twice in pieces: once for the
// image checksum, which sits in the headers written first, once for the copy), never held
// whole. A block that changes between the two reads is refused rather than written with a
// wrong checksum. PROPERTIES choose the subsystem, the manifest and the version resource;
// SETTINGS, when not empty, go into a .tvcfg section of their own. Returns the layout used.
ExeLayout write_exe(const StubImage& stub, const BlockFile& block, const IconFile& icon, const ExeProperties& properties,
                    ByteSink& out, const std::vector<uint8_t>& settings = {});

}  // namespace pack::exe
