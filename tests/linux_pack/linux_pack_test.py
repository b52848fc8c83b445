"""Linux executables made by the native packer, after the strip tools a distribution's packager
runs: each stripped output still starts its real library or program with every argument, and
list still finds its payload. And the stub's floor: objdump -T names no glibc symbol version
newer than 2.17.

Run by CTest (tests/linux_pack/CMakeLists.txt), which passes the paths in the environment."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

PACKER = os.environ["LINUX_PACK_PACKER"]
STUB = os.environ["LINUX_PACK_STUB"]
FIXTURES = os.environ["LINUX_PACK_FIXTURES"]
OBJDUMP = os.environ.get("LINUX_PACK_OBJDUMP", "objdump")

# The tools and the commands they run on a copy of the output, as packagers call them.
STRIP_TOOLS = [
    ["strip"],
    ["strip", "--strip-all"],
    ["strip", "--strip-unneeded"],
    ["objcopy", "--strip-all"],
    ["llvm-strip"],
    ["llvm-objcopy", "--strip-all"],
]

GLIBC_FLOOR = (2, 17)


def glibc_versions(path):
    """The GLIBC_ versions objdump -T lists for PATH, as tuples of numbers."""
    out = subprocess.run([OBJDUMP, "-T", path], check=True, capture_output=True, text=True).stdout
    return {tuple(int(n) for n in v.split(".")) for v in re.findall(r"\(GLIBC_([0-9.]+)\)", out)}


class Packed(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="linux_pack_")
        self.addCleanup(shutil.rmtree, self.dir)
        share = os.path.join(self.dir, "share")
        os.mkdir(share)
        shutil.copy(STUB, os.path.join(share, "launcher-linux-x86_64"))
        self.env = dict(os.environ, TARVOS_ONEFILE_SHARE=share)

    def pack(self, main_fixture, main_rel):
        app = os.path.join(self.dir, "app-" + main_fixture)
        os.makedirs(os.path.dirname(os.path.join(app, main_rel)), exist_ok=True)
        shutil.copy(os.path.join(FIXTURES, main_fixture), os.path.join(app, main_rel))
        with open(os.path.join(app, "notes.txt"), "w") as f:
            f.write("data beside the main module\n" * 100)
        out = os.path.join(self.dir, "out-" + main_fixture)
        subprocess.run([PACKER, "build", app, "--main", main_rel, "--output", out, "--target", "linux-x86_64",
                        "--quiet"], check=True, env=self.env)
        return out

    def listing(self, path):
        return subprocess.run([PACKER, "list", path], check=True, capture_output=True, text=True).stdout


class Strip(Packed):
    CASES = [
        # fixture, its place in the folder, what its run prints after the path line, exit code
        ("libmain.so", "libmain.so", "library main=", 7),
        ("main_program", "bin/main_program", "program", 5),
    ]

    def test_every_strip_tool_keeps_the_payload(self):
        for fixture, rel, first, code in self.CASES:
            out = self.pack(fixture, rel)
            listed = self.listing(out)
            for number, tool in enumerate(STRIP_TOOLS):
                with self.subTest(main=fixture, tool=" ".join(tool)):
                    # A name of its own for each copy: a run's reaper may still have the
                    # previous copy mapped while the next is written.
                    stripped = "%s.stripped%d" % (out, number)
                    shutil.copy(out, stripped)
                    subprocess.run(tool + [stripped], check=True)
                    ran = subprocess.run([stripped, "a", "", "b c"], capture_output=True, text=True, timeout=60)
                    self.assertEqual(ran.returncode, code, ran.stderr)
                    lines = ran.stdout.splitlines()
                    self.assertTrue(lines and lines[0].startswith(first), ran.stdout)
                    self.assertEqual(lines[-3:], ["arg[1]=<a>", "arg[2]=<>", "arg[3]=<b c>"])
                    # A library gets the launcher's own argv[0]; a program its unpacked path.
                    if rel.endswith(".so"):
                        self.assertEqual(lines[-4], "arg[0]=<%s>" % stripped)
                    else:
                        self.assertRegex(lines[-4], r"^arg\[0\]=</.+/%s>$" % re.escape(rel))
                    self.assertEqual(self.listing(stripped), listed)

    def test_the_strip_tools_do_change_the_file(self):
        # Otherwise the test above would prove nothing: GNU strip drops .comment, llvm-strip
        # more; the payload segment is what must stay.
        out = self.pack("libmain.so", "libmain.so")
        for tool in (["strip"], ["llvm-strip"]):
            with self.subTest(tool=tool[0]):
                stripped = out + "." + tool[0]
                shutil.copy(out, stripped)
                subprocess.run(tool + [stripped], check=True)
                with open(out, "rb") as a, open(stripped, "rb") as b:
                    self.assertNotEqual(a.read(), b.read())


class StubFloor(Packed):
    def test_no_symbol_version_newer_than_the_floor(self):
        stub_versions = glibc_versions(STUB)
        self.assertTrue(stub_versions, "objdump lists the stub's versions")
        self.assertLessEqual(max(stub_versions), GLIBC_FLOOR, sorted(stub_versions))
        # Packing changes no symbol version.
        self.assertEqual(glibc_versions(self.pack("libmain.so", "libmain.so")), stub_versions)

    def test_the_check_reads_what_a_newer_object_needs(self):
        # The same scan finds a version above the floor where there is one: a library built
        # here against this system's glibc that calls a function added after 2.17.
        source = os.path.join(self.dir, "newer.c")
        with open(source, "w") as f:
            f.write("#include <stdlib.h>\nvoid *f(void *p) { return reallocarray(p, 2, 3); }\n")
        lib = os.path.join(self.dir, "libnewer.so")
        subprocess.run(["cc", "-shared", "-fPIC", "-o", lib, source], check=True)
        self.assertGreater(max(glibc_versions(lib)), GLIBC_FLOOR)


if __name__ == "__main__":
    unittest.main()
