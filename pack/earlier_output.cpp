#include "pack/earlier_output.h"

#include "pack/block_reader.h"
#include "pack/error.h"
#include "pack/locate_block.h"
#include "pack/mapped_file.h"
#include "pack/os/os.h"

namespace pack {

namespace {

// Made by this packer: a block (magic, trailer, pad and frame header as the block writer puts
// them), or an executable carrying one (a Windows one's .tvpay section, a Linux one's payload
// segment). No other file passes all of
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

// The file PATH names, following links when FOLLOW_LINKS; false when it cannot be looked at.
bool file_id(const std::string& path, bool follow_links, os::FileId* id) {
    os::FileInfo info;
    if (os::path_info(path, follow_links, &info) != 0) return false;
    *id = info.id;
    return true;
}

// Which of the application's names for the output's file a message shows: the one that is the
// output's own directory entry or a hard link of it when there is one (the user typed that
// file, not the link pointing at it), otherwise the first.
const std::string& named(const std::vector<AppFile>& files, const std::vector<size_t>& matches,
                         const std::string& output) {
    os::FileId entry, id;
    if (file_id(output, false, &entry)) {
        for (size_t i : matches) {
            if (file_id(files[i].path, false, &id) && id == entry) return files[i].rel_path;
        }
    }
    return files[matches.front()].rel_path;
}

}  // namespace

void leave_out_earlier_output(std::vector<AppFile>& files, const std::string& output) {
    os::FileId out, id;
    // Nothing there yet, or nothing we may look at: then it is no file we scanned either, and
    // creating the output reports whatever is wrong with the path.
    if (!file_id(output, true, &out)) return;
    std::vector<size_t> matches;
    for (size_t i = 0; i < files.size(); ++i) {
        if (file_id(files[i].path, true, &id) && id == out) matches.push_back(i);
    }
    if (matches.empty()) return;
    if (matches.front() == 0) fail(output, "output would replace the main module");
    if (!made_by_this_packer(output)) {
        fail(output, "output would replace the application file " + printable(named(files, matches, output)));
    }
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) files.erase(files.begin() + static_cast<long>(*it));
}

}  // namespace pack
