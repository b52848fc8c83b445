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
    while (size > 0) {
        if (used_ == buffer_.size()) flush();
        size_t take = std::min(size, buffer_.size() - used_);
        memcpy(buffer_.data() + used_, data, take);
        used_ += take;
        data += take;
        size -= take;
    }
}

void OutputFile::flush() {
    if (int e = os::write_all(file_, buffer_.data(), used_)) fail_errno(path_, "cannot write", e);
    used_ = 0;
}

void OutputFile::commit() {
    flush();
    os::FileHandle file = file_;
    file_ = os::kNoFile;
    if (int e = os::commit_file(file)) fail_errno(path_, "cannot write", e);
    if (int e = os::replace_file(temp_path_, path_)) fail_errno(path_, "cannot replace output", e);
    os::forget_on_interrupt();
    temp_path_.clear();
}

}  // namespace pack
