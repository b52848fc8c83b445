"""The example application built for Linux (examples/hello, laid out in examples/hello-linux) run
for real: loaded with dlopen by the header's test host as the launcher loads a main library, and
packed by the built packer for Linux with the built stub and started natively. Its report (see
examples/hello/main_module.cpp) shows what it got.

Usage: run_test.py GROUP, GROUP one of the TestCase classes below (one CTest test each).
Environment (set by CMakeLists.txt): EXAMPLE_APP (the laid-out folder), EXAMPLE_HOST (the
header's test host), EXAMPLE_PACKER, EXAMPLE_SHARE (the folder holding launcher-linux-x86_64).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

ENV = os.environ
RUN_LIMIT = 60  # a hung run fails its test instead of blocking the run; says nothing of speed
MESSAGE = "This line comes from data\\message.txt inside the packed application."
VARIABLES = ["TARVOS_ONEFILE_PARENT", "TARVOS_ONEFILE_START", "TARVOS_ONEFILE_TIME_US", "TARVOS_ONEFILE_RANDOM",
             "TARVOS_ONEFILE_DIRECTORY", "TARVOS_ORIGINAL_ARGV0"]
# Arguments of every kind: the exit code the application returns, an empty one, spaces,
# non-ASCII, bytes that are no UTF-8, shell characters.
ARGUMENTS = [b"7", b"", b"two  words", "caf\u00e9 \u65e5\u672c \U0001F600".encode(), b"\xff\xfe", b"$HOME *"]


class Workspace(unittest.TestCase):
    """A folder of the test's own with a temporary folder for the runs in it."""

    def setUp(self):
        self.root = os.fsencode(tempfile.mkdtemp(prefix="example-linux-"))
        self.addCleanup(shutil.rmtree, self.root)
        self.temp = os.path.join(self.root, b"tmp")
        os.mkdir(self.temp)

    def run_command(self, command, executable=None):
        """COMMAND run in the test's folder (EXECUTABLE, when given, started with COMMAND's first
        word as its argv[0]), without the variables of any launcher that runs the tests."""
        env = {k: v for k, v in ENV.items() if not k.startswith("TARVOS_")}
        env["TMPDIR"] = os.fsdecode(self.temp)
        return subprocess.run(command, executable=executable, cwd=self.root, env=env, capture_output=True,
                              timeout=RUN_LIMIT)

    def assert_nothing_left(self):
        """The temporary folder empty, once a killed launcher's reaper has had its time."""
        deadline = time.monotonic() + RUN_LIMIT
        while os.listdir(self.temp) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(os.listdir(self.temp), [])

    def assert_report(self, result, argv, main_module, variables):
        """The whole report of a run, line by line."""
        want = [b"argc %d" % len(argv)]
        want += [b"argv[%d] %s" % (i, argument) for i, argument in enumerate(argv)]
        want += [b"main module " + main_module, b"process "]
        want += [b"env %s=%s" % (name.encode(), variables.get(name, b"<absent>")) for name in VARIABLES]
        want += [b"current directory " + self.root, b"library Hello from libgreeting.so",
                 b"data " + MESSAGE.encode(), b""]
        lines = result.stdout.split(b"\n")
        self.assertTrue(lines[len(argv) + 2].startswith(b"process "), lines)
        lines[len(argv) + 2] = b"process "
        self.assertEqual(lines, want)


class Loaded(Workspace):
    """The folder copied elsewhere, its main library loaded by the test host: libgreeting.so is
    found beside it through its $ORIGIN run path, the data file through the header's folder."""

    def test_report_and_exit_code(self):
        folder = os.path.join(self.root, "the app \u00e4".encode())
        shutil.copytree(os.fsencode(ENV["EXAMPLE_APP"]), folder)
        library = os.path.join(folder, b"app_main.so")
        argv0 = b"./hello"
        result = self.run_command([ENV["EXAMPLE_HOST"], library, argv0, *ARGUMENTS])
        self.assertEqual(result.returncode, 7, result.stderr)
        self.assertEqual(result.stderr, b"")
        self.assert_report(result, [argv0, *ARGUMENTS], library, {})

    def test_the_first_argument_chooses_the_exit(self):
        library = os.path.join(os.fsencode(ENV["EXAMPLE_APP"]), b"app_main.so")
        for arguments, status in [([], 0), ([b"0x1ff"], 255), ([b"256"], 0), ([b"sleep", b"50"], 0),
                                  ([b"crash"], -11)]:
            with self.subTest(arguments=arguments):
                result = self.run_command([ENV["EXAMPLE_HOST"], library, b"hello", *arguments])
                self.assertEqual(result.returncode, status, result.stderr)


class Packed(Workspace):
    """Packed by the packer for Linux and started natively, as a user starts it."""

    def setUp(self):
        super().setUp()
        self.exe = os.path.join(self.root, b"hello")
        result = subprocess.run(
            [ENV["EXAMPLE_PACKER"], "build", ENV["EXAMPLE_APP"], "--main", "app_main.so", "--target", "linux-x86_64",
             "--output", self.exe, "--quiet"],
            env=dict(ENV, TARVOS_ONEFILE_SHARE=ENV["EXAMPLE_SHARE"]), capture_output=True, timeout=RUN_LIMIT)
        if result.returncode != 0:
            self.fail(f"the packer does not pack for Linux: {result.stderr.decode(errors='replace').strip()}")

    def test_report_exit_code_and_nothing_left(self):
        argv0 = b"./hello"
        result = self.run_command([argv0, *ARGUMENTS], executable=self.exe)
        self.assertEqual(result.returncode, 7, result.stderr)
        self.assertEqual(result.stderr, b"")
        main_module = result.stdout.split(b"\n")[len(ARGUMENTS) + 2][len(b"main module "):]
        self.assertEqual(os.path.basename(main_module), b"app_main.so")
        self.assertEqual(os.path.dirname(os.path.dirname(main_module)), self.temp)
        self.assert_report(result, [argv0, *ARGUMENTS], main_module,
                           {"TARVOS_ONEFILE_DIRECTORY": self.root, "TARVOS_ORIGINAL_ARGV0": argv0})
        self.assert_nothing_left()

    def test_the_first_argument_chooses_the_exit(self):
        for arguments, status in [([], 0), ([b"0x1ff"], 255), ([b"sleep", b"50"], 0), ([b"crash"], -11)]:
            with self.subTest(arguments=arguments):
                result = self.run_command([self.exe, *arguments])
                self.assertEqual(result.returncode, status, result.stderr)
                self.assert_nothing_left()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], sys.argv[1]], verbosity=2)
