"""The packer for Windows, tarvos-onefile.exe, run under wine and held against the Linux packer:
the same bytes for the same folder, the same refusals with the same words, Windows paths in
their forms, the progress line on a console, no temporary file after a killed run, and the
distribution folder. Each TestCase class is one CTest test (see CMakeLists.txt).

Wine shows the Linux file system as drive Z:, so both packers read the very same files: the
Linux packer by their Linux paths, the Windows packer by Z:\\ paths. What wine cannot show a
Windows program is left out and named where it would be: Windows symbolic links and junctions
(wine 8 makes neither; a Linux symbolic link looks like the file or folder it leads to, and
dangling or self-referring ones are not listed at all), names with an unpaired surrogate (wine
cannot create them), and Linux names that are not UTF-8 (wine shows them with U+FFFD).

Environment (set by CMakeLists.txt): WP_LINUX_PACKER, WP_WINDOWS_PACKER, WP_SHARE (the stub and
icon both packers use), WP_WINE_RUN, WP_WINE_PREFIX, WP_EXAMPLE_APP, WP_DIST_WINDOWS, WP_OBJDUMP,
WP_WORK (a scratch folder), WP_SIGN_STANDIN (a stand-in for a Windows signer, sign_standin.c).
"""

import fcntl
import os
import pty
import random
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import time
import unittest
import zipfile

ENV = os.environ
LINUX_PACKER = ENV["WP_LINUX_PACKER"]
WINDOWS_PACKER = ENV["WP_WINDOWS_PACKER"]
SHARE = ENV["WP_SHARE"]
WINE_RUN = ENV["WP_WINE_RUN"]
WINE_PREFIX = ENV["WP_WINE_PREFIX"]
EXAMPLE_APP = ENV["WP_EXAMPLE_APP"]
DIST_WINDOWS = ENV["WP_DIST_WINDOWS"]
OBJDUMP = ENV["WP_OBJDUMP"]
WORK = ENV["WP_WORK"]
# Generous bounds so that a hung process fails the test instead of blocking the run; they say
# nothing about speed.
RUN_LIMIT = 600


def winpath(path):
    """PATH as a Windows program under wine reaches it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def size_of(path):
    """The size of PATH, 0 when it is gone."""
    try:
        return os.path.getsize(path)
    except FileNotFoundError:
        return 0


def sample(size, seed):
    """Deterministic bytes that compress somewhat: words and noise."""
    rng = random.Random(seed)
    words = [b"alpha ", b"kernel32 ", b"export ", b"\n", b"0x0040 ", b"resource "]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) if rng.random() < 0.75 else rng.randbytes(8)
    return bytes(out[:size])


def linux(*args, env=None):
    full = dict(ENV, TARVOS_ONEFILE_SHARE=SHARE, **(env or {}))
    return subprocess.run([LINUX_PACKER, *args], capture_output=True, env=full, timeout=RUN_LIMIT)


def windows_command(packer=WINDOWS_PACKER):
    return [WINE_RUN, WINE_PREFIX, packer]


def windows_env(share=True):
    env = dict(ENV)
    env.pop("TARVOS_ONEFILE_SHARE", None)
    if share:
        env["TARVOS_ONEFILE_SHARE"] = winpath(SHARE)
    return env


def windows(*args, cwd=None, packer=WINDOWS_PACKER, share=True):
    result = subprocess.run(windows_command(packer) + list(args), capture_output=True, cwd=cwd,
                            env=windows_env(share), stdin=subprocess.DEVNULL, timeout=RUN_LIMIT)
    result.cwd, result.share = cwd, share
    return result


def failure_report(result):
    """What a failed packer run said, and for the Windows packer what wine says when the same
    command runs once more with wine's error and warning channels on: an exit status without a
    message of the packer's own has been seen under load, and only wine can tell why."""
    report = "exit status %d\nstandard output: %s\nstandard error: %s" % (
        result.returncode, result.stdout.decode(errors="replace"), result.stderr.decode(errors="replace"))
    if result.returncode != 0 and isinstance(result.args, list) and result.args[:1] == [WINE_RUN]:
        env = dict(windows_env(getattr(result, "share", True)), WINEDEBUG="err+all,warn+all,+seh,+process")
        again = subprocess.run(result.args, capture_output=True, env=env, cwd=getattr(result, "cwd", None),
                               stdin=subprocess.DEVNULL, timeout=RUN_LIMIT)
        lines = again.stderr.decode(errors="replace").splitlines()
        report += "\nonce more with wine's messages: exit status %d\n%s" % (again.returncode, "\n".join(lines[-60:]))
    return report


def run_on_terminal(command, env, cwd=None):
    """Runs COMMAND with standard error on a pseudo-terminal (under wine: a console); returns the
    exit status and what reached the terminal."""
    master, slave = pty.openpty()
    # Wide enough that the console does not wrap a message with a long path.
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 1000, 0, 0))
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=slave, env=env, cwd=cwd)
    os.close(slave)
    data = b""
    deadline = time.monotonic() + RUN_LIMIT
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 1)
        if not ready:
            if process.poll() is not None:
                break
            continue
        try:
            chunk = os.read(master, 65536)
        except OSError:  # the terminal reports EIO once every writer has closed it
            break
        if not chunk:
            break
        data += chunk
    os.close(master)
    return process.wait(timeout=RUN_LIMIT), data


