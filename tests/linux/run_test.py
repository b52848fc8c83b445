"""The Linux launcher run for real: applications made of the fixtures (fixtures/) are packed by
the built packer with the built stub, started natively and checked from outside: their output,
exit status, what is left in the temporary folder. Each run gets a temporary folder of its own
(TMPDIR), so that "nothing left" means exactly that.

Usage: run_test.py GROUP, GROUP one of the TestCase classes below (one CTest test each). A group
that needs what this machine cannot give (root, for mount namespaces and a second user) exits
77, CTest's skip, after one line saying why.

Environment (set by CMakeLists.txt): LINUX_TEST_PACKER, LINUX_TEST_SHARE (the folder holding
launcher-linux-x86_64), LINUX_TEST_LIBRARY, LINUX_TEST_HELPER, LINUX_TEST_PROGRAM.
"""

import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

ENV = os.environ
PACKER = ENV["LINUX_TEST_PACKER"]
SHARE = ENV["LINUX_TEST_SHARE"]
# Generous bounds, so that a hung process fails the test instead of blocking the run; they say
# nothing about speed.
RUN_LIMIT = 60
# How long the reaper may take to remove a killed launcher's directory.
REAPER_LIMIT = 10
NOBODY = 65534


# ---- making applications ---------------------------------------------------------------------

def make_library_app(root):
    """The main library with its helper in lib/ and a data file: libapp.so is the main module."""
    app = os.path.join(root, "app")
    os.makedirs(os.path.join(app, "lib"))
    os.makedirs(os.path.join(app, "data"))
    shutil.copy(ENV["LINUX_TEST_LIBRARY"], os.path.join(app, "libapp.so"))
    shutil.copy(ENV["LINUX_TEST_HELPER"], os.path.join(app, "lib", "libhelper.so"))
    with open(os.path.join(app, "data", "info.txt"), "w") as f:
        f.write("hello data\n")
    return app


def make_program_app(root):
    app = os.path.join(root, "app")
    os.makedirs(os.path.join(app, "bin"))
    shutil.copy(ENV["LINUX_TEST_PROGRAM"], os.path.join(app, "bin", "app_program"))
    with open(os.path.join(app, "readme.txt"), "w") as f:
        f.write("a program's data\n")
    return app


def pack(app, main, output, *options):
    result = subprocess.run(
        [PACKER, "build", app, "--main", main, "--target", "linux-x86_64", "--output", output, "--quiet",
         *options],
        env=dict(ENV, TARVOS_ONEFILE_SHARE=SHARE), capture_output=True, text=True, timeout=RUN_LIMIT)
    if result.returncode != 0:
        raise AssertionError(f"packing failed: {result.stderr}")
    return output


# ---- running them ----------------------------------------------------------------------------

class Workspace(unittest.TestCase):
    """A test with a folder of its own, a temporary folder for the runs inside it, and helpers
    that run an executable there and check what it left."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="linux-run-")
        os.chmod(self.root, 0o755)
        self.temp = os.path.join(self.root, "tmp")
        os.mkdir(self.temp)
        self.cache = os.path.join(self.root, "cache")

    def tearDown(self):
        subprocess.run(["chmod", "-R", "u+rwx", self.root], capture_output=True)
        shutil.rmtree(self.root, ignore_errors=True)

    def environment(self, **more):
        env = dict(ENV, TMPDIR=self.temp, XDG_CACHE_HOME=self.cache)
        env.pop("TARVOS_ONEFILE_DIRECTORY", None)
        env.pop("TARVOS_ORIGINAL_ARGV0", None)
        env.update(more)
        return env

    def run_exe(self, command, env=None, cwd=None):
        return subprocess.run(command, env=env or self.environment(), cwd=cwd or self.root, capture_output=True,
                              timeout=RUN_LIMIT)

    def assert_nothing_left(self, folder=None, wait=0.0):
        folder = folder or self.temp
        deadline = time.monotonic() + wait
        while os.listdir(folder) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(os.listdir(folder), [], f"left in {folder}")

    def report(self, result):
        """The key=value lines of a fixture's report."""
        lines = {}
        for line in result.stdout.decode("utf-8", "surrogateescape").splitlines():
            key, _, value = line.partition("=")
            lines.setdefault(key, value)
        return lines

    def wait_for_file(self, path):
        deadline = time.monotonic() + RUN_LIMIT
        while not os.path.exists(path):
            if time.monotonic() > deadline:
                self.fail(f"{path} never appeared")
            time.sleep(0.02)
        with open(path) as f:
            pid, folder = f.read().split(maxsplit=1)
        return int(pid), folder.strip()


