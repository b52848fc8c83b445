"""The zstd command-line program, built from source and laid out with its licence and a data file
(CMakeLists.txt), packed as a program main module (--main zstd / zstd.exe) and used as a user
uses it: its version, files and pipes compressed and decompressed, a dictionary from its own
folder, a failure. What it makes and takes is held against Debian's own zstd program, the real
counterpart. On Linux the output is started natively, with a temporary folder of its own that
must be empty after every run; on Windows under wine.

Usage: run_test.py TARGET, TARGET linux or windows.
Environment (set by CMakeLists.txt): ZSTD_TEST_PACKER, ZSTD_TEST_SHARE (the launcher stub's
folder), ZSTD_TEST_APP (the application folder), ZSTD_TEST_REFERENCE (Debian's zstd),
ZSTD_TEST_SOURCE (the zstd sources); for windows ZSTD_TEST_WINE and ZSTD_TEST_WINE_PREFIX.
"""

import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ENV = os.environ
TARGET = ""
RUN_LIMIT = 120  # a hung run fails its test instead of blocking the run; says nothing of speed


def zstd_version():
    """The version the sources say, as the program must report it."""
    with open(os.path.join(ENV["ZSTD_TEST_SOURCE"], "lib", "zstd.h")) as f:
        header = f.read()
    parts = [re.search(rf"#define ZSTD_VERSION_{part}\s+(\d+)", header).group(1)
             for part in ("MAJOR", "MINOR", "RELEASE")]
    return ".".join(parts)


class PackedZstd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="zstd-program-")
        cls.temp = os.path.join(cls.root, "tmp")
        os.mkdir(cls.temp)
        name = "zstd.exe" if TARGET == "windows" else "zstd"
        cls.exe = cls.pack(name, os.path.join(cls.root, name))
        # Started in the unpacked folder, where its data file is.
        cls.exe_in_app = cls.pack(name, os.path.join(cls.root, "in_app_" + name), "--start-in", "app")
        # Input with long matches and incompressible parts, seeded so that a failure repeats.
        generator = random.Random(28)
        with open(os.path.join(ENV["ZSTD_TEST_SOURCE"], "LICENSE"), "rb") as f:
            text = f.read()
        cls.data = b"".join(text[generator.randrange(len(text)):] + generator.randbytes(generator.randrange(256))
                            for _ in range(1500))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)

    @classmethod
    def pack(cls, main, output, *options):
        target = ["--console"] if TARGET == "windows" else ["--target", "linux-x86_64"]
        result = subprocess.run(
            [ENV["ZSTD_TEST_PACKER"], "build", ENV["ZSTD_TEST_APP"], "--main", main, *target, "--output", output,
             "--quiet", *options],
            env=dict(ENV, TARVOS_ONEFILE_SHARE=ENV["ZSTD_TEST_SHARE"]), capture_output=True, timeout=RUN_LIMIT)
        if result.returncode != 0:
            raise AssertionError(f"packing for {TARGET} failed: {result.stderr.decode(errors='replace').strip()}")
        return output

    def setUp(self):
        self.work = tempfile.mkdtemp(dir=self.root, prefix="case-")

    def path(self, name):
        """NAME in the test's folder, absolute, as the packed program takes it."""
        full = os.path.join(self.work, name)
        return "Z:" + full.replace("/", "\\") if TARGET == "windows" else full

    def write(self, name, data):
        with open(os.path.join(self.work, name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(os.path.join(self.work, name), "rb") as f:
            return f.read()

    def run_packed(self, arguments, exe=None, stdin=b""):
        """The packed program run in the test's folder; on Linux with a temporary folder that
        its run must leave empty."""
        command = [exe or self.exe, *arguments]
        env = {k: v for k, v in ENV.items() if not k.startswith("TARVOS_")}
        if TARGET == "windows":
            command = [ENV["ZSTD_TEST_WINE"], ENV["ZSTD_TEST_WINE_PREFIX"], *command]
        else:
            env["TMPDIR"] = self.temp
        result = subprocess.run(command, input=stdin, cwd=self.work, env=env, capture_output=True,
                                timeout=RUN_LIMIT)
        if TARGET == "linux":
            self.assertEqual(os.listdir(self.temp), [], "left in the temporary folder")
        return result

    def reference(self, arguments, stdin=b""):
        return subprocess.run([ENV["ZSTD_TEST_REFERENCE"], *arguments], input=stdin, cwd=self.work,
                              capture_output=True, timeout=RUN_LIMIT)

    def test_version(self):
        result = self.run_packed(["-V"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stdout.decode(), rf"^\*\*\* Zstandard CLI \(64-bit\) v{re.escape(zstd_version())},")

    def test_files_round_trip_both_ways(self):
        self.write("input.bin", self.data)
        # Packed compresses, both decompress.
        result = self.run_packed(["-q", "-f", "input.bin", "-o", "packed.zst"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertLess(len(self.read("packed.zst")), len(self.data) // 2)
        self.assertEqual(self.reference(["-d", "-c", "packed.zst"]).stdout, self.data)
        result = self.run_packed(["-d", "-q", "-f", "packed.zst", "-o", "back.bin"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.read("back.bin"), self.data)
        # The reference compresses at a level of its own, the packed program tests and
        # decompresses.
        self.assertEqual(self.reference(["-q", "-19", "input.bin", "-o", "reference.zst"]).returncode, 0)
        self.assertEqual(self.run_packed(["-q", "-t", "reference.zst"]).returncode, 0)
        result = self.run_packed(["-d", "-q", "-f", "reference.zst", "-o", "back2.bin"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.read("back2.bin"), self.data)

    def test_pipes_carry_binary_data(self):
        compressed = self.run_packed(["-c", "-q"], stdin=self.data)
        self.assertEqual(compressed.returncode, 0, compressed.stderr)
        self.assertEqual(self.reference(["-d", "-c"], stdin=compressed.stdout).stdout, self.data)
        result = self.run_packed(["-d", "-c", "-q"], stdin=self.reference(["-c", "-q"], stdin=self.data).stdout)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, self.data)

    def test_a_dictionary_from_its_own_folder(self):
        # The manual with a line of its own: its matches lie in the dictionary, so the frame
        # cannot be decoded without it.
        manual = os.path.join(ENV["ZSTD_TEST_SOURCE"], "programs", "zstd.1.md")
        with open(manual, "rb") as f:
            text = b"a copy of the manual\n" + f.read()
        self.write("input.md", text)
        result = self.run_packed(["-q", "-f", "-D", "data/manual.md", self.path("input.md"), "-o",
                                  self.path("with_dictionary.zst")], exe=self.exe_in_app)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertLess(len(self.read("with_dictionary.zst")), 200)
        self.assertEqual(self.reference(["-d", "-c", "-D", manual, "with_dictionary.zst"]).stdout, text)
        self.assertNotEqual(self.reference(["-d", "-c", "with_dictionary.zst"]).returncode, 0)

    def test_a_failure_exits_as_the_reference_does(self):
        self.write("plain.txt", b"not compressed\n")
        result = self.run_packed(["-d", "-q", "plain.txt", "-o", "out.bin"])
        want = self.reference(["-d", "-q", "plain.txt", "-o", "out.bin"])
        self.assertNotEqual(want.returncode, 0)
        self.assertEqual(result.returncode, want.returncode)
        self.assertIn(b"plain.txt: unsupported format", result.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.work, "out.bin")))


if __name__ == "__main__":
    TARGET = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=2)