class Case(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        os.makedirs(WORK, exist_ok=True)
        self.dir = tempfile.mkdtemp(prefix="wp-", dir=WORK)
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def make_app(self, name="app"):
        """A real main module (the pack-time checks want a DLL with run_code) and its DLL."""
        app = self.path(name)
        os.makedirs(app, exist_ok=True)
        for dll in ("app_main.dll", "greeting.dll"):
            shutil.copy(os.path.join(EXAMPLE_APP, dll), os.path.join(app, dll))
        return app

    def make_rich_app(self, big=False):
        """Nested folders, names outside ASCII, an empty file, a link to a file and a link to a
        folder outside the application (Linux links, which both packers follow)."""
        app = self.make_app()
        write(os.path.join(app, "data", "message.txt"), "hello\n")
        write(os.path.join(app, "data", "empty.bin"), b"")
        write(os.path.join(app, "a", "b", "c", "deep.txt"), sample(3000, 1))
        write(os.path.join(app, "données", "résumé.txt"), sample(5000, 2))
        write(os.path.join(app, "日本語", "ελληνικά.dat"), sample(7000, 3))
        write(os.path.join(app, "emoji_😀.bin"), sample(100, 4))
        write(os.path.join(app, "Zeta.txt"), "upper case sorts before lower\n")
        write(self.path("outside", "shared", "lib.txt"), sample(4000, 5))
        os.makedirs(os.path.join(app, "links"))
        os.symlink("../data/message.txt", os.path.join(app, "links", "file_link.txt"))
        os.symlink(self.path("outside"), os.path.join(app, "links", "folder_link"))
        if big:
            # More than one 16 MiB compression job.
            write(os.path.join(app, "big", "assets.pak"), sample(20 << 20, 6))
        return app

    def assert_packed(self, result):
        self.assertEqual(result.returncode, 0, failure_report(result))

    def linux_reference(self, app, command="block", *extra):
        out = self.path("reference." + ("exe" if command == "build" else "block"))
        self.assert_packed(linux(command, app, "--main", "app_main.dll", "--output", out, "--quiet", *extra))
        return read(out)


class ByteIdentity(Case):
    """The block (and the .exe) the Windows packer writes for a folder is the Linux packer's,
    byte for byte."""

    def test_example_application_block_exe_and_listing(self):
        for command, suffix in (("block", ".block"), ("build", ".exe")):
            with self.subTest(command=command):
                mine, theirs = self.path("linux" + suffix), self.path("windows" + suffix)
                self.assert_packed(linux(command, EXAMPLE_APP, "--main", "app_main.dll", "--output", mine, "--quiet"))
                self.assert_packed(windows(command, winpath(EXAMPLE_APP), "--main", "app_main.dll",
                                           "--output", winpath(theirs), "--quiet"))
                self.assertEqual(read(theirs), read(mine))
                listed_linux, listed_windows = linux("list", mine), windows("list", winpath(theirs))
                self.assertEqual(listed_windows.returncode, 0, listed_windows.stderr)
                self.assertEqual(listed_windows.stdout, listed_linux.stdout)
                self.assertIn(b"data\\message.txt\n", listed_windows.stdout)

    def test_nested_folders_names_outside_ascii_empty_file_and_links(self):
        app = self.make_rich_app(big=True)
        reference = self.linux_reference(app, "block", "--threads", "1")
        out = self.path("windows.block")
        self.assert_packed(windows("block", winpath(app), "--main", "app_main.dll", "--output", winpath(out),
                                   "--quiet", "--threads", "2"))
        self.assertEqual(read(out), reference)
        listing = windows("list", winpath(out)).stdout.decode()
        for name in ("links\\file_link.txt", "links\\folder_link\\shared\\lib.txt", "données\\résumé.txt",
                     "日本語\\ελληνικά.dat", "emoji_😀.bin", "0\tdata\\empty.bin", "big\\assets.pak"):
            self.assertIn(name, listing)

    def test_every_level_family(self):
        app = self.make_rich_app()
        for level in ("1", "3", "19"):
            with self.subTest(level=level):
                reference = self.linux_reference(app, "block", "--level", level)
                out = self.path("windows-%s.block" % level)
                self.assert_packed(windows("block", winpath(app), "--main", "app_main.dll", "--output", winpath(out),
                                           "--quiet", "--level", level))
                self.assertEqual(read(out), reference)


# A refusal: how to set up the folder, the arguments after the command, and the one line both
# packers print after "tarvos-onefile: ". In ARGS and MESSAGE, {d} is the test's folder and {s}
# the separator, as each packer writes them; {sys} ends a line with the system's own words.
REFUSALS = [
    ("FolderMissing", lambda c: None, ["{d}{s}app"],
     "{d}{s}app: cannot open application folder: {sys}"),
    ("FolderIsAFile", lambda c: write(c.path("app"), "a file"), ["{d}{s}app"],
     "{d}{s}app: application folder is not a folder"),
    ("FolderWithoutFiles", lambda c: os.makedirs(c.path("app", "empty", "deeper")), ["{d}{s}app"],
     "{d}{s}app: application folder has no regular file to pack"),
    ("MainMissing", lambda c: write(c.path("app", "other.dll"), "x"), ["{d}{s}app"],
     "{d}{s}app{s}app_main.dll: main module does not exist"),
    ("MainIsAFolder", lambda c: (c.make_app(), os.makedirs(c.path("app", "bin"))),
     ["{d}{s}app", "--main", "bin"], "{d}{s}app{s}bin: main module is not a regular file"),
    ("MainEscapesWithDotDot", lambda c: c.make_app(), ["{d}{s}app", "--main", "sub/../../app_main.dll"],
     "sub/../../app_main.dll: main module path leads outside the application folder; --main is relative to "
     "APP_DIR ({d}{s}app)"),
    ("MainAbsolute", lambda c: c.make_app(), ["{d}{s}app", "--main", "{s}app_main.dll"],
     "{s}app_main.dll: main module must be given relative to the application folder, not as an absolute path"),
    ("MainWithDrive", lambda c: c.make_app(), ["{d}{s}app", "--main", "C:app_main.dll"],
     "C:app_main.dll: main module path must not contain ':' (no drive letter or stream)"),
    ("FolderEndingInDot", lambda c: (c.make_app(), write(c.path("app", "dir.", "x.txt"), "x")), ["{d}{s}app"],
     "{d}{s}app{s}dir.{s}x.txt: \"dir.\" ends in a dot, which Windows drops from a file name"),
    ("NameEndingInSpace", lambda c: (c.make_app(), write(c.path("app", "x.txt "), "x")), ["{d}{s}app"],
     "{d}{s}app{s}x.txt : \"x.txt \" ends in a space, which Windows drops from a file name"),
    ("DeviceName", lambda c: (c.make_app(), write(c.path("app", "logs", "nul.txt"), "x")), ["{d}{s}app"],
     "{d}{s}app{s}logs{s}nul.txt: \"nul.txt\" is a reserved device name on Windows"),
    ("NamesDifferingInCase",
     lambda c: (c.make_app(), write(c.path("app", "Readme.txt"), "a"), write(c.path("app", "README.TXT"), "b")),
     ["{d}{s}app"],
     "{d}{s}app{s}Readme.txt: differs only in letter case from \"README.TXT\"; Windows would take them for "
     "the same name"),
    ("FoldersDifferingInCase",
     lambda c: (c.make_app(), write(c.path("app", "Données", "a"), "a"), write(c.path("app", "données", "b"), "b")),
     ["{d}{s}app"],
     "{d}{s}app{s}données{s}b: folder \"données\" differs only in letter case from folder \"Données\"; "
     "Windows would take them for the same name"),
    # Five folders of 250 characters: the Windows packer walks far past 260 characters here.
    ("NameTooLong",
     lambda c: (c.make_app(), write(c.path("app", *[ch * 250 for ch in "abcde"]), "x")), ["{d}{s}app"],
     "{d}{s}app{s}" + "{s}".join(ch * 250 for ch in "abcde") + ": name is 1254 UTF-16 units long; at most 1023 fit"),
    ("LinkBackToAnAncestor",
     lambda c: (c.make_app(), write(c.path("app", "sub", "x.txt"), "x"), os.symlink("..", c.path("app", "sub", "up"))),
     ["{d}{s}app"], "{d}{s}app{s}sub{s}up: symbolic link loop: leads back to the folder {d}{s}app"),
    ("OutputIsAFolder", lambda c: (c.make_app(), os.makedirs(c.path("out", "app.block"))), ["{d}{s}app"],
     "{d}{s}out{s}app.block: output is a folder"),
    # A missing output folder is made (test_every_form_of_the_output...), unless a file is in its way.
    ("OutputFolderBelowAFile", lambda c: (c.make_app(), write(c.path("out", "file"), "x")),
     ["{d}{s}app", "--output", "{d}{s}out{s}file{s}nowhere{s}app.block"],
     "{d}{s}out{s}file{s}nowhere: cannot create the output's folder: {sys}"),
    ("OutputIsTheMainModule", lambda c: c.make_app(), ["{d}{s}app", "--output", "{d}{s}app{s}app_main.dll"],
     "{d}{s}app{s}app_main.dll: output would replace the main module"),
    # Outputs no Windows program could open: the Windows packer would make them through the
    # "\\?\" form, the Linux packer a file no Windows user can start.
    ("OutputNul", lambda c: c.make_app(), ["{d}{s}app", "--output", "{d}{s}out{s}nul"],
     "{d}{s}out{s}nul: output name \"nul\" is a reserved device name on Windows"),
    ("OutputConExe", lambda c: c.make_app(), ["{d}{s}app", "--output", "{d}{s}out{s}con.exe"],
     "{d}{s}out{s}con.exe: output name \"con.exe\" is a reserved device name on Windows"),
    ("OutputAuxExe", lambda c: c.make_app(), ["{d}{s}app", "--output", "{d}{s}out{s}aux.exe"],
     "{d}{s}out{s}aux.exe: output name \"aux.exe\" is a reserved device name on Windows"),
    ("OutputCom1", lambda c: c.make_app(), ["{d}{s}app", "--output", "{d}{s}out{s}COM1"],
     "{d}{s}out{s}COM1: output name \"COM1\" is a reserved device name on Windows"),
    ("OutputEndingInDot", lambda c: c.make_app(), ["{d}{s}app", "--output", "{d}{s}out{s}t.exe."],
     "{d}{s}out{s}t.exe.: output name \"t.exe.\" ends in a dot, which Windows drops from a file name"),
    ("OutputEndingInSpace", lambda c: c.make_app(), ["{d}{s}app", "--output", "{d}{s}out{s}t.exe "],
     "{d}{s}out{s}t.exe : output name \"t.exe \" ends in a space, which Windows drops from a file name"),
]

# Mistakes in the command line: the line, then the hint.
USAGE_MISTAKES = [
    ("UnknownCommand", ["pack", "x"], "unknown command 'pack'", "Try 'tarvos-onefile --help' for usage."),
    ("MissingMain", ["block", "x", "--output", "y"], "block: missing --main REL",
     "Try 'tarvos-onefile block --help' for usage."),
    ("LevelOutOfRange", ["block", "x", "--main", "m", "--output", "y", "--level", "23"],
     "--level 23: must be a whole number from 1 to 22", "Try 'tarvos-onefile block --help' for usage."),
    ("ListWithoutFile", ["list"], "list: missing FILE", "Try 'tarvos-onefile list --help' for usage."),
]


class LinuxTarget(Case):
    """--target linux-x86_64: the Windows packer writes the Linux packer's executable byte for
    byte, for a real shared library and a real program compiled here, and reads it back the
    same way; the refusals are the same lines."""

    def compile_app(self):
        app = self.path("linux-app")
        os.makedirs(os.path.join(app, "bin"))
        source = self.path("main.c")
        write(source, '#include <stdio.h>\n'
                      'int run_code(int argc, char** argv, const char* path) { printf("%s\\n", path); return argc; }\n'
                      'int main(int argc, char** argv) { return run_code(argc, argv, argv[0]) - 1; }\n')
        subprocess.run(["cc", "-shared", "-fPIC", "-o", os.path.join(app, "libmain.so"), source], check=True)
        subprocess.run(["cc", "-o", os.path.join(app, "bin", "program"), source], check=True)
        write(os.path.join(app, "données", "notes.txt"), sample(5000, 7))
        return app

    def test_library_and_program_outputs_listing_and_info(self):
        app = self.compile_app()
        # The same file name from both packers: --cache's directory is named after it.
        for main, extra in (("libmain.so", []), ("bin/program", ["--start-in", "app"]), ("libmain.so", ["--cache"])):
            with self.subTest(main=main, extra=extra):
                mine, theirs = self.path(os.path.join("by-linux", "out")), self.path(os.path.join("by-windows", "out"))
                args = ["--main", main, "--target", "linux-x86_64", "--quiet", *extra]
                self.assert_packed(linux("build", app, "--output", mine, *args))
                self.assert_packed(windows("build", winpath(app), "--output", winpath(theirs), *args))
                self.assertEqual(read(theirs), read(mine))
                for command in ("list", "info"):
                    listed_linux, listed_windows = linux(command, mine), windows(command, winpath(theirs))
                    self.assertEqual(listed_windows.returncode, 0, failure_report(listed_windows))
                    self.assertEqual(listed_windows.stdout, listed_linux.stdout)
                self.assertIn(b"target: linux-x86_64\n", linux("info", mine).stdout)
                ran = subprocess.run([mine, "x"], capture_output=True, timeout=RUN_LIMIT,
                                     env=dict(os.environ, XDG_CACHE_HOME=self.path("cache"), TMPDIR=self.path("")))
                self.assertEqual(ran.returncode, 2 if main == "libmain.so" else 1, ran.stderr)

    def test_embed_of_one_block(self):
        app = self.compile_app()
        block = self.path("app.block")
        self.assert_packed(linux("block", app, "--main", "libmain.so", "--output", block, "--quiet", "--target",
                                 "linux-x86_64"))
        mine, theirs = self.path("linux-out"), self.path("windows-out")
        self.assert_packed(linux("embed", block, "--output", mine, "--target", "linux-x86_64", "--quiet"))
        self.assert_packed(windows("embed", winpath(block), "--output", winpath(theirs), "--target", "linux-x86_64",
                                   "--quiet"))
        self.assertEqual(read(theirs), read(mine))

    def test_refusals_are_the_same_lines(self):
        app = self.compile_app()
        write(os.path.join(app, "plain.txt"), "no library")
        for extra in (["--console"], ["--allow-shared-extract-dir"], ["--sign-command", "sign {}"],
                      ["--target", "linux"]):
            with self.subTest(extra=extra):
                mine = linux("build", app, "--main", "libmain.so", "--output", self.path("o"), "--target",
                             "linux-x86_64", *extra)
                theirs = windows("build", winpath(app), "--main", "libmain.so", "--output", winpath(self.path("o")),
                                 "--target", "linux-x86_64", *extra)
                self.assertEqual(mine.returncode, 1)
                self.assertEqual((theirs.returncode, theirs.stderr), (mine.returncode, mine.stderr))
        mine = linux("build", app, "--main", "plain.txt", "--output", self.path("o"), "--target", "linux-x86_64")
        theirs = windows("build", winpath(app), "--main", "plain.txt", "--output", winpath(self.path("o")), "--target",
                         "linux-x86_64")
        self.assertEqual(mine.returncode, 1)
        self.assertEqual(theirs.stderr.replace((winpath(app) + "\\").encode(), b"@/"),
                         mine.stderr.replace((app + "/").encode(), b"@/"))


class Refusals(Case):
    """The same refusals as the Linux packer, word for word, with Windows paths; exit status 1,
    nothing on standard output, no output and no temporary file left."""

    def render(self, text, windows_side):
        d = winpath(self.dir) if windows_side else self.dir
        return text.replace("{d}", d).replace("{s}", "\\" if windows_side else "/")

    def check_line(self, result, expected, who):
        self.assertEqual(result.returncode, 1, who)
        self.assertEqual(result.stdout, b"", who)
        err = result.stderr.decode()
        self.assertTrue(err.endswith("\n") and err.count("\n") == 1, "%s: not one line: %r" % (who, err))
        line = err[:-1]
        if expected.endswith("{sys}"):
            prefix = "tarvos-onefile: " + expected[: -len("{sys}")]
            self.assertTrue(line.startswith(prefix), "%s: %r does not start with %r" % (who, line, prefix))
            words = line[len(prefix):]
            self.assertTrue(words and not words.endswith(".") and "\r" not in words, "%s: %r" % (who, words))
        else:
            self.assertEqual(line, "tarvos-onefile: " + expected, who)

    def test_refusals(self):
        for label, setup, args, message in REFUSALS:
            with self.subTest(label):
                self.dir = tempfile.mkdtemp(prefix="wp-", dir=WORK)
                self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
                os.makedirs(self.path("out"), exist_ok=True)
                setup(self)
                if "--main" not in args:
                    args = args + ["--main", "app_main.dll"]
                if "--output" not in args:
                    args = args + ["--output", "{d}{s}out{s}app.block"]
                before = sorted(os.listdir(self.path("out")))
                for windows_side in (False, True):
                    rendered = [self.render(a, windows_side) for a in args]
                    run = windows if windows_side else linux
                    result = run("block", *rendered)
                    self.check_line(result, self.render(message, windows_side),
                                    "windows" if windows_side else "linux")
                    self.assertEqual(sorted(os.listdir(self.path("out"))), before, "output or temporary file left")

    def test_usage_mistakes(self):
        for label, args, line, hint in USAGE_MISTAKES:
            with self.subTest(label):
                for run in (linux, windows):
                    result = run(*args)
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stderr.decode(), "tarvos-onefile: %s\n%s\n" % (line, hint))