def process_alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(") ")[-1][0] != "Z"
    except FileNotFoundError:
        return False


def as_root_reason():
    """Why the namespace and second-user cases cannot run here, or None when they can."""
    if os.geteuid() != 0:
        return "needs root (mount namespaces, a second user)"
    probe = subprocess.run(["unshare", "-m", "true"], capture_output=True)
    if probe.returncode != 0:
        return f"unshare -m fails here: {probe.stderr.decode().strip()}"
    return None


def in_namespace_with_tmpfs(mount_point, mount_options, command):
    """COMMAND in a mount namespace of its own in which MOUNT_POINT is a fresh tmpfs."""
    script = 'mount -t tmpfs -o "$1" tmpfs "$2" && chmod 1777 "$2" && shift 2 && exec "$@"'
    return ["unshare", "-m", "sh", "-c", script, "sh", mount_options, mount_point, *command]


# ---- the groups ------------------------------------------------------------------------------

class LibraryRun(Workspace):
    """A main library loaded in the launcher's own process."""

    def setUp(self):
        super().setUp()
        self.exe = pack(make_library_app(self.root), "libapp.so", os.path.join(self.root, "myapp"))

    def test_arguments_reach_run_code_whole(self):
        cases = [
            [],
            ["plain"],
            ["", "with space", ""],
            ["äöü €", "日本語", "tab\there"],
            ["--option=value", "-", "'quoted'", '"double"', "$HOME", "*"],
        ]
        for arguments in cases:
            with self.subTest(arguments=arguments):
                result = self.run_exe([self.exe, "report", "0", *arguments])
                self.assertEqual(result.returncode, 0, result.stderr)
                lines = self.report(result)
                self.assertEqual(lines["argc"], str(3 + len(arguments)))
                self.assertEqual(lines["arg0"], f"[{self.exe}]")
                for i, argument in enumerate(arguments):
                    self.assertEqual(lines[f"arg{i + 3}"], f"[{argument}]")
                self.assert_nothing_left()

    def test_the_application_sees_its_own_folder(self):
        result = self.run_exe([self.exe, "report"])
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = self.report(result)
        folder = os.path.dirname(lines["path"])
        self.assertEqual(os.path.dirname(folder), self.temp)
        self.assertRegex(os.path.basename(folder), r"^onefile_\d+_\d{6}_[A-Za-z0-9_-]{11}$")
        self.assertEqual(lines["folder_mode"], "700")
        self.assertEqual(lines["helper"], "from libhelper")
        self.assertEqual(lines["data"], "hello data")
        self.assertEqual(lines["listing"], ".tarvos-onefile-stamp,data,lib,libapp.so")
        self.assertEqual(lines["cwd"], self.root)
        self.assertEqual(lines["directory"], self.root)
        self.assertEqual(lines["original_argv0"], self.exe)
        self.assert_nothing_left()

    def test_exit_status_is_run_codes_result(self):
        for returned, status in [(0, 0), (7, 7), (255, 255), (256, 0), (300, 44), (-1, 255)]:
            with self.subTest(returned=returned):
                result = self.run_exe([self.exe, "report", str(returned)])
                self.assertEqual(result.returncode, status, result.stderr)
                self.assert_nothing_left()

    def test_exit_called_by_the_application_removes_the_folder(self):
        result = self.run_exe([self.exe, "exit", "9"])
        self.assertEqual(result.returncode, 9, result.stderr)
        self.assert_nothing_left()

    def test_folders_the_application_made_read_only_are_removed(self):
        result = self.run_exe([self.exe, "lock-up"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assert_nothing_left()

    def test_a_process_the_application_forked_keeps_the_folder_while_it_runs(self):
        result = self.run_exe([self.exe, "outlive", os.path.join(self.root, "outlived")])
        self.assertEqual(result.returncode, 0, result.stderr)
        # The forked process waits for the go before it looks: the folder is its own until then.
        self.assertEqual(len(os.listdir(self.temp)), 1)
        open(os.path.join(self.root, "outlived.go"), "w").close()
        deadline = time.monotonic() + RUN_LIMIT
        while not os.path.exists(os.path.join(self.root, "outlived")) and time.monotonic() < deadline:
            time.sleep(0.05)
        with open(os.path.join(self.root, "outlived")) as f:
            self.assertEqual(f.read(), "present\n")
        self.assert_nothing_left(wait=REAPER_LIMIT)

    def test_a_file_mode_mask_that_takes_the_owners_bits(self):
        result = self.run_exe(["sh", "-c", 'umask 0377 && exec "$0" report', self.exe])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.report(result)["data"], "hello data")
        self.assert_nothing_left()

    def test_start_in_app(self):
        exe = pack(os.path.join(self.root, "app"), "libapp.so", os.path.join(self.root, "in-app"), "--start-in", "app")
        result = self.run_exe([exe, "report"])
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = self.report(result)
        self.assertEqual(lines["cwd"], os.path.dirname(lines["path"]))
        self.assert_nothing_left()

    def test_started_through_a_relative_path(self):
        result = self.run_exe(["./myapp", "report"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.report(result)["arg0"], "[./myapp]")
        self.assert_nothing_left()


class ProgramRun(Workspace):
    """A main program started as the launcher's child."""

    def setUp(self):
        super().setUp()
        self.exe = pack(make_program_app(self.root), "bin/app_program", os.path.join(self.root, "myprogram"))

    def test_arguments_exit_status_and_its_own_path(self):
        result = self.run_exe([self.exe, "report", "42", "", "a b", "ü"])
        self.assertEqual(result.returncode, 42, result.stderr)
        lines = self.report(result)
        self.assertEqual(lines["argc"], "6")
        program = lines["arg0"].strip("[]")
        self.assertEqual(os.path.basename(program), "app_program")
        self.assertEqual(os.path.dirname(os.path.dirname(os.path.dirname(program))), self.temp)
        self.assertEqual([lines["arg3"], lines["arg4"], lines["arg5"]], ["[]", "[a b]", "[ü]"])
        self.assertEqual(lines["cwd"], self.root)
        self.assertEqual(lines["original_argv0"], self.exe)
        self.assert_nothing_left()

    def test_a_program_killed_by_a_signal_ends_the_launcher_alike(self):
        for number in [signal.SIGTERM, signal.SIGSEGV, signal.SIGABRT]:
            with self.subTest(signal=number.name):
                result = self.run_exe([self.exe, "raise", str(int(number))])
                self.assertEqual(result.returncode, -int(number), result.stderr)
                self.assert_nothing_left()
        self.assertFalse([name for name in os.listdir(self.root) if name.startswith("core")])

    def test_signals_sent_to_the_launcher_reach_the_program(self):
        for number in [signal.SIGTERM, signal.SIGINT, signal.SIGHUP]:
            with self.subTest(signal=number.name):
                marker = os.path.join(self.root, f"waiting-{int(number)}")
                launcher = subprocess.Popen([self.exe, "wait", marker], env=self.environment(), cwd=self.root)
                try:
                    self.wait_for_file(marker)
                    launcher.send_signal(number)
                    self.assertEqual(launcher.wait(RUN_LIMIT), 3)
                finally:
                    launcher.kill()
                with open(marker + ".signal") as f:
                    self.assertEqual(int(f.read()), int(number))
                self.assert_nothing_left()

    def test_a_file_mode_mask_that_takes_the_owners_bits(self):
        result = self.run_exe(["sh", "-c", 'umask 0377 && exec "$0" report 5', self.exe])
        self.assertEqual(result.returncode, 5, result.stderr)
        self.assert_nothing_left()

    def test_start_in_app(self):
        exe = pack(os.path.join(self.root, "app"), "bin/app_program", os.path.join(self.root, "in-app"),
                   "--start-in", "app")
        result = self.run_exe([exe, "report"])
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = self.report(result)
        # The top of the unpacked folder, whatever folder of it holds the program.
        self.assertEqual(lines["cwd"], os.path.dirname(os.path.dirname(lines["arg0"].strip("[]"))))
        self.assert_nothing_left()


class KilledRun(Workspace):
    """A launcher killed from outside leaves nothing behind: its reaper removes the folder, and
    a main program ends with it."""

    def kill_while_running(self, exe, how):
        marker = os.path.join(self.root, "waiting")
        launcher = subprocess.Popen([exe, "wait", marker], env=self.environment(), cwd=self.root,
                                    stdout=subprocess.PIPE)
        try:
            pid, folder = self.wait_for_file(marker)
            self.assertTrue(os.path.isdir(folder))
            launcher.send_signal(how)
            launcher.wait(RUN_LIMIT)
            # The launcher's output ends with the launcher: nothing else holds it open.
            self.assertEqual(launcher.stdout.read(), b"")
        finally:
            launcher.kill()
            launcher.stdout.close()
        self.assert_nothing_left(wait=REAPER_LIMIT)
        return pid

    def test_sigkill_of_a_library_run(self):
        self.kill_while_running(pack(make_library_app(self.root), "libapp.so", os.path.join(self.root, "lib-run")),
                                signal.SIGKILL)

    def test_sigterm_of_a_library_run_that_does_not_handle_it(self):
        self.kill_while_running(pack(make_library_app(self.root), "libapp.so", os.path.join(self.root, "lib-run")),
                                signal.SIGTERM)

    def test_sigkill_of_a_program_run_ends_the_program(self):
        exe = pack(make_program_app(self.root), "bin/app_program", os.path.join(self.root, "program-run"))
        program = self.kill_while_running(exe, signal.SIGKILL)
        deadline = time.monotonic() + REAPER_LIMIT
        while process_alive(program) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertFalse(process_alive(program))


class BadInput(Workspace):
    """Damaged executables and unusable folders: one line, exit status 2, nothing left."""

    def setUp(self):
        super().setUp()
        self.exe = pack(make_library_app(self.root), "libapp.so", os.path.join(self.root, "myapp"))
        with open(self.exe, "rb") as f:
            self.image = f.read()
        self.head = self.image.index(b"TVONEFILE-ELF-1\0")

    def variant(self, name, data):
        path = os.path.join(self.root, name)
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, 0o755)
        return path

    def assert_refused(self, result, line, status=2):
        self.assertEqual(result.returncode, status, result.stderr)
        self.assertEqual(result.stderr.decode().splitlines(), [line])
        self.assertEqual(result.stdout, b"")

    def test_damaged_block(self):
        for offset in [3, 40, 400]:
            with self.subTest(offset=offset):
                data = bytearray(self.image)
                data[self.head + 64 + offset] ^= 0x5A
                result = self.run_exe([self.variant(f"damaged-{offset}", bytes(data)), "report"])
                self.assert_refused(result, "Error, couldn't decode attached data.")
                self.assert_nothing_left()

    def test_no_block(self):
        data = bytearray(self.image)
        data[self.head + 64:self.head + 67] = b"XYZ"
        result = self.run_exe([self.variant("no-magic", bytes(data)), "report"])
        self.assert_refused(result, "Error, couldn't find attached data header.")
        self.assert_nothing_left()

    def test_file_cut_short_inside_the_block(self):
        # A block larger than a few pages, so that the file ends pages before the segment does.
        big = os.path.join(self.root, "app", "data", "noise.bin")
        with open(big, "wb") as f:
            f.write(os.urandom(1 << 20))
        exe = pack(os.path.join(self.root, "app"), "libapp.so", os.path.join(self.root, "big"))
        with open(exe, "rb") as f:
            image = f.read()
        head = image.index(b"TVONEFILE-ELF-1\0")
        result = self.run_exe([self.variant("cut", image[:head + 200000]), "report"])
        self.assert_refused(result, "Error, couldn't decode attached data.")
        self.assert_nothing_left()

    def test_temporary_folder_missing(self):
        missing = os.path.join(self.root, "no-such-folder")
        result = self.run_exe([self.exe, "report"], env=self.environment(TMPDIR=missing))
        self.assert_refused(result, f"Error, couldn't open the temporary folder '{missing}'. ([Error 2] No such file "
                                    "or directory)")

    def test_temporary_folder_not_writable(self):
        reason = as_root_reason()
        if reason:
            self.skipTest(reason)
        locked = os.path.join(self.root, "locked")
        os.mkdir(locked, 0o755)
        result = self.run_exe(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", self.exe,
                               "report"], env=self.environment(TMPDIR=locked))
        self.assert_refused(result, f"Error, couldn't create a directory in '{locked}'. ([Error 13] Permission "
                                    "denied)")
        self.assertEqual(os.listdir(locked), [])

    def test_file_system_full(self):
        reason = as_root_reason()
        if reason:
            self.skipTest(reason)
        with open(os.path.join(self.root, "app", "data", "noise.bin"), "wb") as f:
            f.write(os.urandom(2 << 20))
        exe = pack(os.path.join(self.root, "app"), "libapp.so", os.path.join(self.root, "big"))
        result = self.run_exe(in_namespace_with_tmpfs(self.temp, "size=1m", [exe, "report"]))
        self.assert_refused(result, "Error, couldn't unpack file to target path. ([Error 28] No space left on device)")
        # What the run left would have been inside the namespace's tmpfs: look from inside.
        script = 'mount -t tmpfs -o size=1m tmpfs "$1" && "$2" report >/dev/null 2>&1; ls -A "$1"'
        inside = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", self.temp, exe], capture_output=True,
                                env=self.environment(), timeout=RUN_LIMIT)
        self.assertEqual(inside.stdout, b"")

    def test_set_user_id_launcher_is_refused(self):
        reason = as_root_reason()
        if reason:
            self.skipTest(reason)
        os.chmod(self.exe, 0o4755)
        result = self.run_exe(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", self.exe,
                               "report"])
        self.assert_refused(result, "Error, this launcher does not run with privileges raised by set-user-ID, "
                                    "set-group-ID or file capabilities.")
        self.assert_nothing_left()


