/*
 * Provides file-system, process and byte-level helpers for pack tests: throwaway folders that are
 * removed even after tests strip their permissions, tree snapshots for comparing folders, a
 * child-process runner that captures the exit status and both output streams, a zstd-command
 * decoder and a payload-stream parser of its own. It also forges small PE images. make_pe writes
 * bare section layouts. make_dll assembles a two-section library: its .rdata is built up through
 * Rdata, and dll_directory_offset and dll_rdata_header_offset give tests the header offsets they
 * need to damage it with put16/put32. Problems are reported through gtest ADD_FAILURE or EXPECT,
 * so helpers return partial or empty results and the test carries on.
 */
#include "tests/unit/pack/support.h"

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <dirent.h>
#include <grp.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace packtest {

namespace {

// First-pass nftw callback: gives the owner full access to each folder it reports, readable or
// not, so the removal pass can list and empty them. Returning 0 keeps the walk going.
int make_writable(const char* path, const struct stat* st, int type, struct FTW*) {
    if (type == FTW_D || type == FTW_DNR) chmod(path, 0700);
    return 0;
}

// Errors are ignored so that one stuck entry does not stop the rest of the walk.
int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    remove(path);
    return 0;
}

}  // namespace

TempDir::TempDir() {
    const char* base = getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the six X's in place.
    std::string templ = std::string(base && *base ? base : "/tmp") + "/tarvos-pack-test-XXXXXX";
    // mkdtemp writes into its argument, so it gets a writable, nul-terminated copy.
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) {
        ADD_FAILURE() << "mkdtemp: " << strerror(errno);
        // path_ stays empty, which makes the destructor do nothing.
        return;
    }
    path_ = name.data();
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    // Tests take permissions away; give them back so everything can go.
    nftw(path_.c_str(), make_writable, 16, FTW_PHYS);
    // FTW_DEPTH reports a folder after its contents, so each folder is already empty when remove
    // reaches it.
    nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void make_dirs(const std::string& path) {
    // Each prefix that ends at a '/' or at the end of the path is created in turn. Starting at 1
    // keeps a leading '/' from producing an empty name, and mkdir failures such as an existing
    // folder are ignored. Example: "/a/b" creates "/a", then "/a/b".
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
    }
}

void write_file(const std::string& path, const std::string& content) {
    size_t slash = path.rfind('/');
    // slash > 0 skips a bare name and a file directly under "/", whose parent would be the empty
    // string.
    if (slash != std::string::npos && slash > 0) make_dirs(path.substr(0, slash));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Checked after the write, so both an open failure and a short write fail the test.
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    // A folder that cannot be opened yields an empty list.
    if (DIR* dir = opendir(folder.c_str())) {
        while (struct dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// Depth-first walk. REL is the path below ROOT, empty at the top, and lstat records links instead
// of following them.
void snapshot_into(const std::string& root, const std::string& rel, std::vector<std::string>& lines) {
    for (const std::string& name : names_in(rel.empty() ? root : root + "/" + rel)) {
        std::string child = rel.empty() ? name : rel + "/" + name;
        std::string path = root + "/" + child;
        struct stat st;
        // An entry that vanished or cannot be examined is left out.
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            ssize_t n = readlink(path.c_str(), target, sizeof target);
            // readlink adds no nul, so the length it returns bounds the string. On failure the
            // target is empty.
            lines.push_back(child + ": link " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0));
        } else if (S_ISDIR(st.st_mode)) {
            lines.push_back(child + ": folder");
            snapshot_into(root, child, lines);
        } else {
            lines.push_back(child + ": file " + read_file(path));
        }
    }
}

}  // namespace