# Refusals of build that depend on no file: the line after "tarvos-onefile: ", the same on
# both packers. A spec is shown as typed, backslashes as they are.
BUILD_REFUSALS = [
    (["--extract-dir", "C:\\ProgramData\\MyApp"],
     "--extract-dir C:\\ProgramData\\MyApp: must start with {TEMP}, {HOME}, {CACHE_DIR} or {PROGRAM_DIR}: a folder "
     "other users can write to lets them plant a DLL that the application loads (--allow-shared-extract-dir accepts "
     "it)"),
    (["--extract-dir", "{TEMP}\\x{PID}/.."],
     "--extract-dir {TEMP}\\x{PID}/..: has a '..' component; the directory must be a folder of its own"),
    (["--extract-dir", "{TEMP}\\x{PID}\\.. "],
     "--extract-dir {TEMP}\\x{PID}\\.. : has a component '.. ' of dots and spaces only, which Windows drops or "
     "reads as '.' or '..'; the directory must be a folder of its own"),
    (["--extract-dir", "%TEMP%\\myapp"],
     "--extract-dir %TEMP%\\myapp: starts with %TEMP%, an environment variable, which the launcher does not "
     "expand; write {TEMP} instead, as in {TEMP}\\myapp"),
    (["--uac-admin", "--cache"],
     "--uac-admin with --cache: the application runs elevated and would load its code from a folder of the user's "
     "own, which the same user's programs running without elevation can change; leave out --cache (the built-in "
     "directory is fresh on every start)"),
]