class RefusedPlaces(Workspace):
    """A temporary folder on a file system that may not run programs: the run goes to a private
    folder of the user's cache instead, or is refused with one line."""

    def setUp(self):
        super().setUp()
        reason = as_root_reason()
        if reason:
            self.skipTest(reason)
        self.exe = pack(make_library_app(self.root), "libapp.so", os.path.join(self.root, "myapp"))

    def run_on_noexec_temp(self, *arguments):
        return self.run_exe(in_namespace_with_tmpfs(self.temp, "noexec", [self.exe, *arguments]))

    def test_noexec_temporary_folder_runs_from_the_cache(self):
        result = self.run_on_noexec_temp("report")
        self.assertEqual(result.returncode, 0, result.stderr)
        folder = os.path.dirname(self.report(result)["path"])
        ours = os.path.join(self.cache, "tarvos-onefile")
        self.assertEqual(os.path.dirname(folder), ours)
        self.assertEqual(stat.S_IMODE(os.stat(ours).st_mode), 0o700)
        self.assert_nothing_left(ours)

    def test_cache_folder_through_a_link_is_refused(self):
        os.mkdir(self.cache)
        elsewhere = os.path.join(self.root, "elsewhere")
        os.mkdir(elsewhere, 0o700)
        os.symlink(elsewhere, os.path.join(self.cache, "tarvos-onefile"))
        result = self.run_on_noexec_temp("report")
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr.decode().splitlines(),
                         [f"Error, folder '{self.cache}/tarvos-onefile' is reached through a link."])
        self.assertEqual(os.listdir(elsewhere), [])

    def test_cache_folder_of_another_user_is_refused(self):
        ours = os.path.join(self.cache, "tarvos-onefile")
        os.makedirs(ours)
        os.chown(ours, NOBODY, NOBODY)
        result = self.run_on_noexec_temp("report")
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr.decode().splitlines(),
                         [f"Error, folder '{ours}' is not private to the current user."])
        self.assertEqual(os.listdir(ours), [])

    def test_cache_that_may_not_run_programs_either(self):
        os.mkdir(self.cache)
        script = ('mount -t tmpfs -o noexec tmpfs "$1" && mount -t tmpfs -o noexec tmpfs "$2" && shift 2 && '
                  'exec "$@"')
        result = self.run_exe(["unshare", "-m", "sh", "-c", script, "sh", self.temp, self.cache, self.exe, "report"])
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr.decode().splitlines(),
                         [f"Error, neither '{self.temp}' nor '{self.cache}/tarvos-onefile' may run programs (mounted "
                          "noexec); set TMPDIR to a folder that may."])


