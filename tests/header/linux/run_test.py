"""The header's Linux side run for real: the test applications of tests/e2e/authors (one per
language and macro, the same sources as the Windows ones), built as shared libraries, are
loaded with dlopen by host.c as the launcher loads a main library, and called with arguments
of every kind. Their report shows what main got, what tarvos_onefile_app_folder gave and what a
second library of the application remembers (nothing).

Usage: run_test.py HOST APPS, APPS the folder that holds the built libraries.
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

HOST = APPS = ""
RUN_LIMIT = 60  # a hung host fails its test instead of blocking the run; says nothing of speed

NARROW_APPS = ["c_main", "c_main_utf8", "cpp_main"]
WIDE_APPS = ["c_wmain", "cpp_wmain"]
VOID_APPS = ["c_main_void", "cpp_main_void"]

# argv[0] as a user may type it.
ARGV0 = b"./my app"


class Installed(unittest.TestCase):
    """Each test application copied with the second library into a folder whose name has a
    space, non-ASCII letters and a backslash, which on Linux is an ordinary character of a name
    and no separator."""

    def setUp(self):
        self.root = os.fsencode(tempfile.mkdtemp(prefix="header-run-"))
        self.addCleanup(shutil.rmtree, self.root)
        self.folder = os.path.join(self.root, "app\\ dir sp\u00e4ce".encode())
        os.mkdir(self.folder)
        shutil.copy(os.path.join(APPS, b"libother_library.so"), self.folder)

    def run_app(self, app, arguments, **environment):
        library = os.path.join(self.folder, app.encode() + b".so")
        shutil.copy(os.path.join(APPS, app.encode() + b".so"), library)
        result = subprocess.run([HOST, library, ARGV0, *arguments], cwd=self.root, capture_output=True,
                                timeout=RUN_LIMIT, env=dict(os.environ, **environment))
        self.assertEqual(result.stderr, b"", app)
        return library, result.returncode, result.stdout.split(b"\n")

    def assert_folder_lines(self, lines, library):
        """The last lines of every report: the folder and main module path that the header
        remembered for code outside run_code, and the other library's own, empty one."""
        self.assertEqual(lines[-5:], [
            b"folder length %d" % len(self.folder),
            b"folder " + self.folder,
            b"main module " + library,
            b"other library <none>",
            b"",
        ])


class NarrowMain(Installed):
    def test_main_gets_the_arguments_as_they_are(self):
        # Files named by arguments, which main's fopen must open: non-ASCII in UTF-8, and a name
        # in Latin-1 that is no UTF-8 at all.
        for name in ["caf\u00e9 \u2615.txt".encode(), b"\xe9t\xe9.txt"]:
            with open(os.path.join(self.root, name), "wb") as f:
                f.write(b"x")
        arguments = [b"7", "caf\u00e9 \u2615.txt".encode(), b"\xe9t\xe9.txt", b"missing.txt", b"",
                     b"a  b", "\U0001F600 \u65e5\u672c".encode(), b"\xff\xfe"]
        for app in NARROW_APPS:
            with self.subTest(app=app):
                library, code, lines = self.run_app(app, arguments)
                self.assertEqual(code, 7)
                argv = [ARGV0, *arguments]
                want = [b"argc %d" % len(argv)]
                want += [b"argv[%d] %s" % (i, a) for i, a in enumerate(argv)]
                want += [b"argv[argc] null"]
                want += [b"opens[%d] %s" % (i, b"yes" if i in (2, 3) else b"no") for i in range(2, len(argv))]
                self.assertEqual(lines[:len(want)], want)
                self.assert_folder_lines(lines, library)
                self.assertEqual(len(lines), len(want) + 5)

    def test_exit_code_keeps_its_low_eight_bits(self):
        for argument, code in [(b"0", 0), (b"255", 255), (b"0x1ff", 255), (b"256", 0)]:
            with self.subTest(argument=argument):
                _, got, _ = self.run_app("c_main", [argument])
                self.assertEqual(got, code)