class BuildRefusals(Case):
    """Refusals of build and embed options, word for word on both packers."""

    def test_extract_dir_and_elevation(self):
        app = self.make_app()
        os.makedirs(self.path("out"))
        for options, message in BUILD_REFUSALS:
            with self.subTest(options=options):
                for windows_side in (False, True):
                    run = windows if windows_side else linux
                    where = winpath if windows_side else (lambda p: p)
                    result = run("build", where(app), "--main", "app_main.dll", "--output",
                                 where(self.path("out", "x.exe")), "--quiet", *options)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertEqual(result.stderr.decode(), "tarvos-onefile: " + message + "\n")
                    self.assertEqual(os.listdir(self.path("out")), [])

    def test_outputs_windows_programs_cannot_open(self):
        """build's --output, named so that no Windows program could open it; the Windows packer
        writes nothing, not even through the "\\?\" form."""
        app = self.make_app()
        os.makedirs(self.path("out"))
        for name, problem in (("nul", "is a reserved device name on Windows"),
                              ("con.exe", "is a reserved device name on Windows"),
                              ("t.exe ", "ends in a space, which Windows drops from a file name")):
            for output in (winpath(self.path("out", name)), "\\\\?\\" + winpath(self.path("out", name))):
                with self.subTest(output=output):
                    result = windows("build", winpath(app), "--main", "app_main.dll", "--output", output, "--quiet")
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertEqual(result.stderr.decode(),
                                     'tarvos-onefile: %s: output name "%s" %s\n' % (output, name, problem))
                    self.assertEqual(os.listdir(self.path("out")), [])
            result = linux("build", app, "--main", "app_main.dll", "--output", self.path("out", name), "--quiet")
            self.assertEqual(result.stderr.decode(),
                             'tarvos-onefile: %s: output name "%s" %s\n' % (self.path("out", name), name, problem))

    def test_output_without_exe(self):
        """build's --output named without .exe, which Windows would not start as a program: the
        same line from both packers, the plain and the \\\\?\\ form alike, and nothing written."""
        app = self.make_app()
        os.makedirs(self.path("out"))
        problem = "does not end in .exe: Windows would not start it by a double-click or by its name"
        out = self.path("out", "app")
        for run, folder, output in ((windows, winpath(app), winpath(out)),
                                    (windows, winpath(app), "\\\\?\\" + winpath(out)),
                                    (linux, app, out)):
            with self.subTest(output=output):
                result = run("build", folder, "--main", "app_main.dll", "--output", output, "--quiet")
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stderr.decode(),
                                 'tarvos-onefile: %s: output name "app" %s\n' % (output, problem))
                self.assertEqual(os.listdir(self.path("out")), [])


