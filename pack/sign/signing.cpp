#include "pack/sign/signing.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "pack/check/app_check.h"
#include "pack/check/pe_file.h"
#include "pack/error.h"
#include "pack/file_path.h"
#include "pack/mapped_file.h"
#include "pack/os/os.h"
#include "pack/output_file.h"
#include "pack/progress.h"
#include "pack/sign/authenticode.h"

namespace pack::sign {

namespace {

// Long enough for a signer that asks a hardware token or a cloud service and a time-stamp
// server; short enough that a hung one does not hold a build for good.
constexpr int kDefaultTimeoutSeconds = 300;
constexpr int kMaxTimeoutSeconds = 24 * 3600;
constexpr size_t kLinesShown = 3;

std::string base_name(const std::string& path) {
    size_t cut = path.find_last_of(os::path_style() == PathStyle::windows ? "/\\" : "/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The last few non-empty lines of a program's output, joined into one line.
std::string last_lines(const std::string& output) {
    std::vector<std::string> lines;
    size_t end = output.size();
    while (end > 0 && lines.size() < kLinesShown) {
        size_t start = output.find_last_of('\n', end - 1);
        size_t from = start == std::string::npos ? 0 : start + 1;
        std::string line = output.substr(from, end - from);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        if (!line.empty()) lines.push_back(line);
        if (start == std::string::npos) break;
        end = start;
    }
    std::string joined;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) joined += (joined.empty() ? "" : " | ") + *it;
    return printable(joined);
}

// TEXT, then the command's last lines; when it printed none, SILENCE says so where that helps.
std::string with_output(const std::string& text, const os::ProgramRun& run, const char* silence = " and printed nothing") {
    std::string lines = last_lines(run.output);
    return lines.empty() ? text + silence : text + "; the command printed: " + lines;
}

// FOLDER/NAME with this system's separator: the paths go to the user's signer as they are.
std::string join(const std::string& folder, const std::string& name) {
    return folder + (os::path_style() == PathStyle::windows ? "\\" : "/") + name;
}

// Whether the file at PATH is a PE file whose signature matches it; "" or the problem.
std::string signature_problem(const std::string& path) {
    os::FileInfo info;
    if (int e = os::path_info(path, false, &info)) return "the signed file cannot be found: " + os::error_text(e);
    if (info.kind != os::Kind::kRegular) return "the signed file is not a regular file";
    if (info.size == 0) return "the signed file is empty";
    MappedFile mapped(path, "cannot read the signed file");
    if (!starts_as_pe(mapped.bytes())) return "the file came back as no PE file";
    SignatureCheck check = check_signature(mapped.bytes());
    if (check.state == SignatureState::kUnsigned) return "the file came back unsigned";
    if (check.state == SignatureState::kMismatch) return "the file came back with a signature that does not match it (" + check.problem + ")";
    return "";
}

}  // namespace

void SignOptions::declare(OptionParser& parser) {
    parser.value("--sign-command", &command_text_, &has_command_);
    parser.value("--sign-timeout", &timeout_text_, &has_timeout_);
    parser.flag("--require-signed", &require_signed_);
}

void SignOptions::check() {
    if (has_timeout_ && !has_command_) throw UsageError("--sign-timeout needs --sign-command");
    timeout_seconds_ =
        has_timeout_ ? parse_int_option("--sign-timeout", timeout_text_, 1, kMaxTimeoutSeconds) : kDefaultTimeoutSeconds;
    if (!has_command_) return;
    command_.emplace(command_text_,
                     os::path_style() == PathStyle::windows ? CommandStyle::kWindows : CommandStyle::kPosix);
}

Staging::Staging(const std::string& output) {
    // Every path below is handed to the user's command: absolute, so that a command that runs
    // elsewhere finds it, and so that an output named "-x.exe" never makes a '{}' that the
    // signer reads as an option.
    std::string absolute;
    if (int e = os::absolute_path(output, &absolute)) fail_errno(output, "cannot find the current folder", e);
    if (int e = os::create_staging_folder(absolute + ".sign-", &path_)) {
        fail_errno(output, "cannot create a private folder for signing in " + folder_of(output), e);
    }
}

Staging::~Staging() { os::remove_staging_folder(); }

std::string Staging::new_folder() {
    std::string folder = join(path_, std::to_string(next_++));
    if (int e = os::create_private_folder(folder)) fail_errno(folder, "cannot create a folder for signing", e);
    return folder;
}

std::string Staging::place_for(const std::string& name) { return join(new_folder(), name); }

void sign_one(const std::string& path, const std::string& shown, const SignOptions& options, Staging& staging) {
    const SignCommand& command = options.command();
    std::string out;
    if (command.writes_new_file()) {
        // The signed copy keeps the file's name (signers may look at it), in a folder of its own.
        out = staging.place_for(base_name(path));
    }
    os::ProgramRun run;
    std::vector<std::string> arguments = command.arguments(path, out);
    if (int e = os::run_program(arguments, options.timeout_seconds(), &run)) {
        fail(shown, "cannot start the sign command '" + printable(arguments[0]) + "': " + os::error_text(e));
    }
    if (run.timed_out) {
        fail(shown, with_output("the sign command did not finish within " + std::to_string(options.timeout_seconds()) +
                                    " s (--sign-timeout) and was ended",
                                run));
    }
    if (!run.exited) fail(shown, with_output("the sign command was " + run.ending, run));
    if (run.exit_code != 0) {
        fail(shown, with_output("the sign command failed with exit code " + std::to_string(run.exit_code), run));
    }
    if (command.writes_new_file()) {
        os::FileInfo info;
        if (int e = os::path_info(out, false, &info)) {
            fail(shown, with_output("the sign command exited with code 0 but wrote no {out} file (" + os::error_text(e) + ")", run));
        }
        if (info.kind != os::Kind::kRegular) fail(shown, with_output("the sign command's {out} is not a regular file", run));
        if (int e = os::replace_file(out, path)) fail_errno(shown, "cannot take the signed copy", e);
    }
    std::string problem = signature_problem(path);
    if (!problem.empty()) fail(shown, with_output("the sign command exited with code 0 but " + problem, run, ""));
}

void sign_application(std::vector<AppFile>& files, const SignOptions& options, Staging& staging, int threads,
                      bool quiet) {
    // The programs and libraries, and their private copies.
    struct Job {
        size_t index;
        std::string copy;
    };
    std::vector<Job> jobs;
    uint64_t bytes = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!file_starts_as_pe(files[i].path)) continue;
        jobs.push_back(Job{i, staging.place_for(base_name(files[i].rel_path))});
        bytes += files[i].size;
    }

