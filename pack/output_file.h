// The block's output file, written so that no partial file is ever left under its name: bytes
// go to a temporary file beside it (same folder, so the final rename stays on one file
// system), which is renamed over the output only once complete and synced. Any failure, or
// destruction before commit(), removes the temporary file and leaves an existing output as it
// was. An interrupt of the packer removes it too before the process ends (os::create_temporary).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "pack/byte_sink.h"
#include "pack/os/os.h"

namespace pack {

class OutputFile : public ByteSink {
public:
    explicit OutputFile(const std::string& path);
    ~OutputFile() override;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(const uint8_t* data, size_t size) override;

    // Flushes, syncs and renames the temporary file into place; EXECUTABLE gives it a
    // program's permissions (a Linux executable).
    void commit(bool executable = false);

private:
    void flush();
    void discard();

    std::string path_;
    std::string temp_path_;
    os::FileHandle file_ = os::kNoFile;
    std::vector<uint8_t> buffer_;
    size_t used_ = 0;
};

// Refuses (PackError naming PATH) an output whose name Windows programs cannot open: a device
// name (con.exe, nul), a name ending in a dot or a space, a character Windows does not allow
// in a name, the same rules as for the application's files. Both packers refuse alike: the
// Windows one would make such a file through its "\\?\" form, the Linux one a file that
// cannot be copied to Windows as it is. A path that ends in a folder (".", "..", a separator)
// is left to the output's creation, which says so.
void check_output_name(const std::string& path);

// check_output_name for an executable, which must also end in .exe (in any letter case):
// Windows starts a file by a double-click, or by its name typed without an extension, only
// when its extension marks it as a program, and the packer is never asked for anything else.
void check_exe_output_name(const std::string& path);

// Creates the folder that is to hold the output PATH, and every missing folder above it, as
// build tools do; nothing when it exists. Refused (PackError naming the first folder that
// cannot be made) when a file is in the way or the system refuses. A folder that exists (made
// meanwhile by another build, too) is used as it is. OutputFile's constructor calls it; a
// command that puts other files beside the output first calls it before them.
void create_output_folders(const std::string& path);

// The folder that holds PATH, for messages: "." for a bare name (parent_folder in this
// system's path style).
std::string folder_of(const std::string& path);

}  // namespace pack