class Paths(Case):
    """Windows paths in every form a user types lead to the same bytes."""

    def test_every_form_of_the_output_gives_the_linux_packers_exe(self):
        """{NAME} (through --cache) and the default OriginalFilename come from the output's last
        component, after either slash or a drive, as the Linux packer takes them from its path."""
        options = ["--quiet", "--cache", "--file-version", "1.2.3.4"]
        reference = self.path("ref", "sqlite.exe")
        os.makedirs(self.path("ref"))
        self.assert_packed(linux("build", EXAMPLE_APP, "--main", "app_main.dll", "--output", reference, *options))
        os.makedirs(self.path("outw"))
        w = winpath(self.dir)
        # (the output, where it lands), with the current folder at the test's folder
        forms = [
            ("outw\\sqlite.exe", self.path("outw", "sqlite.exe")),
            ("outw/sqlite.exe", self.path("outw", "sqlite.exe")),
            (".\\sqlite.exe", self.path("sqlite.exe")),
            ("Z:sqlite.exe", self.path("sqlite.exe")),
            (w + "\\outw\\sqlite.exe", self.path("outw", "sqlite.exe")),
            (w.replace("\\", "/") + "/outw/sqlite.exe", self.path("outw", "sqlite.exe")),
            ("\\\\?\\" + w + "\\outw\\sqlite.exe", self.path("outw", "sqlite.exe")),
            # Missing folders are made, the way each form names them.
            ("new\\deeper\\sqlite.exe", self.path("new", "deeper", "sqlite.exe")),
            ("\\\\?\\" + w + "\\new2/deeper\\sqlite.exe", self.path("new2", "deeper", "sqlite.exe")),
        ]
        for output, lands in forms:
            with self.subTest(output=output):
                self.assert_packed(windows("build", winpath(EXAMPLE_APP), "--main", "app_main.dll", "--output", output,
                                           *options, cwd=self.dir))
                self.assertEqual(read(lands), read(reference))
                os.remove(lands)

    def test_forms_of_the_application_folder_and_the_output(self):
        app = self.make_rich_app()
        os.makedirs(self.path("bin"))
        shutil.copy(os.path.join(app, "app_main.dll"), self.path("bin", "main.dll"))
        reference = self.linux_reference(app)
        w = winpath(self.dir)
        forms = [
            # (application folder, output), with the current folder at the test's folder
            (w + "\\app", w + "\\out.block"),
            (w.replace("\\", "/") + "/app", w.replace("\\", "/") + "/out.block"),
            ("\\\\?\\" + w + "\\app", "\\\\?\\" + w + "\\out.block"),
            ("app", "out.block"),
            (".\\app\\", ".\\sub\\..\\out.block"),
            ("Z:app", "Z:out.block"),
            (w[2:] + "\\app", w[2:] + "\\out.block"),
            (w + "\\bin\\..\\app", w + "/out.block"),
            (w + "\\app/links/..", w + "\\out.block"),
        ]
        for folder, output in forms:
            with self.subTest(folder=folder, output=output):
                result = windows("block", folder, "--main", "app_main.dll", "--output", output, "--quiet",
                                 cwd=self.dir)
                self.assert_packed(result)
                self.assertEqual(read(self.path("out.block")), reference)
                os.remove(self.path("out.block"))

    def test_main_module_given_with_either_separator(self):
        app = self.make_app()
        os.makedirs(os.path.join(app, "bin"))
        os.rename(os.path.join(app, "app_main.dll"), os.path.join(app, "bin", "app_main.dll"))
        out = self.path("reference.block")
        self.assert_packed(linux("block", app, "--main", "bin/app_main.dll", "--output", out, "--quiet"))
        for main in ("bin\\app_main.dll", "bin/app_main.dll", ".\\bin\\\\app_main.dll"):
            with self.subTest(main=main):
                mine = self.path("windows.block")
                self.assert_packed(windows("block", winpath(app), "--main", main, "--output", winpath(mine), "--quiet"))
                self.assertEqual(read(mine), read(out))

    def test_paths_longer_than_260_characters(self):
        deep = self.path(*["folder-%02d-with-a-long-name" % i for i in range(12)])
        os.makedirs(deep)
        self.assertGreater(len(winpath(deep)), 300)
        app = self.make_app(os.path.join(deep, "app"))
        write(os.path.join(app, "x" * 200, "y" * 50 + ".txt"), sample(1000, 7))
        reference = self.linux_reference(app)
        out = os.path.join(deep, "o" * 100 + ".block")
        self.assert_packed(windows("block", winpath(app), "--main", "app_main.dll", "--output", winpath(out), "--quiet"))
        self.assertEqual(read(out), reference)
        listed = windows("list", winpath(out))
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertIn(("x" * 200 + "\\" + "y" * 50 + ".txt").encode(), listed.stdout)


