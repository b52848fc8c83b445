#include "pack/output_file.h"

#include <string.h>

#include <algorithm>

#include "pack/error.h"
#include "pack/names.h"
#include "pack/text.h"

namespace pack {

namespace {
constexpr size_t kBufferSize = 1 << 20;
}  // namespace

std::string folder_of(const std::string& path) { return parent_folder(path, os::path_style()); }

namespace {

bool is_folder(const std::string& path) {
    os::FileInfo info;
    return os::path_info(path, true, &info) == 0 && info.kind == os::Kind::kFolder;
}

// FOLDER and the missing folders above it, the highest first.
void create_folders(const std::string& folder) {
    // Anything there that is no folder is the output's creation to report, as before. What
    // cannot be looked at is tried all the same: the system's answer to the creation is the
    // one to show (below a file, Windows reports one code or another).
    os::FileInfo info;
    if (os::path_info(folder, true, &info) == 0) return;
    std::string above = parent_folder(folder, os::path_style());
    if (above != folder) create_folders(above);
    if (int made = os::create_folder(folder)) {
        if (!is_folder(folder)) fail_errno(folder, "cannot create the output's folder", made);
    }
}

}  // namespace

void create_output_folders(const std::string& path) {
    // Folders made here stay when the build then fails, empty: as with the folders a build
    // tool makes for its outputs, another build may be about to write into one of them, and
    // removing it would fail that one.
    std::string folder = folder_of(path);
    if (!path.empty() && !last_component(path, os::path_style()).empty()) create_folders(folder);
}

void check_output_name(const std::string& path) {
    std::string name = last_component(path, os::path_style());
    if (name.empty() || name == "." || name == "..") return;
    // A name that is not UTF-8 (not UTF-16 on Windows) is the file system's own: made as it is.
    std::optional<std::u32string> decoded = decode_utf8(name);
    if (!decoded) return;
    std::string problem = component_problem(*decoded);
    if (!problem.empty()) fail(path, "output name " + problem);
}

void check_exe_output_name(const std::string& path) {
    check_output_name(path);
    std::string name = last_component(path, os::path_style());
    if (name.empty() || name == "." || name == "..") return;
    std::string extension = name.size() < 4 ? name : name.substr(name.size() - 4);
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (extension != ".exe") {
        fail(path, "output name \"" + printable(name) +
                       "\" does not end in .exe: Windows would not start it by a double-click or by its name");
    }
}

OutputFile::OutputFile(const std::string& path) : path_(path), buffer_(kBufferSize) {
    if (path.empty()) fail(path, "output path is empty");
    os::FileInfo info;
    if (os::path_info(path, true, &info) == 0 && info.kind == os::Kind::kFolder) fail(path, "output is a folder");
    create_output_folders(path);
    // Guarded: an interrupt from here on removes the temporary file (see os.h).
    if (int e = os::create_temporary(path + ".partial-", &temp_path_, &file_)) {
        fail_errno(path, "cannot create output in " + folder_of(path), e);
    }
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
    os::close_file(file_);
    file_ = os::kNoFile;
    if (!temp_path_.empty()) {
        os::remove_file(temp_path_);
        os::forget_on_interrupt();
        temp_path_.clear();
    }
}

void OutputFile::write(const uint8_t* data, size_t size) {
    if (file_ == os::kNoFile) fail(path_, "output already closed");
    buffer_bytes(buffer_, used_, data, size, [this] { flush(); });
}

void OutputFile::flush() {
    if (int e = os::write_all(file_, buffer_.data(), used_)) fail_errno(path_, "cannot write", e);
    used_ = 0;
}

void OutputFile::commit(bool executable) {
    flush();
    os::FileHandle file = file_;
    file_ = os::kNoFile;
    if (int e = os::commit_file(file, executable)) fail_errno(path_, "cannot write", e);
    if (int e = os::replace_file(temp_path_, path_)) fail_errno(path_, "cannot replace output", e);
    os::forget_on_interrupt();
    temp_path_.clear();
}

}  // namespace pack