class CachedRun(Workspace):
    """--cache: unpacked once into the user's cache, started from there afterwards; replaced by
    a new version of the same file, never another's, never through a link."""

    def setUp(self):
        super().setUp()
        self.app = make_library_app(self.root)
        self.exe = pack(self.app, "libapp.so", os.path.join(self.root, "tool"), "--cache")
        self.ours = os.path.join(self.cache, "tarvos-onefile")

    def cached_folders(self):
        return sorted(os.listdir(self.ours))

    def start(self, *arguments, exe=None):
        result = self.run_exe([exe or self.exe, "report", "0", *arguments])
        self.assertEqual(result.returncode, 0, result.stderr)
        return self.report(result)

    def test_first_and_later_starts(self):
        first = self.start("a")
        folder = os.path.dirname(first["path"])
        self.assertEqual(os.path.dirname(folder), self.ours)
        self.assertRegex(os.path.basename(folder), r"^tool-[0-9a-f]{16}$")
        self.assertEqual(first["helper"], "from libhelper")
        self.assertEqual(first["data"], "hello data")
        with open(os.path.join(folder, "data", "info.txt"), "a") as f:
            f.write("written by the application\n")
        later = self.start("b")
        self.assertEqual(later["path"], first["path"])
        self.assertEqual(later["arg3"], "[b]")
        # The later start ran from the same files: nothing was unpacked again.
        with open(os.path.join(folder, "data", "info.txt")) as f:
            self.assertIn("written by the application", f.read())
        self.assertEqual(self.cached_folders(), [os.path.basename(folder)])
        self.assert_nothing_left()

    def test_a_new_version_replaces_the_old_one(self):
        old = os.path.dirname(self.start()["path"])
        with open(os.path.join(self.app, "data", "info.txt"), "w") as f:
            f.write("version two\n")
        pack(self.app, "libapp.so", self.exe, "--cache")
        lines = self.start()
        self.assertEqual(lines["data"], "version two")
        new = os.path.dirname(lines["path"])
        self.assertNotEqual(new, old)
        # The old version goes beside the new one's start, in a process of its own.
        deadline = time.monotonic() + REAPER_LIMIT
        while self.cached_folders() != [os.path.basename(new)] and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.cached_folders(), [os.path.basename(new)])

    def test_another_applications_versions_stay(self):
        # Another file of the same name ("tool" in another folder) with another payload: its
        # version is its own, whatever this one's starts prune.
        os.mkdir(os.path.join(self.root, "other"))
        with open(os.path.join(self.app, "data", "info.txt"), "w") as f:
            f.write("their version\n")
        their_tool = pack(self.app, "libapp.so", os.path.join(self.root, "other", "tool"), "--cache")
        theirs = os.path.basename(os.path.dirname(self.start(exe=their_tool)["path"]))
        mine = os.path.basename(os.path.dirname(self.start()["path"]))
        self.assertNotEqual(theirs, mine)
        # A version of this file's beside them goes, which shows that the pruning ran.
        with open(os.path.join(self.app, "data", "info.txt"), "w") as f:
            f.write("my next version\n")
        pack(self.app, "libapp.so", self.exe, "--cache")
        newest = os.path.basename(os.path.dirname(self.start()["path"]))
        deadline = time.monotonic() + REAPER_LIMIT
        while mine in self.cached_folders() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.cached_folders(), sorted([theirs, newest]))

    def test_sixteen_first_starts_at_once(self):
        starts = [subprocess.Popen([self.exe, "report", "0", str(i)], env=self.environment(), cwd=self.root,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE) for i in range(16)]
        paths = set()
        for i, start in enumerate(starts):
            out, err = start.communicate(timeout=RUN_LIMIT)
            self.assertEqual(start.returncode, 0, err)
            lines = self.report(subprocess.CompletedProcess([], 0, out, err))
            self.assertEqual(lines["arg3"], f"[{i}]")
            self.assertEqual(lines["data"], "hello data")
            paths.add(lines["path"])
        self.assertEqual(len(paths), 1)
        deadline = time.monotonic() + REAPER_LIMIT
        while len(self.cached_folders()) != 1 and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.cached_folders(), [os.path.basename(os.path.dirname(paths.pop()))])

    def test_a_first_start_killed_while_unpacking_leaves_nothing_for_long(self):
        # A large file keeps the first start unpacking long enough to be killed in the middle.
        with open(os.path.join(self.app, "data", "noise.bin"), "wb") as f:
            f.write(os.urandom(64 << 20))
        big = pack(self.app, "libapp.so", os.path.join(self.root, "big"), "--cache", "--level", "1")
        start = subprocess.Popen([big, "report"], env=self.environment(), cwd=self.root, stdout=subprocess.DEVNULL)
        deadline = time.monotonic() + RUN_LIMIT
        while not (os.path.isdir(self.ours) and any(".new-" in name for name in os.listdir(self.ours))):
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.001)
        start.kill()
        start.wait()
        self.assertTrue(any(".new-" in name for name in self.cached_folders()))
        lines = self.start(exe=big)
        deadline = time.monotonic() + REAPER_LIMIT
        while len(self.cached_folders()) != 1 and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.cached_folders(), [os.path.basename(os.path.dirname(lines["path"]))])

    def test_files_missing_after_a_restart_are_unpacked_again(self):
        folder = os.path.dirname(self.start()["path"])
        # What a crash before the disk got the files leaves: the stamp of an earlier boot, a
        # file cut short.
        stamp = os.path.join(folder, ".tarvos-onefile-stamp")
        with open("/proc/sys/kernel/random/boot_id") as f:
            boot = f.read().strip().encode()
        with open(stamp, "rb") as f:
            data = f.read()
        self.assertIn(boot, data)
        with open(stamp, "wb") as f:
            f.write(data.replace(boot, re.sub(rb"[0-9a-f]", b"0", boot)))
        with open(os.path.join(folder, "data", "info.txt"), "w") as f:
            f.write("")
        lines = self.start()
        self.assertEqual(lines["data"], "hello data")
        self.assertEqual(os.path.dirname(lines["path"]), folder)

    def test_what_the_launcher_did_not_make_is_refused_untouched(self):
        name = os.path.basename(os.path.dirname(self.start()["path"]))
        shutil.rmtree(os.path.join(self.ours, name))
        users = os.path.join(self.root, "users-folder")
        os.mkdir(users, 0o700)
        with open(os.path.join(users, "precious.txt"), "w") as f:
            f.write("keep me\n")
        cases = {
            "a folder of the user's": lambda path: os.rename(users, path),
            "a link to it": lambda path: os.symlink(users, path),
            "a file": lambda path: open(path, "w").close(),
        }
        for what, make in cases.items():
            with self.subTest(what=what):
                path = os.path.join(self.ours, name)
                make(path)
                result = self.run_exe([self.exe, "report"])
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr.decode().splitlines(),
                                 [f"Error, cached directory '{path}' was not made by this launcher; move it elsewhere "
                                  "or remove it, then start the application again."])
                if os.path.islink(path) or os.path.isfile(path):
                    os.unlink(path)
                else:
                    os.rename(path, users)
                self.assertEqual(os.listdir(users), ["precious.txt"])

    def test_a_cache_folder_swapped_for_a_link_while_running(self):
        marker = os.path.join(self.root, "waiting")
        running = subprocess.Popen([self.exe, "wait", marker], env=self.environment(), cwd=self.root)
        try:
            _, folder = self.wait_for_file(marker)
            moved = os.path.join(self.root, "moved")
            os.rename(folder, moved)
            os.symlink(moved, folder)
        finally:
            running.kill()
            running.wait()
        result = self.run_exe([self.exe, "report"])
        self.assertEqual(result.returncode, 2)
        self.assertIn("was not made by this launcher", result.stderr.decode())
        self.assertIn("libapp.so", os.listdir(moved))

    def test_a_cached_program_is_started_in_the_launchers_place_and_holds_its_folder(self):
        app = make_program_app(os.path.join(self.root, "p"))
        exe = pack(app, "bin/app_program", os.path.join(self.root, "prog"), "--cache")
        for code in ("3", "4"):
            result = self.run_exe([exe, "report", code, ""])
            self.assertEqual(result.returncode, int(code), result.stderr)
            lines = self.report(result)
            self.assertEqual(os.path.dirname(os.path.dirname(lines["arg0"].strip("[]"))),
                             os.path.join(self.ours, os.listdir(self.ours)[0]))
            self.assertEqual(lines["arg3"], "[]")
        # While the program runs, its folder is held: the new version's start prunes its old
        # versions, but not this one until the program has ended.
        marker = os.path.join(self.root, "waiting")
        running = subprocess.Popen([exe, "wait", marker], env=self.environment(), cwd=self.root)
        try:
            pid, _ = self.wait_for_file(marker)
            self.assertEqual(pid, running.pid)  # the launcher's own process became the program
            old = os.listdir(self.ours)
            with open(os.path.join(app, "readme.txt"), "w") as f:
                f.write("version two\n")
            pack(app, "bin/app_program", exe, "--cache")
            self.assertEqual(self.run_exe([exe, "report", "5"]).returncode, 5)
            time.sleep(1)  # time for the pruning process, which must leave the held folder
            self.assertTrue(set(old) <= set(os.listdir(self.ours)))
        finally:
            running.terminate()
            running.wait()
        self.assertEqual(self.run_exe([exe, "report", "6"]).returncode, 6)
        deadline = time.monotonic() + REAPER_LIMIT
        while set(old) & set(os.listdir(self.ours)) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(set(old) & set(os.listdir(self.ours)), set())

    def test_another_users_folder_at_the_cache_name(self):
        reason = as_root_reason()
        if reason:
            self.skipTest(reason)
        folder = os.path.dirname(self.start()["path"])
        os.chown(folder, NOBODY, NOBODY)
        result = self.run_exe([self.exe, "report"])
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr.decode().splitlines(),
                         [f"Error, cached directory '{folder}' is not private to the current user."])
        self.assertIn("libapp.so", os.listdir(folder))


if __name__ == "__main__":
    group = sys.argv[1]
    reason = None
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(globals()[group])
    outcome = unittest.TextTestRunner(verbosity=2).run(suite)
    if not outcome.wasSuccessful():
        sys.exit(1)
    if outcome.skipped and len(outcome.skipped) == outcome.testsRun:
        print(f"skipped: {outcome.skipped[0][1]}")
        sys.exit(77)