class Console(Case):
    """The progress line and the messages on a console, which under wine is a pseudo-terminal."""

    def test_progress_line_on_a_console_only(self):
        app = self.make_rich_app()
        args = ["block", winpath(app), "--main", "app_main.dll", "--output", winpath(self.path("o.block"))]
        status, shown = run_on_terminal(windows_command() + args, windows_env())
        self.assertEqual(status, 0, shown)
        self.assertRegex(shown, rb"\rpacking: 11/11 files, [0-9.]+/[0-9.]+ MB, [0-9.]+ MB/s")
        status, quiet = run_on_terminal(windows_command() + args + ["--quiet"], windows_env())
        self.assertEqual(status, 0, quiet)
        self.assertNotIn(b"packing:", quiet)
        piped = windows(*args)
        self.assertEqual(piped.returncode, 0, piped.stderr)
        self.assertNotIn(b"packing:", piped.stderr)

    def test_names_outside_ascii_reach_console_and_pipe_intact(self):
        missing = winpath(self.path("données-日本語"))
        expected = ("tarvos-onefile: %s: cannot open application folder: " % missing).encode()
        status, shown = run_on_terminal(windows_command() + ["block", missing, "--main", "m.dll", "--output", "o"],
                                        windows_env())
        self.assertEqual(status, 1)
        self.assertIn(expected, shown)
        piped = windows("block", missing, "--main", "m.dll", "--output", "o")
        self.assertTrue(piped.stderr.startswith(expected), piped.stderr)