    Progress progress(!quiet && os::standard_error_is_terminal(), jobs.size(), bytes, "signing");
    std::mutex lock;
    std::atomic<size_t> next{0};
    // The lowest job that failed (jobs.size() while none has). Jobs above it are not started;
    // those below it run to their end, so the failure reported is always the first file's in
    // order that fails, whichever command ends first.
    std::atomic<size_t> first_failed{jobs.size()};
    auto note_failure = [&](size_t j) {
        size_t seen = first_failed.load();
        while (j < seen && !first_failed.compare_exchange_weak(seen, j)) {
        }
    };
    std::vector<std::string> errors(jobs.size());

    // The private copies are made by a thread of their own, in the jobs' order, while the
    // commands run: a command waits only for its own file's copy, and copying, which is the
    // disk's work, overlaps with signing, which is mostly the signer's.
    std::condition_variable copy_made;
    size_t copies_made = 0;  // under `lock`; every job below it has its copy or its error
    std::thread copier([&] {
        for (size_t j = 0; j < jobs.size() && j < first_failed; ++j) {
            std::string error;
            if (int e = os::copy_file(files[jobs[j].index].path, jobs[j].copy)) {
                try {
                    fail_errno(files[jobs[j].index].path, "cannot copy for signing", e);
                } catch (const PackError& failure) {
                    error = failure.what();
                }
            }
            std::lock_guard<std::mutex> guard(lock);
            if (!error.empty()) {
                errors[j] = error;
                note_failure(j);
            }
            copies_made = j + 1;
            copy_made.notify_all();
        }
        std::lock_guard<std::mutex> guard(lock);
        copies_made = jobs.size();
        copy_made.notify_all();
    });
    auto worker = [&] {
        for (;;) {
            size_t j = next++;
            if (j >= jobs.size() || j >= first_failed) return;
            {
                std::unique_lock<std::mutex> guard(lock);
                copy_made.wait(guard, [&] { return copies_made > j; });
                if (j >= first_failed) return;
            }
            const AppFile& file = files[jobs[j].index];
            try {
                sign_one(jobs[j].copy, file.path, options, staging);
            } catch (const PackError& e) {
                errors[j] = e.what();
                note_failure(j);
            }
            std::lock_guard<std::mutex> guard(lock);
            progress.add_bytes(file.size);
            progress.file_done();
        }
    };
    std::vector<std::thread> workers;
    size_t count = std::min<size_t>(static_cast<size_t>(std::max(threads, 1)), jobs.size());
    for (size_t t = 1; t < count; ++t) workers.emplace_back(worker);
    if (count > 0) worker();
    for (std::thread& t : workers) t.join();
    copier.join();
    for (const std::string& error : errors) {
        if (!error.empty()) throw PackError(error);
    }
    progress.finish();
    for (const Job& job : jobs) files[job.index].path = job.copy;
}

void require_signed(const std::vector<AppFile>& files, const std::string& app_dir) {
    std::vector<std::string> unsigned_files, mismatched;
    for (const AppFile& file : files) {
        if (!file_starts_as_pe(file.path)) continue;
        MappedFile mapped(file.path, "cannot read");
        SignatureState state = check_signature(mapped.bytes()).state;
        if (state == SignatureState::kUnsigned) unsigned_files.push_back(printable(file.rel_path));
        if (state == SignatureState::kMismatch) mismatched.push_back(printable(file.rel_path));
    }
    if (unsigned_files.empty() && mismatched.empty()) return;
    auto join = [](const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
        return text;
    };
    std::string problem = "refused because of --require-signed:";
    if (!unsigned_files.empty()) problem += " unsigned: " + join(unsigned_files);
    if (!mismatched.empty()) {
        problem += std::string(unsigned_files.empty() ? "" : ";") + " signature does not match: " + join(mismatched);
    }
    fail(app_dir, problem);
}

}  // namespace pack::sign
