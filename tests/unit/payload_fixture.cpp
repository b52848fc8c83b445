/*
 * Gives native tests two payload helpers. One compresses content with the external zstd command,
 * giving a frame from a writer independent of the tests' own builder. The other places a block in
 * the fake executable and locates it before opening the reader over it.
 */
#include "tests/unit/payload_fixture.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "payload/payload_block.h"
#include "payload/payload_reader.h"
#include "platform/fake/fake_os.h"

std::string zstd_command_frame(const std::string& content) {
    char in_path[] = "/tmp/tarvos-zstd-in-XXXXXX";
    int fd = mkstemp(in_path);
    if (write(fd, content.data(), content.size()) != (ssize_t)content.size()) abort();
    close(fd);
    std::string out_path = std::string(in_path) + ".zst";
    // --long=27 allows a window of 2^27 bytes and --no-check leaves out the checksum. Input and
    // output pass through temporary files, and both are unlinked after the frame is read back.
    std::string command = "zstd -q --long=27 --no-check -c < " + std::string(in_path) + " > " +
                          out_path;
    if (system(command.c_str()) != 0) throw std::runtime_error("zstd command failed");
    std::ifstream in(out_path, std::ios::binary);
    std::stringstream frame;
    frame << in.rdbuf();
    unlink(in_path);
    unlink(out_path.c_str());
    return frame.str();
}

void open_reader_over(const std::string& block) {
    fake_os().has_payload_block = true;
    fake_os().payload_block = block;
    locate_payload_block();
    open_payload_reader();
}