class Interruption(Case):
    """A Windows packer killed while it writes leaves no temporary file and the earlier output
    as it was: the system removes files marked for deletion whatever ends the process."""

    def test_killed_run_leaves_no_temporary_file(self):
        app = self.make_app()
        write(os.path.join(app, "noise.bin"), random.Random(8).randbytes(48 << 20))
        for command, suffix in (("block", ".block"), ("build", ".exe")):
            with self.subTest(command=command):
                out_dir = self.path("out-" + command)
                output = os.path.join(out_dir, "app" + suffix)
                write(output, "output of an earlier run")
                process = subprocess.Popen(
                    windows_command() + [command, winpath(app), "--main", "app_main.dll", "--output",
                                         winpath(output), "--quiet", "--level", "19", "--threads", "1"],
                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                    env=windows_env())
                deadline = time.monotonic() + RUN_LIMIT
                temporary = []
                while time.monotonic() < deadline and process.poll() is None:
                    temporary = [n for n in os.listdir(out_dir) if n != "app" + suffix]
                    # Killed once compressed bytes are being written to a temporary file.
                    if any(size_of(os.path.join(out_dir, n)) > 0 for n in temporary):
                        break
                    time.sleep(0.05)
                self.assertIsNone(process.poll(), "the packer ended before it was killed")
                self.assertTrue(temporary, "no temporary file appeared")
                os.kill(process.pid, signal.SIGKILL)
                process.wait(timeout=RUN_LIMIT)
                # wineserver closes the dead process's handles a moment later.
                deadline = time.monotonic() + 30
                while time.monotonic() < deadline and len(os.listdir(out_dir)) > 1:
                    time.sleep(0.1)
                self.assertEqual(os.listdir(out_dir), ["app" + suffix])
                self.assertEqual(read(output), b"output of an earlier run")


class Signing(Case):
    """--sign-command in the Windows packer: the command is split by the Windows rules and
    started with CreateProcessW, one quoted argument at a time. The signer is a Windows program
    that copies in signatures osslsigncode made beforehand on the Linux side, so a signed
    executable of the Windows packer must be the Linux packer's signed one, byte for byte."""

    ODD = "sub dir\\ünï côde – x.dll"

    def make_signing_app(self):
        app = self.make_app()
        write(os.path.join(app, "data", "notes.txt"), "données\n")
        write(os.path.join(app, *self.ODD.split("\\")), read(os.path.join(app, "greeting.dll")))
        return app

    def test_signed_exe_is_the_linux_packers_and_verifies(self):
        osslsigncode = shutil.which("osslsigncode")
        openssl = shutil.which("openssl")
        if not osslsigncode or not openssl:
            self.fail("osslsigncode and openssl are needed (scripts/setup installs them)")
        key, cert = self.path("key.pem"), self.path("cert.pem")
        subprocess.run([openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "2", "-subj", "/CN=Tarvos Onefile test signer"], capture_output=True, check=True)
        app = self.make_signing_app()
        before = {n: read(os.path.join(r, n)) for r, _, files in os.walk(app) for n in files}
        prepared = self.path("prepared signatures")
        os.makedirs(prepared)
        # The Linux packer signs with osslsigncode and keeps each signed file under its name:
        # what the Windows stand-in copies in for the same files.
        keeper = self.path("sign-and-keep")
        write(keeper, f'#!/bin/sh\nset -e\n"{osslsigncode}" sign -certs "{cert}" -key "{key}" -n app -in "$1" '
                      f'-out "$2" >/dev/null\ncp "$2" "{prepared}/$(basename "$1")"\n')
        os.chmod(keeper, 0o755)
        linux_out = self.path("linux", "app.exe")
        os.makedirs(os.path.dirname(linux_out))
        self.assert_packed(linux("build", app, "--main", "app_main.dll", "--output", linux_out, "--quiet",
                                 "--sign-command", f"'{keeper}' {{in}} {{out}}"))
        verified = subprocess.run([osslsigncode, "verify", "-CAfile", cert, "-in", linux_out], capture_output=True)
        self.assertEqual(verified.returncode, 0, verified.stdout)

        standin = winpath(ENV["WP_SIGN_STANDIN"])
        for form, placeholders in (("in and out", "{in} {out}"), ("in place", "{}")):
            with self.subTest(form=form):
                out = self.path("windows " + form, "app.exe")
                os.makedirs(os.path.dirname(out))
                result = windows("build", winpath(app), "--main", "app_main.dll", "--output", winpath(out),
                                 "--sign-command", f'"{standin}" "{winpath(prepared)}" {placeholders}',
                                 "--require-signed")
                self.assert_packed(result)
                self.assertEqual(read(out), read(linux_out))
                self.assertEqual(os.listdir(os.path.dirname(out)), ["app.exe"], "a staging folder was left")
                self.assertEqual({n: read(os.path.join(r, n)) for r, _, files in os.walk(app) for n in files}, before)
                listing = windows("list", winpath(out)).stdout.decode()
                self.assertIn(self.ODD + "\tsigned\n", listing)
                self.assertIn("data\\notes.txt\n", listing)

    def test_failures_end_with_one_line_and_no_output(self):
        app = self.make_signing_app()
        standin = winpath(ENV["WP_SIGN_STANDIN"])
        empty = self.path("no signatures")
        os.makedirs(empty)
        cases = [
            ("no signature", f'"{standin}" "{winpath(empty)}" {{}}', [],
             "the sign command failed with exit code 5; the command printed: argument 1: " + winpath(empty)),
            ("hangs", f'"{standin}" hang {{}}', ["--sign-timeout", "3"],
             "the sign command did not finish within 3 s (--sign-timeout) and was ended"),
        ]
        for label, command, extra, expected in cases:
            with self.subTest(label=label):
                out_dir = self.path("out " + label)
                os.makedirs(out_dir)
                result = windows("build", winpath(app), "--main", "app_main.dll", "--output",
                                 winpath(os.path.join(out_dir, "app.exe")), "--sign-command", command, *extra)
                err = result.stderr.decode()
                self.assertEqual(result.returncode, 1, failure_report(result))
                self.assertEqual(err.count("\n"), 1, err)
                self.assertTrue(err.startswith("tarvos-onefile: " + winpath(app) + "\\app_main.dll: "), err)
                self.assertIn(expected, err)
                deadline = time.monotonic() + 30
                while time.monotonic() < deadline and os.listdir(out_dir):
                    time.sleep(0.1)
                self.assertEqual(os.listdir(out_dir), [])


