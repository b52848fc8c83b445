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

int make_writable(const char* path, const struct stat* st, int type, struct FTW*) {
    if (type == FTW_D || type == FTW_DNR) chmod(path, 0700);
    return 0;
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    remove(path);
    return 0;
}

}  // namespace

TempDir::TempDir() {
    const char* base = getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/tarvos-pack-test-XXXXXX";
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) {
        ADD_FAILURE() << "mkdtemp: " << strerror(errno);
        return;
    }
    path_ = name.data();
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    // Tests take permissions away; give them back so everything can go.
    nftw(path_.c_str(), make_writable, 16, FTW_PHYS);
    nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void make_dirs(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
    }
}

void write_file(const std::string& path, const std::string& content) {
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) make_dirs(path.substr(0, slash));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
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

void snapshot_into(const std::string& root, const std::string& rel, std::vector<std::string>& lines) {
    for (const std::string& name : names_in(rel.empty() ? root : root + "/" + rel)) {
        std::string child = rel.empty() ? name : rel + "/" + name;
        std::string path = root + "/" + child;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            ssize_t n = readlink(path.c_str(), target, sizeof target);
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
        if (x % 4 == 0) {
            for (int i = 0; i < 8 && out.size() < size; ++i) out.push_back(static_cast<char>((x >> (i * 4)) * 37));
        } else {
            out += words[x % 8];
        }
    }
    out.resize(size);
    return out;
}

RunResult run(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
    RunResult result;
    int out_pipe[2], err_pipe[2] = {-1, -1};
    int master = -1, slave = -1;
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
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t child = fork();
    if (child == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(out_pipe[1], 1);
        dup2(options.stderr_on_terminal ? slave : options.stderr_to_stdout ? out_pipe[1] : err_pipe[1], 2);
        if (options.max_file_size >= 0) {
            struct rlimit limit = {static_cast<rlim_t>(options.max_file_size), static_cast<rlim_t>(options.max_file_size)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.run_as_uid != 0) {
            if (setgroups(0, nullptr) != 0 || setgid(options.run_as_uid) != 0 || setuid(options.run_as_uid) != 0) _exit(126);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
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
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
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
    waitpid(child, &status, 0);
    result.exited = WIFEXITED(status);
    if (result.exited) result.exit_code = WEXITSTATUS(status);
    return result;
}

const char* packer_path() { return TARVOS_ONEFILE_BIN; }

RunResult run_packer(const std::vector<std::string>& args, const RunOptions& options) {
    return run(TARVOS_ONEFILE_BIN, args, options);
}

std::string frame_of(const std::string& block) {
    if (block.size() < 13) {
        ADD_FAILURE() << "block of " << block.size() << " bytes has no frame";
        return "";
    }
    return block.substr(3, block.size() - 13);
}

std::string zstd_decode(const std::string& frame) {
    TempDir dir;
    write_file(dir / "frame.zst", frame);
    RunResult result = run(ZSTD_COMMAND, {"-q", "-d", "-c", dir / "frame.zst"});
    EXPECT_TRUE(result.exited && result.exit_code == 0) << "zstd -d failed: " << result.err;
    return result.out;
}

std::vector<StreamEntry> parse_stream(const std::string& stream) {
    std::vector<StreamEntry> entries;
    size_t at = 0;
    auto unit_at = [&](size_t i) {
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
        for (int i = 7; i >= 0; --i) size = (size << 8) | static_cast<unsigned char>(stream[at + static_cast<size_t>(i)]);
        at += 8;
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
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}
void put16(std::string& b, size_t at, uint16_t v) {
    b[at] = static_cast<char>(v & 0xff);
    b[at + 1] = static_cast<char>(v >> 8);
}

std::string make_pe(const std::vector<Section>& sections, uint16_t optional_size) {
    const size_t pe = 0x80;
    const size_t table = pe + 4 + 20 + optional_size;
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
        image.replace(h, std::min<size_t>(8, sections[i].name.size()), sections[i].name.substr(0, 8));
        put32(image, h + 8, static_cast<uint32_t>(sections[i].data.size()));
        put32(image, h + 16, sections[i].raw_size);
        put32(image, h + 20, static_cast<uint32_t>(image.size()));
        std::string raw = sections[i].data;
        raw.resize(sections[i].raw_size, '\0');
        image += raw;
    }
    return image;
}

size_t line_count(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

}  // namespace packtest