std::vector<std::string> tree_snapshot(const std::string& root) {
    std::vector<std::string> lines;
    snapshot_into(root, "", lines);
    // Sorting the whole set is needed on top of names_in's per-folder order. A folder's children
    // follow it directly in the walk, but "a-b" sorts before "a/x" because '-' is below '/'.
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::string sample_bytes(size_t size, uint32_t seed) {
    static const char* words[] = {"alpha ", "beta ", "gamma ", "delta ", "kernel32 ", "export ", "\n", "0x0040 "};
    std::string out;
    out.reserve(size);
    uint32_t x = seed * 2654435761u + 1;
    while (out.size() < size) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // A quarter of the rounds add up to 8 noise bytes taken from the state's nibbles. The rest
        // append the word chosen by x % 8.
        if (x % 4 == 0) {
            for (int i = 0; i < 8 && out.size() < size; ++i) out.push_back(static_cast<char>((x >> (i * 4)) * 37));
        } else {
            out += words[x % 8];
        }
    }
    // The last word can overshoot SIZE, so the tail is cut to leave exactly SIZE bytes.
    out.resize(size);
    return out;
}

// Runs PROGRAM with stdin on /dev/null and stdout on a pipe. Stderr goes to a second pipe, the
// stdout pipe or a pseudo-terminal. Both streams are read until end of file, then the child is
// reaped.
RunResult run(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
    RunResult result;
    int out_pipe[2], err_pipe[2] = {-1, -1};
    int master = -1, slave = -1;
    // O_CLOEXEC keeps the original pipe ends from surviving execv. The copies that dup2 puts on 1
    // and 2 do not carry the flag.
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return result;
    }
    if (options.stderr_on_terminal) {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "openpty: " << strerror(errno);
            return result;
        }
    } else if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return result;
    }
    // execv takes non-const pointers and needs a terminating null pointer. The strings outlive the
    // call.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t child = fork();
    if (child == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(out_pipe[1], 1);
        // stderr_on_terminal wins over stderr_to_stdout when both are set.
        dup2(options.stderr_on_terminal ? slave : options.stderr_to_stdout ? out_pipe[1] : err_pipe[1], 2);
        if (options.max_file_size >= 0) {
            // Both the soft and the hard limit are set, so the child cannot raise the limit again.
            struct rlimit limit = {static_cast<rlim_t>(options.max_file_size), static_cast<rlim_t>(options.max_file_size)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.run_as_uid != 0) {
            // Groups are changed before setuid because afterwards the child may lack the right to
            // change them. A failure exits with 126 rather than execv's 127, so tests can tell the
            // two apart.
            if (setgroups(0, nullptr) != 0 || setgid(options.run_as_uid) != 0 || setuid(options.run_as_uid) != 0) _exit(126);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The parent drops its copies of the write ends; otherwise read would never see end of file
    // once the child exits.
    close(out_pipe[1]);
    if (options.stderr_on_terminal) {
        close(slave);
    } else {
        close(err_pipe[1]);
    }
    int err_fd = options.stderr_on_terminal ? master : err_pipe[0];
    struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    // Both streams are drained together, so a child that fills one pipe cannot block while the
    // other is being read.
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            // A signal interrupting poll just retries. Any other poll error stops reading with
            // whatever has arrived.
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A closed stream keeps its slot with fd -1, which poll ignores.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[65536];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                // A pseudo-terminal reports EIO once the child's side is closed.
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int status = 0;
    // The child is reaped only after both streams close.
    waitpid(child, &status, 0);
    result.exited = WIFEXITED(status);
    // A child killed by a signal leaves exited false and exit_code at -1.
    if (result.exited) result.exit_code = WEXITSTATUS(status);
    return result;
}

const char* packer_path() { return TARVOS_ONEFILE_BIN; }

RunResult run_packer(const std::vector<std::string>& args, const RunOptions& options) {
    return run(TARVOS_ONEFILE_BIN, args, options);
}

std::string frame_of(const std::string& block) {
    // A block has 3 bytes before the frame and 10 after it, so anything under 13 bytes has no room
    // for one.
    if (block.size() < 13) {
        ADD_FAILURE() << "block of " << block.size() << " bytes has no frame";
        return "";
    }
    // Example: a 100-byte block gives bytes 3 to 89, 87 bytes in all.
    return block.substr(3, block.size() - 13);
}

std::string zstd_decode(const std::string& frame) {
    // zstd reads the frame from a file in a throwaway folder, removed on return. The decoded bytes
    // come from its stdout.
    TempDir dir;
    write_file(dir / "frame.zst", frame);
    RunResult result = run(ZSTD_COMMAND, {"-q", "-d", "-c", dir / "frame.zst"});
    EXPECT_TRUE(result.exited && result.exit_code == 0) << "zstd -d failed: " << result.err;
    return result.out;
}

// Each entry is a name in UTF-16 little-endian units ended by a zero unit, then an 8-byte
// little-endian size, then the content. An empty name ends the stream, and nothing may follow it.
std::vector<StreamEntry> parse_stream(const std::string& stream) {
    std::vector<StreamEntry> entries;
    size_t at = 0;
    auto unit_at = [&](size_t i) {
        // Two bytes, low byte first, form one unit. Callers check that two bytes remain before
        // calling.
        return static_cast<char16_t>(static_cast<unsigned char>(stream[i]) | (static_cast<unsigned char>(stream[i + 1]) << 8));
    };
    for (;;) {
        std::u16string name;
        for (;;) {
            if (at + 2 > stream.size()) {
                ADD_FAILURE() << "stream ends inside a name at byte " << at;
                return entries;
            }
            char16_t unit = unit_at(at);
            at += 2;
            if (unit == 0) break;
            name.push_back(unit);
        }
        if (name.empty()) break;  // the terminator
        if (at + 8 > stream.size()) {
            ADD_FAILURE() << "stream ends inside a size at byte " << at;
            return entries;
        }
        uint64_t size = 0;
        // Builds the value from the last byte down, so bytes 05 01 00 00 00 00 00 00 give 0x0105,
        // which is 261.
        for (int i = 7; i >= 0; --i) size = (size << 8) | static_cast<unsigned char>(stream[at + static_cast<size_t>(i)]);
        at += 8;
        // Compared against the bytes left rather than at + size, so a huge size cannot wrap around
        // and pass.
        if (size > stream.size() - at) {
            ADD_FAILURE() << "content of " << size << " bytes runs past the stream's end";
            return entries;
        }
        entries.push_back(StreamEntry{name, stream.substr(at, static_cast<size_t>(size))});
        at += static_cast<size_t>(size);
    }
    EXPECT_EQ(at, stream.size()) << "bytes follow the terminator";
    return entries;
}

void put32(std::string& b, size_t at, uint32_t v) {
    // Little-endian store into bytes that must already exist; nothing is appended.
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}
void put16(std::string& b, size_t at, uint16_t v) {
    b[at] = static_cast<char>(v & 0xff);
    b[at + 1] = static_cast<char>(v >> 8);
}

std::string make_pe(const std::vector<Section>& sections, uint16_t optional_size) {
    const size_t pe = 0x80;
    const size_t table = pe + 4 + 20 + optional_size;
    // The table follows the 4-byte signature, the 20-byte COFF header and the optional header, and
    // data starts at the next 0x200 boundary. With 240 and two sections, the table spans 392 to
    // 472, so data begins at 512.
    size_t data_at = (table + sections.size() * 40 + 0x1ff) & ~size_t{0x1ff};
    std::string image(data_at, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    put32(image, 0x3c, pe);
    image.replace(pe, 4, std::string("PE\0\0", 4));
    put16(image, pe + 4, 0x8664);
    put16(image, pe + 4 + 2, static_cast<uint16_t>(sections.size()));
    put16(image, pe + 4 + 16, optional_size);
    for (size_t i = 0; i < sections.size(); ++i) {
        size_t h = table + i * 40;
        // Names longer than 8 bytes are cut to 8. Shorter ones keep the zero padding already
        // there.
        image.replace(h, std::min<size_t>(8, sections[i].name.size()), sections[i].name.substr(0, 8));
        put32(image, h + 8, static_cast<uint32_t>(sections[i].data.size()));
        put32(image, h + 16, sections[i].raw_size);
        // Raw data is appended in table order, so each section's file offset is the image length
        // at that point. The virtual address field stays zero.
        put32(image, h + 20, static_cast<uint32_t>(image.size()));
        std::string raw = sections[i].data;
        // A raw_size below data.size() cuts the data; a larger one pads it with zeros.
        raw.resize(sections[i].raw_size, '\0');
        image += raw;
    }
    return image;
}

size_t line_count(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

}  // namespace packtest

namespace packtest {

namespace {

constexpr uint32_t kTextRva = 0x1000;
constexpr uint32_t kRdataRva = 0x2000;
constexpr uint32_t kHeadersSize = 0x200;
constexpr uint32_t kTextRaw = 0x200;
constexpr uint64_t kImageBase64 = 0x180000000ull;
constexpr uint32_t kImageBase32 = 0x10000000u;

uint16_t optional_size(const DllShape& shape) { return shape.pe32_plus ? 240 : 224; }

// .rdata built up piece by piece; every offset in it becomes an RVA by adding kRdataRva.
class Rdata {
public:
    // The RVA that the next appended byte will get.
    uint32_t rva() const { return kRdataRva + static_cast<uint32_t>(bytes.size()); }
    uint32_t reserve(size_t size) {
        uint32_t at = rva();
        bytes.append(size, '\0');
        return at;
    }
    uint32_t add_string(const std::string& text) {
        uint32_t at = rva();
        bytes += text;
        bytes.push_back('\0');
        // Pads to an even length: "ab" and "abc" both take 4 bytes.
        if (bytes.size() % 2) bytes.push_back('\0');
        return at;
    }
    // Turns an RVA inside this section back into a byte offset. The bytes must already be
    // reserved.
    void set32(uint32_t rva, uint32_t value) { put32(bytes, rva - kRdataRva, value); }
    void set16(uint32_t rva, uint16_t value) { put16(bytes, rva - kRdataRva, value); }
    void set64(uint32_t rva, uint64_t value) {
        put32(bytes, rva - kRdataRva, static_cast<uint32_t>(value));
        put32(bytes, rva - kRdataRva + 4, static_cast<uint32_t>(value >> 32));
    }
    std::string bytes;
};

}  // namespace

// Directories start 112 bytes into a PE32+ optional header and 96 bytes into a PE32 one, 8 bytes
// each. Index 1 of a PE32+ image is at 88 + 112 + 8 = 208.
size_t dll_directory_offset(const DllShape& shape, int index) {
    return kDllOptionalHeader + (shape.pe32_plus ? 112 : 96) + static_cast<size_t>(index) * 8;
}

// The second section header comes 40 bytes after the first, which follows the optional header: 88
// + 240 + 40 = 368 for PE32+.
size_t dll_rdata_header_offset(const DllShape& shape) { return kDllOptionalHeader + optional_size(shape) + 40; }

std::string make_dll(const DllShape& shape) {
    const bool wide = shape.pe32_plus;
    const size_t thunk = wide ? 8 : 4;
    const uint64_t image_base = wide ? kImageBase64 : kImageBase32;
    Rdata rdata;
    // RVA and size of each of the 16 data directories, zero where no table is built.
    uint32_t directories[16][2] = {};

    if (!shape.exports.empty()) {
        std::vector<std::string> names = shape.exports;
        // Sorted before the tables are filled, so name i, ordinal i and function slot i line up.
        std::sort(names.begin(), names.end());
        const uint32_t n = static_cast<uint32_t>(names.size());
        uint32_t dir = rdata.reserve(40);
        uint32_t functions = rdata.reserve(4 * n);
        uint32_t name_table = rdata.reserve(4 * n);
        // Padded to a multiple of 4 bytes: one name takes 4 bytes, not 2.
        uint32_t ordinals = rdata.reserve(2 * n + (n % 2) * 2);
        rdata.set32(dir + 12, rdata.add_string("fixture.dll"));
        rdata.set32(dir + 16, 1);
        rdata.set32(dir + 20, n);
        rdata.set32(dir + 24, n);
        rdata.set32(dir + 28, functions);
        rdata.set32(dir + 32, name_table);
        rdata.set32(dir + 36, ordinals);
        for (uint32_t i = 0; i < n; ++i) {
            // Every export points at the single function at the start of .text.
            rdata.set32(functions + 4 * i, kTextRva);
            rdata.set32(name_table + 4 * i, rdata.add_string(names[i]));
            rdata.set16(ordinals + 2 * i, static_cast<uint16_t>(i));
        }
        directories[0][0] = dir;
        // The size covers the directory, its arrays and every string added after it.
        directories[0][1] = rdata.rva() - dir;
    }

    // One function per DLL, imported by name, in both a lookup table and an address table.
    auto thunks = [&](uint32_t hint_name) {
        // Two entries: the first holds the hint/name RVA, and the second stays zero and ends the
        // table. Each call makes a separate copy.
        uint32_t table = rdata.reserve(2 * thunk);
        if (wide) {
            rdata.set64(table, hint_name);
        } else {
            rdata.set32(table, hint_name);
        }
        return table;
    };
    if (!shape.imports.empty()) {
        // One 20-byte descriptor per DLL, plus a zeroed one that ends the list.
        uint32_t descriptors = rdata.reserve(20 * (shape.imports.size() + 1));
        // Everything written after the descriptors counts toward directory 12: hint/name entries,
        // DLL names and both thunk tables.
        uint32_t iat_start = rdata.rva();
        for (size_t i = 0; i < shape.imports.size(); ++i) {
            uint32_t d = descriptors + static_cast<uint32_t>(20 * i);
            // Two zero hint bytes come before the function name.
            uint32_t hint_name = rdata.reserve(2);
            rdata.add_string("ImportedFunction");
            // Offset 0 gets the lookup table, 12 the DLL name and 16 the address table.
            rdata.set32(d + 0, thunks(hint_name));
            rdata.set32(d + 12, rdata.add_string(shape.imports[i]));
            rdata.set32(d + 16, thunks(hint_name));
        }
        directories[1][0] = descriptors;
        directories[1][1] = static_cast<uint32_t>(20 * (shape.imports.size() + 1));
        directories[12][0] = iat_start;
        directories[12][1] = rdata.rva() - iat_start;
    }
    if (!shape.delay_imports.empty()) {
        // One 32-byte descriptor per DLL, plus a zeroed terminator.
        uint32_t descriptors = rdata.reserve(32 * (shape.delay_imports.size() + 1));
        // The oldest format holds virtual addresses where the current one holds RVAs.
        auto address = [&](uint32_t rva) {
            return static_cast<uint32_t>(shape.delay_table_holds_addresses ? rva + image_base : rva);
        };
        for (size_t i = 0; i < shape.delay_imports.size(); ++i) {
            uint32_t d = descriptors + static_cast<uint32_t>(32 * i);
            uint32_t hint_name = rdata.reserve(2);
            rdata.add_string("DelayedFunction");
            rdata.set32(d + 0, shape.delay_table_holds_addresses ? 0 : 1);
            rdata.set32(d + 4, address(rdata.add_string(shape.delay_imports[i])));
            // Eight zero bytes are reserved as the slot for the module handle.
            rdata.set32(d + 8, address(rdata.reserve(8)));
            rdata.set32(d + 12, address(thunks(hint_name)));
            rdata.set32(d + 16, address(thunks(hint_name)));
        }
        directories[13][0] = descriptors;
        directories[13][1] = static_cast<uint32_t>(32 * (shape.delay_imports.size() + 1));
    }
    // With no tables at all, .rdata still gets 16 bytes so it is not empty.
    if (rdata.bytes.empty()) rdata.reserve(16);

    const uint32_t rdata_size = static_cast<uint32_t>(rdata.bytes.size());
    // The raw size rounds up to 0x200, and the image size to the next 0x1000 past .rdata. Example:
    // 300 bytes give 512 raw bytes and an image size of 0x3000.
    const uint32_t rdata_raw = (rdata_size + 0x1ff) & ~0x1ffu;
    const uint32_t image_size = kRdataRva + ((rdata_size + 0xfff) & ~0xfffu);

    std::string image(kHeadersSize, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    // The signature follows the DOS header directly, so the COFF header starts at 0x44.
    put32(image, 0x3c, 0x40);
    image.replace(0x40, 4, std::string("PE\0\0", 4));
    put16(image, 0x44, shape.machine);
    put16(image, kDllNumberOfSections, 2);
    put16(image, 0x54, optional_size(shape));
    // 0x2000 marks a DLL; without it the image is a program.
    put16(image, 0x56, static_cast<uint16_t>(0x0022 | (shape.dll ? 0x2000 : 0)));

    const size_t o = kDllOptionalHeader;
    put16(image, o, wide ? 0x20b : 0x10b);
    image[o + 2] = 2;  // linker version
    put32(image, o + 4, kTextRaw);
    put32(image, o + 8, rdata_raw);
    put32(image, o + 20, kTextRva);  // base of code
    if (wide) {
        // PE32+ has a 64-bit image base at 24, written in two halves. PE32 puts the base of data
        // there and a 32-bit image base at 28.
        put32(image, o + 24, static_cast<uint32_t>(kImageBase64));
        put32(image, o + 28, static_cast<uint32_t>(kImageBase64 >> 32));
    } else {
        put32(image, o + 24, kRdataRva);  // base of data
        put32(image, o + 28, kImageBase32);
    }
    put32(image, o + 32, 0x1000);  // section alignment
    put32(image, o + 36, 0x200);   // file alignment
    put16(image, o + 40, 6);       // operating system version 6.0
    put16(image, o + 48, 6);       // subsystem version 6.0
    put32(image, o + 56, image_size);
    put32(image, o + 60, kHeadersSize);
    put16(image, o + 68, shape.subsystem);
    put16(image, o + 70, static_cast<uint16_t>(wide ? 0x160 : 0x140));
    // Stack and heap sizes follow at 72, each field 8 or 4 bytes wide. put32 writes only the low
    // half of an 8-byte field, so the high half stays zero.
    const size_t stack_at = 72, field = wide ? 8 : 4;
    const uint32_t sizes[4] = {0x100000, 0x1000, 0x100000, 0x1000};
    for (int i = 0; i < 4; ++i) put32(image, o + stack_at + static_cast<size_t>(i) * field, sizes[i]);
    // The count of data directories, which follow right after this field.
    put32(image, o + (wide ? 108 : 92), 16);
    for (int i = 0; i < 16; ++i) {
        put32(image, dll_directory_offset(shape, i), directories[i][0]);
        put32(image, dll_directory_offset(shape, i) + 4, directories[i][1]);
    }

    const size_t table = o + optional_size(shape);
    auto section = [&](size_t at, const char* name, uint32_t virtual_size, uint32_t rva, uint32_t raw_size,
                       uint32_t raw_at, uint32_t characteristics) {
        image.replace(at, strlen(name), name);
        put32(image, at + 8, virtual_size);
        put32(image, at + 12, rva);
        put32(image, at + 16, raw_size);
        put32(image, at + 20, raw_at);
        put32(image, at + 36, characteristics);
    };
    // .text holds 6 bytes of code in a 0x200-byte raw block at file offset 0x200, and .rdata
    // follows at 0x400.
    section(table, ".text", 6, kTextRva, kTextRaw, kHeadersSize, 0x60000020);
    section(table + 40, ".rdata", rdata_size, kRdataRva, rdata_raw, kHeadersSize + kTextRaw, 0x40000040);

    std::string text("\xb8\x00\x00\x00\x00\xc3", 6);  // mov eax, 0; ret
    text.resize(kTextRaw, '\xcc');
    image += text;
    // Pads .rdata to its raw size so the file ends where the section table says.
    rdata.bytes.resize(rdata_raw, '\0');
    image += rdata.bytes;
    return image;
}

std::string main_module_bytes(size_t size) {
    std::string bytes = make_dll();
    // Pads but never shortens: a SIZE below make_dll's length leaves the image unchanged.
    if (bytes.size() < size) bytes.resize(size, '\0');
    return bytes;
}

std::string fixture(const std::string& name) { return std::string(PACK_FIXTURES) + "/" + name; }

const char* python_path() { return PACK_PYTHON; }
const char* expected_version() { return TARVOS_ONEFILE_VERSION; }

}  // namespace packtest
