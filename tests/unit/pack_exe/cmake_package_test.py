"""The CMake package as an application project uses it, from an installed tree: the host build
installed into a temporary prefix (cmake --install), with the test stub as its launcher.exe, and
a project of its own configured against it with the mingw toolchain and built, so that the real
packer runs on the command that tarvos_onefile_add_executable made. `info` on each exe then shows
what reached the packer: every keyword's text as written, one argument each, whatever ';', '[',
']', '\\' or leading '-' it holds, and nothing of it taken for an option. Keyword values that
cannot be passed safely are refused when the project is configured. tarvos_onefile_install makes
`cmake --install` of the project put each exe at its destination.

Run by CTest like exe_cli_test.py; it also needs PACK_EXE_CMAKE (the cmake that runs the test)
and PACK_EXE_BUILD_DIR (the host build, installed from).
"""

import os
import shutil
import tempfile
import unittest

from exe_cli_test import DEFAULT_ICON, ENV, SOURCE_DIR, read, run, write

CMAKE = ENV["PACK_EXE_CMAKE"]
BUILD_DIR = ENV["PACK_EXE_BUILD_DIR"]
TOOLCHAIN = os.path.join(SOURCE_DIR, "cmake", "mingw-w64-win32.cmake")
BUILT_IN = "extract dir: {TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM} (built-in, a fresh directory on every start)"

MANIFEST = ('<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">'
            '<trustInfo xmlns="urn:schemas-microsoft-com:asm.v3"><security><requestedPrivileges>'
            '<requestedExecutionLevel level="highestAvailable" uiAccess="false"/>'
            '</requestedPrivileges></security></trustInfo></assembly>')

# Each exe of the project: its keywords as a CMakeLists.txt writes them, the lines its `info`
# must show, and the starts of lines it must not show. (`info` shows a backslash of a version
# text doubled, one of the spec as it is.)
EXES = [
    ("copyright", 'VERSION 1.0.0.0 COPYRIGHT "(c) 2024 Foo; all rights reserved"',
     ["copyright: (c) 2024 Foo; all rights reserved", "execution level: asInvoker", BUILT_IN], ["icon group"]),
    ("description", 'VERSION 1.0.0.0 DESCRIPTION "Tool;--extract-dir;C:\\\\Shared\\\\app;--allow-shared-extract-dir"',
     ["description: Tool;--extract-dir;C:\\\\Shared\\\\app;--allow-shared-extract-dir", BUILT_IN], []),
    ("options_as_text", 'VERSION 1.0.0.0 COMPANY "--uac-admin" PRODUCT "-x;--cache" DESCRIPTION ";"',
     ["company: --uac-admin", "product: -x;--cache", "description: ;", "execution level: asInvoker", BUILT_IN], []),
    # A CMake list does not split inside brackets: unbalanced ones must not join arguments.
    ("brackets", 'VERSION 1.0.0.0 COMPANY "a[b;c" PRODUCT "x]y;--uac-admin" COPYRIGHT "[;]"',
     ["company: a[b;c", "product: x]y;--uac-admin", "copyright: [;]", "execution level: asInvoker", BUILT_IN], []),
    # A backslash before a ';' is text too (in the CMake string below: a, backslash, ';', b).
    ("backslash", 'VERSION 1.0.0.0 PRODUCT "a\\\\;b" DESCRIPTION "ends in \\\\"',
     ["product: a\\\\;b", "description: ends in \\\\"], []),
    ("icon_name", "ICON_NAME glfw_icon", ["icon group: GLFW_ICON"], []),
    ("icon_id", "ICON_NAME 7", ["icon group: 7"], []),
    ("spec", 'EXTRACT_DIR [[{TEMP}\\app;x\\[{PID}]] VERSION 2.0.0.0',
     ["extract dir: {TEMP}\\app;x\\[{PID} (stored, a fresh directory on every start)", "file version: 2.0.0.0"],
     []),
]