def code_points(line_tail):
    return [int(word, 16) for word in line_tail.split()]


class WideMain(Installed):
    # Byte strings UTF-8 decoders get wrong: each is held against Python's decoder, which
    # replaces ill-formed sequences as the Unicode standard recommends.
    AWKWARD = [
        b"",
        b"plain",
        "caf\u00e9 \u65e5\u672c \U0001F600 \U0010FFFF \uFFFF".encode(),
        b"\xff",                   # never a lead byte
        b"\x80abc",                # a stray continuation byte
        b"a\xc3",                  # cut short at the end
        b"\xe2\x82",               # cut short: one U+FFFD for both bytes
        b"\xe2\x82x",              # cut short before an ASCII letter, which stays
        b"\xc0\xaf",               # overlong '/'
        b"\xe0\x80\xaf",           # overlong, three bytes
        b"\xf0\x82\x82\xac",       # overlong, four bytes
        b"\xed\xa0\x80\xed\xbf\xbf",  # UTF-16 surrogates, UTF-8 encoded
        b"\xf4\x90\x80\x80",       # above U+10FFFF
        b"\xf5\x80\x80\x80",       # a lead byte of nothing valid
        b"\xf8\x88\x80\x80\x80",   # the old five-byte form
        b"\xf0\x9f\x98",           # an emoji cut short
        b"\xf0\x9f\x98\xf0\x9f\x98\x80",  # cut short, then whole
        b"\xc2\xa0\xc2",           # whole, then cut short
    ]

    def check(self, app, arguments):
        library, code, lines = self.run_app(app, arguments)
        argv = [ARGV0, *arguments]
        self.assertEqual(lines[0], b"argc %d" % len(argv))
        for i, argument in enumerate(argv):
            prefix = b"argv[%d]" % i
            line = lines[1 + i]
            self.assertTrue(line.startswith(prefix), line)
            self.assertEqual(code_points(line[len(prefix):]),
                             [ord(c) for c in argument.decode("utf-8", "replace")], argument)
        self.assertEqual(lines[1 + len(argv)], b"argv[argc] null")
        self.assert_folder_lines(lines, library)
        return code

    def test_wmain_gets_the_arguments_decoded_from_utf8(self):
        for app in WIDE_APPS:
            with self.subTest(app=app):
                self.assertEqual(self.check(app, [b"0x1ff", *self.AWKWARD]), 255)

    def test_wmain_decodes_random_bytes_as_the_standard_recommends(self):
        # Seeded, so that a failure repeats: strings drawn from lead bytes of every length,
        # continuation bytes, the bytes that bound the special ranges, and ASCII.
        alphabet = [0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1,
                    0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF]
        generator = random.Random(28)
        arguments = [bytes(generator.choice(alphabet) for _ in range(generator.randint(1, 12)))
                     for _ in range(400)]
        self.assertEqual(self.check("c_wmain", [b"3", *arguments]), 3)


class VoidMain(Installed):
    def test_main_without_arguments_still_finds_its_folder(self):
        for app in VOID_APPS:
            with self.subTest(app=app):
                library, code, lines = self.run_app(app, [b"ignored", b""], AUTHORS_EXIT_CODE="5")
                self.assertEqual(code, 5)
                self.assertEqual(lines[:4], [b"gui InitWindow 640x480 stand-in", b"gui ShowCursor",
                                             b"gui DrawRectangleRec 10 20 300 40", b"gui CloseWindow"])
                self.assert_folder_lines(lines, library)
                self.assertEqual(len(lines), 9)


if __name__ == "__main__":
    HOST, APPS = os.path.abspath(sys.argv[1]), os.fsencode(os.path.abspath(sys.argv[2]))
    unittest.main(argv=sys.argv[:1], verbosity=2)