class Distribution(Case):
    """dist-windows/: the packer finds its share folder beside itself, the zip holds the same
    files, and the .exe needs no DLL of the toolchain."""

    def test_packer_from_the_distribution_folder(self):
        packer = os.path.join(DIST_WINDOWS, "bin", "tarvos-onefile.exe")
        self.assertTrue(os.path.exists(packer), "run scripts/build first: %s is missing" % packer)
        mine, theirs = self.path("linux.exe"), self.path("windows.exe")
        self.assert_packed(linux("build", EXAMPLE_APP, "--main", "app_main.dll", "--output", mine, "--quiet"))
        self.assert_packed(windows("build", winpath(EXAMPLE_APP), "--main", "app_main.dll", "--output",
                                   winpath(theirs), "--quiet", packer=packer, share=False))
        self.assertEqual(read(theirs), read(mine))
        for args in (["--version"], ["--help"]):
            self.assertEqual(windows(*args, packer=packer, share=False).stdout, linux(*args).stdout)
        # And a Linux executable, from the Linux stub the tree carries.
        source = self.path("main.c")
        write(source, "int run_code(int argc, char** argv, const char* path) { return argc + !argv + !path; }\n")
        app = self.path("linux-app")
        os.makedirs(app)
        subprocess.run(["cc", "-shared", "-fPIC", "-o", os.path.join(app, "libmain.so"), source], check=True)
        mine, theirs = self.path("linux-out"), self.path("windows-out")
        self.assert_packed(linux("build", app, "--main", "libmain.so", "--output", mine, "--quiet", "--target",
                                 "linux-x86_64"))
        self.assert_packed(windows("build", winpath(app), "--main", "libmain.so", "--output", winpath(theirs), "--quiet",
                                   "--target", "linux-x86_64", packer=packer, share=False))
        self.assertEqual(read(theirs), read(mine))

    def test_zip_holds_the_folder(self):
        archive = os.path.join(DIST_WINDOWS, "tarvos-onefile-windows-x86_64.zip")
        with zipfile.ZipFile(archive) as z:
            members = {i.filename: i for i in z.infolist() if not i.is_dir()}
            top = "tarvos-onefile-windows-x86_64/"
            files = {}
            for root, _, names in os.walk(DIST_WINDOWS):
                for name in names:
                    full = os.path.join(root, name)
                    if full != archive:
                        files[top + os.path.relpath(full, DIST_WINDOWS)] = full
            self.assertEqual(sorted(members), sorted(files))
            for member, full in files.items():
                self.assertEqual(z.read(member), read(full), member)
        for needed in ("bin/tarvos-onefile.exe", "share/tarvos-onefile/launcher.exe", "share/tarvos-onefile/tarvos.ico",
                       "share/tarvos-onefile/launcher-linux-x86_64",
                       "lib/cmake/TarvosOnefile/TarvosOnefileConfig.cmake",
                       "lib/cmake/TarvosOnefile/TarvosOnefileConfigVersion.cmake", "include/tarvos_onefile.h",
                       "share/tarvos-onefile/mingw-w64-x86_64.cmake",
                       "x86_64-w64-mingw32/lib/cmake/TarvosOnefile/TarvosOnefileConfig.cmake",
                       "x86_64-w64-mingw32/lib/cmake/TarvosOnefile/TarvosOnefileConfigVersion.cmake"):
            self.assertIn(top + needed, members)

    def test_imports_only_system_dlls(self):
        dump = subprocess.run([OBJDUMP, "-p", os.path.join(DIST_WINDOWS, "bin", "tarvos-onefile.exe")],
                              capture_output=True, text=True, check=True).stdout
        dlls = sorted({line.split(":", 1)[1].strip().lower() for line in dump.splitlines() if "DLL Name:" in line})
        self.assertTrue(dlls)
        for dll in dlls:
            self.assertIn(dll, {"kernel32.dll", "msvcrt.dll", "shell32.dll", "user32.dll", "advapi32.dll"}, dlls)


if __name__ == "__main__":
    unittest.main()