# Keyword values refused when the project is configured: the keywords, and the message's text.
REFUSED = [
    ('VERSION 1.0.0.0 PRODUCT "Tool$<SEMICOLON>--uac-admin"',
     "tarvos_onefile_add_executable(k): PRODUCT holds a generator expression ($<...>), which it does not take: "
     "write the text itself"),
    ('EXTRACT_DIR "{TEMP}\\\\x$<SEMICOLON>--allow-shared-extract-dir"',
     "tarvos_onefile_add_executable(k): EXTRACT_DIR holds a generator expression"),
    ('VERSION "$<IF:1,1.0.0.0,2.0.0.0>"', "tarvos_onefile_add_executable(k): VERSION holds a generator expression"),
    ('MANIFEST "$<1:odd;name[.manifest>"', "tarvos_onefile_add_executable(k): MANIFEST holds a generator expression"),
    ('SIGN_COMMAND "signer$<SEMICOLON>--uac-admin {}"',
     "tarvos_onefile_add_executable(k): SIGN_COMMAND holds a generator expression"),
    ('SIGN_TIMEOUT 60', "tarvos_onefile_add_executable(k): SIGN_TIMEOUT needs SIGN_COMMAND"),
    ('OUTPUT_NAME "a;b"', "tarvos_onefile_add_executable(k): OUTPUT_NAME holds a generator expression or a ';', "
                          "which CMake cannot keep in the name of a file the build makes"),
    ('OUTPUT_NAME "a$<SEMICOLON>--uac-admin"', "tarvos_onefile_add_executable(k): OUTPUT_NAME holds a generator "
                                               "expression or a ';'"),
    # Make would expand "$(...)" and Ninja refuses build.ninja over it; a line break ends a
    # rule's line in both.
    ('VERSION 1.0.0.0 DESCRIPTION "$(HOME)"',
     "tarvos_onefile_add_executable(k): DESCRIPTION holds '$(', which Make would expand as a variable and Ninja "
     "refuses: write the text without it"),
    ('EXTRACT_DIR [[{TEMP}\\$(USER)]]', "tarvos_onefile_add_executable(k): EXTRACT_DIR holds '$('"),
    ('OUTPUT_NAME "app$(X)"', "tarvos_onefile_add_executable(k): OUTPUT_NAME holds '$('"),
    ('FILES "$(HOME)/x.txt"', "tarvos_onefile_add_executable(k): FILES holds '$('"),
    ('VERSION 1.0.0.0 COPYRIGHT "(c) 2024\nFoo"',
     "tarvos_onefile_add_executable(k): COPYRIGHT holds a control character (a line break or a tab, say), which a "
     "build file cannot carry: write it on one line, without them"),
    ('SIGN_COMMAND "signer\t{}"', "tarvos_onefile_add_executable(k): SIGN_COMMAND holds a control character"),
    ('MANIFEST "odd\rname.manifest"', "tarvos_onefile_add_executable(k): MANIFEST holds a control character"),
    ('DIRECTORIES "da\nta"', "tarvos_onefile_add_executable(k): DIRECTORIES holds a control character"),
]

PROJECT = """cmake_minimum_required(VERSION 3.21)
project(values C)
find_package(TarvosOnefile CONFIG REQUIRED)
add_library(m SHARED main_module.c)
target_link_options(m PRIVATE -static)
include(${CMAKE_CURRENT_SOURCE_DIR}/exes.cmake)
"""


class CmakePackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="pack-cmake-")
        prefix = os.path.join(cls.dir, "prefix")
        run([CMAKE, "--install", BUILD_DIR, "--prefix", prefix])
        share = os.path.join(prefix, "share", "tarvos-onefile")
        # The install holds the folder already (the toolchain file lives there).
        os.makedirs(share, exist_ok=True)
        shutil.copy(ENV["PACK_EXE_TEST_STUB"], os.path.join(share, "launcher.exe"))
        shutil.copy(DEFAULT_ICON, os.path.join(share, "tarvos.ico"))
        cls.prefix = prefix
        cls.packer = os.path.join(prefix, "bin", "tarvos-onefile")
        cls.env = {k: v for k, v in os.environ.items() if k != "TARVOS_ONEFILE_SHARE"}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def project(self, name, exes):
        """A project of its own in a fresh folder: the test main module and EXES, the text of
        tarvos_onefile_add_executable calls."""
        source = os.path.join(self.dir, name)
        os.makedirs(source)
        shutil.copy(os.path.join(SOURCE_DIR, "tests", "unit", "pack_exe", "test_main_module.c"),
                    os.path.join(source, "main_module.c"))
        write(os.path.join(source, "CMakeLists.txt"), PROJECT.encode())
        write(os.path.join(source, "exes.cmake"), exes.encode())
        return source

    def configure(self, source, generator="Ninja"):
        return run([CMAKE, "-S", source, "-B", os.path.join(source, "build"), "-G", generator,
                    f"-DCMAKE_TOOLCHAIN_FILE={TOOLCHAIN}", f"-DCMAKE_PREFIX_PATH={self.prefix}"],
                   env=self.env, check=False)

    def build(self, source):
        return run([CMAKE, "--build", os.path.join(source, "build")], env=self.env)

    def info_lines(self, exe):
        return run([self.packer, "info", exe], env=self.env).stdout.decode().splitlines()

    def test_every_value_reaches_the_packer_as_written(self):
        # Both generators: each writes the command into its own kind of build file.
        for generator in ("Ninja", "Unix Makefiles"):
            source = self.project("values " + generator, "".join(
                f"tarvos_onefile_add_executable({name} MAIN_MODULE m {keywords})\n" for name, keywords, _, _ in EXES))
            configured = self.configure(source, generator)
            self.assertEqual(configured.returncode, 0, configured.stdout.decode() + configured.stderr.decode())
            self.build(source)
            for name, _, present, absent in EXES:
                with self.subTest(generator=generator, exe=name):
                    lines = self.info_lines(os.path.join(source, "build", name + ".exe"))
                    for line in present:
                        self.assertIn(line, lines)
                    for start in absent:
                        self.assertEqual([line for line in lines if line.startswith(start)], [])

    def test_files_whose_names_hold_semicolons_or_brackets_are_each_one_input(self):
        """A DIRECTORIES folder with names a CMake list splits (';') or joins (an unbalanced '['
        or ']'): each is one dependency, so changing it packs again and nothing else does; a
        Makefile cannot name a file with a ';' as a dependency, which is refused."""
        names = ["a;b.txt", "e;", "plain.txt", os.path.join("sub", "c;;d.txt"), "x[.txt", "y].txt"]
        source = self.project("listed", "tarvos_onefile_add_executable(listed MAIN_MODULE m DIRECTORIES data)\n")
        os.makedirs(os.path.join(source, "data", "sub"))
        for name in names:
            write(os.path.join(source, "data", name), name.encode())
        configured = self.configure(source)
        self.assertEqual(configured.returncode, 0, configured.stdout.decode() + configured.stderr.decode())
        self.build(source)
        exe = os.path.join(source, "build", "listed.exe")
        packed = sorted(line.split("\t")[1] for line in
                        run([self.packer, "list", exe], env=self.env).stdout.decode().splitlines()[1:])
        self.assertEqual(packed, sorted("data\\" + name.replace(os.sep, "\\") for name in names))
        self.assertIn("no work to do", self.build(source).stdout.decode())
        for name in names:
            with self.subTest(changed=name):
                write(os.path.join(source, "data", name), b"changed " + name.encode())
                self.assertIn("Packing listed.exe", self.build(source).stdout.decode())
                self.assertIn("no work to do", self.build(source).stdout.decode())

        make = self.project("listed make", "tarvos_onefile_add_executable(listed MAIN_MODULE m DIRECTORIES data)\n")
        os.makedirs(os.path.join(make, "data"))
        write(os.path.join(make, "data", "a;b.txt"), b"x")
        configured = self.configure(make, "Unix Makefiles")
        self.assertNotEqual(configured.returncode, 0)
        self.assertIn("tarvos_onefile_add_executable(listed): DIRECTORIES: a file's name holds a ';', which a "
                      "Makefile cannot name as a dependency (Ninja can): " + os.path.join(make, "data", "a;b.txt"),
                      " ".join(configured.stderr.decode().split()))

    def test_paths_with_semicolons_and_brackets_are_the_files_packed_and_the_inputs_followed(self):
        source = self.project("paths", 'tarvos_onefile_add_executable(odd MAIN_MODULE m MANIFEST "odd;name[.manifest" '
                                       'ICON "odd;icon].ico")\n'
                                       'tarvos_onefile_add_executable(plain MAIN_MODULE m)\n')
        manifest = os.path.join(source, "odd;name[.manifest")
        write(manifest, MANIFEST.encode())
        write(os.path.join(source, "odd;icon].ico"), read(DEFAULT_ICON))
        configured = self.configure(source)
        self.assertEqual(configured.returncode, 0, configured.stdout.decode() + configured.stderr.decode())
        self.build(source)
        exe = os.path.join(source, "build", "odd.exe")
        self.assertIn("execution level: highestAvailable", self.info_lines(exe))
        # Nothing to do when nothing changed; the exe packed again, alone, when its manifest
        # changes.
        self.assertIn("no work to do", self.build(source).stdout.decode())
        write(manifest, MANIFEST.replace("highestAvailable", "asInvoker").encode())
        rebuilt = self.build(source).stdout.decode()
        self.assertIn("Packing odd.exe", rebuilt)
        self.assertNotIn("Packing plain.exe", rebuilt)
        self.assertIn("execution level: asInvoker", self.info_lines(exe))

    def test_sign_command_reaches_the_packer_whole_and_signs_the_exe(self):
        """SIGN_COMMAND is one argument, the whole command as written (quotes, a ';' and a path
        with a blank included), which the packer splits by its own rules."""
        source = self.project("signed", "")
        keys = os.path.join(source, "key folder")
        os.makedirs(keys)
        key, cert = os.path.join(keys, "key.pem"), os.path.join(keys, "cert.pem")
        run([ENV["PACK_EXE_OPENSSL"], "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
             "-days", "2", "-subj", "/CN=Tarvos Onefile test signer"])
        command = f"{ENV['PACK_EXE_OSSLSIGNCODE']} sign -certs '{cert}' -key '{key}' -n 'My; app' -in {{in}} -out {{out}}"
        write(os.path.join(source, "exes.cmake"),
              f"tarvos_onefile_add_executable(signed MAIN_MODULE m SIGN_COMMAND [[{command}]] SIGN_TIMEOUT 120 "
              "REQUIRE_SIGNED)\n".encode())
        configured = self.configure(source)
        self.assertEqual(configured.returncode, 0, configured.stdout.decode() + configured.stderr.decode())
        self.build(source)
        exe = os.path.join(source, "build", "signed.exe")
        self.assertIn("signed: yes (SHA-256 digest verified; certificate chain not checked)", self.info_lines(exe))
        listing = run([self.packer, "list", exe], env=self.env).stdout.decode()
        self.assertTrue(listing.endswith("\tsigned\n"), listing)
        verified = run([ENV["PACK_EXE_OSSLSIGNCODE"], "verify", "-CAfile", cert, "-in", exe], env=self.env,
                       check=False)
        self.assertEqual(verified.returncode, 0, verified.stdout.decode())
        self.assertIn(b"My; app", verified.stdout)

    def test_install_puts_each_exe_at_its_destination(self):
        """tarvos_onefile_install: cmake --install copies the exe, as a program, to its
        destination below the prefix, and only the component asked for with --component; the
        path it installs is the target's TARVOS_ONEFILE_OUTPUT."""
        source = self.project("installed", """tarvos_onefile_add_executable(app MAIN_MODULE m OUTPUT_NAME App)
tarvos_onefile_add_executable(tool MAIN_MODULE m CONSOLE)
tarvos_onefile_install(TARGET app DESTINATION bin)
tarvos_onefile_install(TARGET tool DESTINATION "libexec/my tools" COMPONENT tools)
file(GENERATE OUTPUT output.txt CONTENT "$<TARGET_PROPERTY:app,TARVOS_ONEFILE_OUTPUT>")
""")
        configured = self.configure(source)
        self.assertEqual(configured.returncode, 0, configured.stdout.decode() + configured.stderr.decode())
        self.build(source)
        build = os.path.join(source, "build")
        self.assertEqual(read(os.path.join(build, "output.txt")).decode(), os.path.join(build, "App.exe"))
        everything, tools = os.path.join(source, "everything"), os.path.join(source, "tools only")
        run([CMAKE, "--install", build, "--prefix", everything], env=self.env)
        run([CMAKE, "--install", build, "--prefix", tools, "--component", "tools"], env=self.env)
        app, tool = os.path.join("bin", "App.exe"), os.path.join("libexec", "my tools", "tool.exe")
        for prefix, installed in ((everything, [app, tool]), (tools, [tool])):
            found = sorted(os.path.relpath(os.path.join(folder, name), prefix)
                           for folder, _, names in os.walk(prefix) for name in names)
            self.assertEqual(found, sorted(installed))
            for path in installed:
                self.assertEqual(read(os.path.join(prefix, path)), read(os.path.join(build, os.path.basename(path))))
                self.assertTrue(os.access(os.path.join(prefix, path), os.X_OK), path)
        self.assertIn("subsystem: console", self.info_lines(os.path.join(tools, tool)))

    def test_install_of_what_is_no_packed_exe_is_refused_when_configuring(self):
        source = self.project("install-refused", "")
        cases = [
            ("tarvos_onefile_install(TARGET m DESTINATION bin)",
             "tarvos_onefile_install(m): m is not a target made by tarvos_onefile_add_executable (call that first)"),
            ("tarvos_onefile_install(TARGET k DESTINATION bin)\ntarvos_onefile_add_executable(k MAIN_MODULE m)",
             "tarvos_onefile_install(k): k is not a target made by tarvos_onefile_add_executable"),
            ("tarvos_onefile_add_executable(k MAIN_MODULE m)\ntarvos_onefile_install(TARGET k)",
             "tarvos_onefile_install(k): TARGET <name> and DESTINATION <dir> are required"),
            ("tarvos_onefile_add_executable(k MAIN_MODULE m)\ntarvos_onefile_install(TARGET k DESTINATION bin RUNTIME)",
             "tarvos_onefile_install(k): unknown arguments RUNTIME"),
            ("tarvos_onefile_add_executable(k MAIN_MODULE m)\ntarvos_onefile_install(TARGET k DESTINATION)",
             "tarvos_onefile_install(k): no value given for DESTINATION"),
        ]
        for calls, message in cases:
            with self.subTest(calls=calls):
                write(os.path.join(source, "exes.cmake"), (calls + "\n").encode())
                configured = self.configure(source)
                self.assertNotEqual(configured.returncode, 0)
                self.assertIn(message, " ".join(configured.stderr.decode().split()))

    def test_values_that_cannot_pass_as_written_are_refused_when_configuring(self):
        source = self.project("refused", "")
        write(os.path.join(source, "odd;name[.manifest"), MANIFEST.encode())
        for keywords, message in REFUSED:
            with self.subTest(keywords=keywords):
                write(os.path.join(source, "exes.cmake"),
                      f"tarvos_onefile_add_executable(k MAIN_MODULE m {keywords})\n".encode())
                configured = self.configure(source)
                self.assertNotEqual(configured.returncode, 0)
                # CMake wraps its messages: compare with the line breaks and indents taken out.
                self.assertIn(message, " ".join(configured.stderr.decode().split()))

    def test_a_linux_project_packs_a_linux_executable(self):
        """Built natively, the same calls make a Linux executable (PACK_TARGET follows the
        project's system), which runs, installs as a program and takes none of the Windows-only
        keywords."""
        source = os.path.join(self.dir, "linux")
        os.makedirs(os.path.join(source, "data"))
        write(os.path.join(source, "data", "note.txt"), b"from data\n")
        write(os.path.join(source, "main.c"), b"""#include <stdio.h>
#include <string.h>
int run_code(int argc, char** argv, const char* path) {
    char note[256] = "";
    char file[4096];
    snprintf(file, sizeof file, "%.*s/data/note.txt", (int)(strrchr(path, '/') - path), path);
    FILE* f = fopen(file, "r");
    if (f != NULL) { if (!fgets(note, sizeof note, f)) note[0] = 0; fclose(f); }
    printf("%d %s %s", argc, argc > 1 ? argv[1] : "-", note);
    return 7;
}
""")
        write(os.path.join(source, "CMakeLists.txt"), b"""cmake_minimum_required(VERSION 3.21)
project(linux_app C)
find_package(TarvosOnefile CONFIG REQUIRED)
add_library(m SHARED main.c)
include(${CMAKE_CURRENT_SOURCE_DIR}/exes.cmake)
""")
        write(os.path.join(source, "exes.cmake"), b"""tarvos_onefile_add_executable(app MAIN_MODULE m DIRECTORIES data)
tarvos_onefile_add_executable(cached MAIN_MODULE m DIRECTORIES data CACHE)
tarvos_onefile_install(TARGET app DESTINATION bin)
""")
        build = os.path.join(source, "build")
        configured = run([CMAKE, "-S", source, "-B", build, "-G", "Ninja", f"-DCMAKE_PREFIX_PATH={self.prefix}"],
                         env=self.env, check=False)
        self.assertEqual(configured.returncode, 0, configured.stdout.decode() + configured.stderr.decode())
        self.build(source)
        temp = os.path.join(source, "tmp")
        os.makedirs(temp)
        env = dict(self.env, TMPDIR=temp, XDG_CACHE_HOME=os.path.join(source, "cache"))
        for name in ("app", "cached"):
            with self.subTest(exe=name):
                exe = os.path.join(build, "linux-x86_64", name)
                self.assertIn("target: linux-x86_64", self.info_lines(exe))
                started = run([exe, "hello"], env=env, check=False)
                self.assertEqual(started.returncode, 7, started.stderr)
                self.assertEqual(started.stdout, b"2 hello from data\n")
                self.assertEqual(os.listdir(temp), [])
        installed = os.path.join(source, "installed")
        run([CMAKE, "--install", build, "--prefix", installed], env=self.env)
        self.assertTrue(os.access(os.path.join(installed, "bin", "app"), os.X_OK))
        for keywords in ("ICON x.ico", "CONSOLE", "VERSION 1.0.0.0", "SIGN_COMMAND sign", "PACK_TARGET mac-arm64"):
            with self.subTest(keywords=keywords):
                write(os.path.join(source, "exes.cmake"),
                      f"tarvos_onefile_add_executable(k MAIN_MODULE m {keywords})\n".encode())
                configured = run([CMAKE, "-S", source, "-B", build], env=self.env, check=False)
                self.assertNotEqual(configured.returncode, 0)
                word = keywords.split()[0]
                message = (f"tarvos_onefile_add_executable(k): {word} is for Windows executables; PACK_TARGET is "
                           "linux-x86_64") if word != "PACK_TARGET" else (
                    "tarvos_onefile_add_executable(k): PACK_TARGET is windows-x86_64 or linux-x86_64, not 'mac-arm64'")
                self.assertIn(message, " ".join(configured.stderr.decode().split()))


if __name__ == "__main__":
    unittest.main()
