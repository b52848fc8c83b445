#include "pack/earlier_output.h"

#include <sys/stat.h>

#include "pack/block_reader.h"
#include "pack/error.h"
#include "pack/locate_block.h"
#include "pack/mapped_file.h"

namespace pack {

namespace {

// Made by this packer: a block (magic, trailer, pad and frame header as the block writer puts
// them), or an executable carrying one in its .tvpay section. No other file passes all of
// these checks by chance; one that cannot be read is not taken for ours.
bool made_by_this_packer(const std::string& path) {
    try {
        MappedFile file(path);
        frame_of_block(locate_block(file.bytes(), path), path);
        return true;
    } catch (const PackError&) {
        return false;
    }
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Which of the application's names for the output's file a message shows: the one that is the
// output's own directory entry or a hard link of it when there is one (the user typed that
// file, not the link pointing at it), otherwise the first.
const std::string& named(const std::vector<AppFile>& files, const std::vector<size_t>& matches,
                         const std::string& output) {
    struct stat entry;
    if (lstat(output.c_str(), &entry) == 0) {
        for (size_t i : matches) {
            struct stat st;
            if (lstat(files[i].path.c_str(), &st) == 0 && same_file(st, entry)) return files[i].rel_path;
        }
    }
    return files[matches.front()].rel_path;
}

}  // namespace

void leave_out_earlier_output(std::vector<AppFile>& files, const std::string& output) {
    struct stat out;
    // Nothing there yet, or nothing we may look at: then it is no file we scanned either, and
    // creating the output reports whatever is wrong with the path.
    if (stat(output.c_str(), &out) != 0) return;
    std::vector<size_t> matches;
    for (size_t i = 0; i < files.size(); ++i) {
        struct stat st;
        if (stat(files[i].path.c_str(), &st) == 0 && same_file(st, out)) matches.push_back(i);
    }
    if (matches.empty()) return;
    if (matches.front() == 0) fail(output, "output would replace the main module");
    if (!made_by_this_packer(output)) {
        fail(output, "output would replace the application file " + printable(named(files, matches, output)));
    }
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) files.erase(files.begin() + static_cast<long>(*it));
}

}  // namespace pack
