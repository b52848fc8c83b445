"""What build and embed put into an executable besides the block: the subsystem (--console),
the version information (--file-version ... --original-filename), the manifest (--manifest,
--uac-admin), and what `info` reads back. Checked with tools that share no code with the
packer: pefile parses the version resource and the headers, wrestool extracts the manifest,
osslsigncode signs and verifies, wine runs the result. Each TestCase class is one CTest test
(see CMakeLists.txt); the environment is that of exe_cli_test.py.
"""

import os
import random
import re
import subprocess
import unittest

import pefile

from exe_cli_test import ENV, PackerCase, fnv1a64, manifest_constant, read, run, write

RT_VERSION, RT_MANIFEST = 16, 24
SUBSYSTEM_GUI, SUBSYSTEM_CONSOLE = 2, 3

USER_MANIFEST = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<!-- An application's own manifest: a prefix on the root, a comment, entity references. -->
<asmv1:assembly xmlns:asmv1="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <asmv1:assemblyIdentity type="win32" name="Acme.Tools.Shell" version="2.5.0.0" processorArchitecture="amd64"/>
  <asmv1:description>Acme &amp; Sons&#x2019; SQL shell</asmv1:description>
  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3">
    <security>
      <requestedPrivileges>
        <requestedExecutionLevel level="highestAvailable" uiAccess="false"/>
      </requestedPrivileges>
    </security>
  </trustInfo>
</asmv1:assembly>
""".encode("utf-8")

EVERYTHING = ["--file-version", "65535.0.65535.1", "--product-version", "2.0.0.0",
              "--company", "Acme Ünïcode GmbH", "--product", "Hello \u65e5\u672c \U0001F600",
              "--description", "Says hello", "--copyright", "\u00a9 2024 Acme; all rights reserved",
              "--internal-name", "hello", "--original-filename", "HELLO.EXE"]


def option_sets(manifest_path):
    """(label, options, expected) for a table of option sets. EXPECTED: console, manifest bytes,
    execution level, and the version: None, or (file version, product version, string table),
    the OriginalFilename default (the output's name) filled in by the test."""
    default_manifest = manifest_constant()
    admin_manifest = default_manifest.replace(b'level="asInvoker"', b'level="requireAdministrator"')

    def utf8(manifest):
        return manifest.replace(b"    </windowsSettings>", b'      <activeCodePage xmlns='
                                b'"http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8</activeCodePage>\n'
                                b"    </windowsSettings>")
    return [
        ("defaults", [], dict(console=False, manifest=default_manifest, level="asInvoker", version=None)),
        ("console", ["--console"], dict(console=True, manifest=default_manifest, level="asInvoker", version=None)),
        ("file version only", ["--file-version", "1.2.3.4"],
         dict(console=False, manifest=default_manifest, level="asInvoker",
              version=((1, 2, 3, 4), (1, 2, 3, 4), {"FileVersion": "1.2.3.4", "ProductVersion": "1.2.3.4"}))),
        ("everything", ["--console", *EVERYTHING, "--manifest", manifest_path],
         dict(console=True, manifest=USER_MANIFEST, level="highestAvailable",
              version=((65535, 0, 65535, 1), (2, 0, 0, 0), {
                  "CompanyName": "Acme Ünïcode GmbH", "ProductName": "Hello \u65e5\u672c \U0001F600",
                  "FileDescription": "Says hello", "LegalCopyright": "\u00a9 2024 Acme; all rights reserved",
                  "InternalName": "hello", "OriginalFilename": "HELLO.EXE",
                  "FileVersion": "65535.0.65535.1", "ProductVersion": "2.0.0.0"}))),
        ("administrator", ["--uac-admin", "--file-version", "0.0.0.0", "--company", "Acme"],
         dict(console=False, manifest=admin_manifest, level="requireAdministrator",
              version=((0, 0, 0, 0), (0, 0, 0, 0), {"CompanyName": "Acme", "FileVersion": "0.0.0.0",
                                                     "ProductVersion": "0.0.0.0"}))),
        ("utf8", ["--utf8"], dict(console=False, manifest=utf8(default_manifest), level="asInvoker", version=None,
                                  code_page="UTF-8")),
        ("administrator utf8", ["--utf8", "--uac-admin", "--console"],
         dict(console=True, manifest=utf8(admin_manifest), level="requireAdministrator", version=None,
              code_page="UTF-8")),
    ]


def joined_surrogates(text):
    """pefile reads version strings unit by unit and writes a character beyond U+FFFF as the
    escapes of its two surrogates ("\\ud83d\\ude00"); this turns them back into the character."""
    def join(m):
        high, low = int(m.group(1), 16), int(m.group(2), 16)
        return chr(0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00))
    return re.sub(r"\\u(d[89ab][0-9a-f]{2})\\u(d[c-f][0-9a-f]{2})", join, text)


def version_of(pe):
    """(file version, product version, {key: value}, LangID, translations) as pefile reads them."""
    fixed = pe.VS_FIXEDFILEINFO[0]
    file_version = (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
                    fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF)
    product_version = (fixed.ProductVersionMS >> 16, fixed.ProductVersionMS & 0xFFFF,
                       fixed.ProductVersionLS >> 16, fixed.ProductVersionLS & 0xFFFF)
    strings, languages, translations = {}, [], []
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                languages.append(table.LangID)
                strings.update({k.decode("utf-8"): joined_surrogates(v.decode("utf-8")) for k, v in table.entries.items()})
        if info.Key == b"VarFileInfo":
            translations += [var.entry for var in info.Var]
    return file_version, product_version, strings, languages, translations, fixed


def info_lines(text):
    return dict(line.split(": ", 1) for line in text.decode("utf-8").splitlines())


class PropertiesCase(PackerCase):
    def setUp(self):
        super().setUp()
        self.manifest_path = self.path("user.manifest")
        write(self.manifest_path, USER_MANIFEST)

    def wrestool(self, *args):
        return run([ENV["PACK_EXE_WRESTOOL"], *args]).stdout

    def check_properties(self, exe, expected):
        pe = pefile.PE(exe)
        self.assertEqual(pe.get_warnings(), [])
        # From the file as it is: pefile's full parse changes its copy of the bytes when a
        # version string holds characters beyond U+FFFF, and its checksum then differs.
        headers_only = pefile.PE(exe, fast_load=True)
        self.assertEqual(headers_only.generate_checksum(), headers_only.OPTIONAL_HEADER.CheckSum)
        self.assertEqual(pe.OPTIONAL_HEADER.Subsystem, SUBSYSTEM_CONSOLE if expected["console"] else SUBSYSTEM_GUI)
        self.assertEqual(self.wrestool("-x", "--raw", "-t24", "-n1", exe), expected["manifest"])
        listing = self.wrestool("-l", exe).decode()
        if expected["version"] is None:
            self.assertFalse(hasattr(pe, "VS_FIXEDFILEINFO"), "a version resource nobody asked for")
            self.assertNotIn("--type=16", listing)
            return pe
        self.assertRegex(listing, r"--type=16 --name=1 --language=1033 ")
        file_version, product_version, strings = expected["version"]
        strings = dict(strings)
        if expected["version"] and "OriginalFilename" not in strings:
            strings["OriginalFilename"] = os.path.basename(exe)
        got_file, got_product, got_strings, languages, translations, fixed = version_of(pe)
        self.assertEqual(got_file, file_version)
        self.assertEqual(got_product, product_version)
        self.assertEqual(got_strings, strings)
        self.assertEqual(languages, [b"040904b0"])
        self.assertEqual(translations, [{b"Translation": "0x0409 0x04b0"}])
        self.assertEqual((fixed.Signature, fixed.FileFlags, fixed.FileOS, fixed.FileType), (0xFEEF04BD, 0, 0x40004, 1))
        return pe

    def check_info(self, exe, expected):
        lines = info_lines(self.packer("info", exe).stdout)
        self.assertEqual(lines["subsystem"], "console" if expected["console"] else "GUI")
        self.assertEqual(lines["execution level"], expected["level"])
        if "code_page" in expected:
            self.assertEqual(lines["active code page"], expected["code_page"])
            self.assertEqual(list(lines).index("active code page"), list(lines).index("execution level") + 1)
        else:
            self.assertNotIn("active code page", lines)
        self.assertEqual(lines["signed"], "no")
        self.assertEqual(lines["icons"], "16x16 32x32 48x48 256x256")
        if expected["version"] is None:
            self.assertNotIn("file version", lines)
            return lines
        file_version, product_version, strings = expected["version"]
        self.assertEqual(lines["file version"], ".".join(map(str, file_version)))
        self.assertEqual(lines["product version"], ".".join(map(str, product_version)))
        shown = {"CompanyName": "company", "ProductName": "product", "FileDescription": "description",
                 "LegalCopyright": "copyright", "InternalName": "internal name",
                 "OriginalFilename": "original filename"}
        for key, name in shown.items():
            if key in strings:
                self.assertEqual(lines[name], strings[key])
        self.assertEqual(lines["original filename"], strings.get("OriginalFilename", os.path.basename(exe)))
        return lines


# ---- the option sets, read back ---------------------------------------------------------------

class Properties(PropertiesCase):
    def test_every_option_set_read_back_by_independent_tools(self):
        app = self.make_app()
        block_path = self.path("app.block")
        self.packer("block", app, "--main", "main.dll", "--output", block_path, "--quiet")
        block = read(block_path)
        for label, options, expected in option_sets(self.manifest_path):
            with self.subTest(options=label):
                embedded = self.path(f"embedded {label}.exe")
                self.packer("embed", block_path, "--output", embedded, *options)
                self.check_properties(embedded, expected)
                lines = self.check_info(embedded, expected)
                self.assertEqual(lines["payload"], f"{len(block)} bytes")
                built = self.path(f"built {label}.exe")
                self.packer("build", app, "--main", "main.dll", "--output", built, "--quiet", *options)
                self.check_properties(built, expected)
                self.assertEqual(self.check_info(built, expected)["entries"], "4")

    def test_console_changes_the_subsystem_field_and_the_checksum_only(self):
        block_path = self.path("app.block")
        write(block_path, random.Random(22).randbytes(10_000))
        gui, console = self.path("gui.exe"), self.path("console.exe")
        self.packer("embed", block_path, "--output", gui)
        self.packer("embed", block_path, "--output", console, "--console")
        a, b = read(gui), read(console)
        self.assertEqual(len(a), len(b))
        header = pefile.PE(data=a, fast_load=True).OPTIONAL_HEADER
        subsystem_at = header.get_field_absolute_offset("Subsystem")
        checksum_at = header.get_field_absolute_offset("CheckSum")
        differing = [i for i in range(len(a)) if a[i] != b[i]]
        self.assertTrue(differing, "the two files are the same")
        self.assertTrue(set(differing) <= set(range(subsystem_at, subsystem_at + 2)) |
                        set(range(checksum_at, checksum_at + 4)), f"bytes {differing[:8]} differ")
        self.assertIn(subsystem_at, differing)
        entry = header.AddressOfEntryPoint
        self.assertEqual(pefile.PE(data=b, fast_load=True).OPTIONAL_HEADER.AddressOfEntryPoint, entry)

    def test_original_filename_defaults_to_the_outputs_name_and_product_version_to_the_file_version(self):
        block_path = self.path("app.block")
        write(block_path, b"QVZ block")
        out = self.path("Säge Werk.exe")
        self.packer("embed", block_path, "--output", out, "--file-version", "3.1.4.1", "--product", "Säge")
        _, product_version, strings, *_ = version_of(pefile.PE(out))
        self.assertEqual(strings["OriginalFilename"], "Säge Werk.exe")
        self.assertEqual(product_version, (3, 1, 4, 1))
        self.assertEqual(strings["ProductVersion"], "3.1.4.1")


# ---- signing, and running under wine ----------------------------------------------------------

class PropertiesRun(PropertiesCase):
    def test_every_option_set_runs_and_a_signed_copy_verifies_and_runs(self):
        block_path = self.path("app.block")
        self.packer("block", self.make_app(), "--main", "main.dll", "--output", block_path, "--quiet")
        block = read(block_path)
        for label, options, expected in option_sets(self.manifest_path):
            with self.subTest(options=label):
                exe = self.path(f"{label}.exe")
                self.packer("embed", block_path, "--output", exe, *options)
                # The test stub exits 0 only when it finds its block, its manifest and its icons.
                ran = self.wine(exe, "check", str(len(block)), fnv1a64(block))
                self.assertEqual(ran.returncode, 0, ran.stderr.decode(errors="replace"))
                if label != "everything":
                    continue
                signed, cert = self.sign(exe)
                verified = self.verify(signed, cert)
                self.assertEqual(verified.returncode, 0, verified.stdout.decode() + verified.stderr.decode())
                self.check_properties(signed, expected)
                self.assertEqual(info_lines(self.packer("info", signed).stdout)["signed"],
                                 "yes (SHA-256 digest verified; certificate chain not checked)")
                ran = self.wine(signed, "check", str(len(block)), fnv1a64(block))
                self.assertEqual(ran.returncode, 0, ran.stderr.decode(errors="replace"))

    def test_real_launcher_marked_console_runs_with_its_output_piped(self):
        """Through wine's own handling of a console program whose standard handles are pipes:
        the main module's exit code (8 bits through wine) and empty error output."""
        share, app = self.real_launcher_share_and_tiny_app()
        for label, options, _ in option_sets(self.manifest_path):
            with self.subTest(options=label):
                exe = self.path(f"tiny {label}.exe")
                self.packer("build", app, "--main", "main.dll", "--output", exe, "--quiet", *options, share=share)
                ran = self.wine(exe)
                self.assertEqual(ran.returncode, 23, ran.stderr.decode(errors="replace"))


# ---- refusals ---------------------------------------------------------------------------------

def hint(command):
    return f"Try 'tarvos-onefile {command} --help' for usage.\n"


class PropertyRefusals(PropertiesCase):
    def refused(self, options, first_line, usage):
        """embed and build both refuse OPTIONS with FIRST_LINE (and the usage hint after it for a
        usage mistake), exit 1, and leave an existing output as it was."""
        block_path = self.path("app.block")
        write(block_path, b"QVZ block")
        os.makedirs(self.path("out"), exist_ok=True)
        out = self.path("out", "app.exe")
        write(out, b"an older build")
        app = self.path("app") if os.path.isdir(self.path("app")) else self.make_app()
        for command in (["embed", block_path], ["build", app, "--main", "main.dll", "--quiet"]):
            result = subprocess.run([ENV["PACK_EXE_PACKER"], *command, "--output", out, *options],
                                    capture_output=True, env=self.env(), timeout=120)
            stderr = result.stderr.decode(errors="replace")
            self.assertEqual(result.returncode, 1, stderr)
            self.assertEqual(stderr, "tarvos-onefile: " + first_line + "\n" + (hint(command[0]) if usage else ""))
            self.assertEqual(result.stdout, b"")
            self.assertEqual(os.listdir(self.path("out")), ["app.exe"])
            self.assertEqual(read(out), b"an older build")

    def test_bad_values_name_their_option(self):
        version_rule = ": must be four whole numbers from 0 to 65535 separated by dots (A.B.C.D)"
        needs = " needs --file-version A.B.C.D as well (installers compare file versions; the packer does not make one up)"
        hash_rule = (": a name cannot start with '#' (Windows reads \"#N\" as the ID N and finds no other name starting "
                     "with '#'); give an ID as digits alone")
        ascii_rule = (": a name may hold only ASCII letters, digits and punctuation (Windows upper-cases a name by its "
                      "own tables before it looks it up)")
        cases = [
            (["--file-version", "1.2.3"], "--file-version 1.2.3" + version_rule),
            (["--file-version", "1.2.3.4.5"], "--file-version 1.2.3.4.5" + version_rule),
            (["--file-version", "1.2.3.65536"], "--file-version 1.2.3.65536" + version_rule),
            (["--file-version", "1..3.4"], "--file-version 1..3.4" + version_rule),
            (["--file-version", "1.2.3.-4"], "--file-version 1.2.3.-4" + version_rule),
            (["--file-version", " 1.2.3.4"], "--file-version  1.2.3.4" + version_rule),
            (["--file-version", "v1.2.3.4"], "--file-version v1.2.3.4" + version_rule),
            (["--file-version", ""], "--file-version " + version_rule),
            (["--file-version", "1.2.3.4", "--product-version", "1.2.3.4\n"],
             "--product-version 1.2.3.4\\x0a" + version_rule),
            (["--file-version", "1.0.0.0", "--company", ""], "--company: must not be empty"),
            (["--file-version", "1.0.0.0", "--company", "Acme\nCorp"],
             "--company: control character U+000A (character 5) is not allowed"),
            (["--file-version", "1.0.0.0", "--description", "tab\there"],
             "--description: control character U+0009 (character 4) is not allowed"),
            (["--file-version", "1.0.0.0", "--product", "del\x7f"],
             "--product: control character U+007F (character 4) is not allowed"),
            (["--file-version", "1.0.0.0", "--copyright", "c1 \u0085 next line"],
             "--copyright: control character U+0085 (character 4) is not allowed"),
            (["--file-version", "1.0.0.0", "--internal-name", "x" * 1025],
             "--internal-name: too long (1025 UTF-16 units, at most 1024)"),
            (["--file-version", "1.0.0.0", "--original-filename", "\U0001F600" * 513],
             "--original-filename: too long (1026 UTF-16 units, at most 1024)"),
            (["--company", "Acme"], "--company" + needs),
            (["--product-version", "1.0.0.0"], "--product-version" + needs),
            (["--original-filename", "a.exe", "--console"], "--original-filename" + needs),
            (["--uac-admin", "--manifest", self.manifest_path],
             "--manifest and --uac-admin cannot be combined: ask for requireAdministrator in the manifest itself"),
            (["--utf8", "--manifest", self.manifest_path],
             "--manifest and --utf8 cannot be combined: add <activeCodePage>UTF-8</activeCodePage> (xmlns "
             "http://schemas.microsoft.com/SMI/2019/WindowsSettings) to the manifest itself"),
            (["--console=yes"], "{command}: option --console takes no value"),
            (["--icon-name", ""], "--icon-name: must not be empty (a name, or an ID from 1 to 65535)"),
            (["--icon-name", "0"], "--icon-name 0: an ID must be from 1 to 65535"),
            (["--icon-name", "65536"], "--icon-name 65536: an ID must be from 1 to 65535"),
            (["--icon-name", "99999999999999999999"], "--icon-name 99999999999999999999: an ID must be from 1 to 65535"),
            (["--icon-name", "X" * 257], "--icon-name: too long (257 characters, at most 256)"),
            (["--icon-name", "#7"], "--icon-name #7" + hash_rule),
            (["--icon-name", "#ICON"], "--icon-name #ICON" + hash_rule),
            (["--icon-name", "GLFW ICON"], "--icon-name GLFW ICON" + ascii_rule),
            (["--icon-name", "ICON\n"], "--icon-name ICON\\x0a" + ascii_rule),
            (["--icon-name", "Säge"], "--icon-name Säge" + ascii_rule),
        ]
        for options, line in cases:
            with self.subTest(options=options):
                self.refused_each(options, line)

    def refused_each(self, options, line):
        if "{command}" not in line:
            self.refused(options, line, usage=True)
            return
        # The parser's own messages name the command.
        for command in ("embed", "build"):
            block_path = self.path("app.block")
            write(block_path, b"QVZ block")
            args = [command, block_path] if command == "embed" else [command, self.make_app(f"app-{command}"), "--main",
                                                                     "main.dll", "--quiet"]
            result = subprocess.run([ENV["PACK_EXE_PACKER"], *args, "--output", self.path("x.exe"), *options],
                                    capture_output=True, env=self.env(), timeout=120)
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stderr.decode(), "tarvos-onefile: " + line.format(command=command) + "\n" + hint(command))
            self.assertFalse(os.path.exists(self.path("x.exe")))

    def test_manifests_that_are_not_usable(self):
        big = b'<?xml version="1.0"?><assembly>' + b"<!-- padding -->" * 4097 + b"</assembly>"
        cases = {
            "empty.manifest": (b"", "not a usable manifest: line 1, column 1: no root element"),
            "text.manifest": (b"just text", "not a usable manifest: line 1, column 1: expected the root element"),
            "root.manifest": (b"<?xml version='1.0'?>\n<application/>",
                              "not a usable manifest: the root element is <application>, not <assembly>"),
            "unclosed.manifest": (b"<assembly>\n  <trustInfo>\n</assembly>",
                                  "not a usable manifest: line 3, column 1: </assembly> closes <trustInfo>"),
            "dtd.manifest": (b'<!DOCTYPE assembly [<!ENTITY x "y">]>\n<assembly>&x;</assembly>',
                             "not a usable manifest: line 1, column 1: document type declarations (<!DOCTYPE ...>) "
                             "are not accepted"),
            "entity.manifest": (b"<assembly>&nbsp;</assembly>",
                                "not a usable manifest: line 1, column 11: unknown entity reference (only &lt; &gt; "
                                "&amp; &apos; &quot; and character references)"),
            "utf16.manifest": ("<assembly/>".encode("utf-16"), "not a usable manifest: line 1, column 1: not valid UTF-8"),
            "latin1.manifest": (b"<?xml version='1.0' encoding='ISO-8859-1'?><assembly/>",
                                "not a usable manifest: line 1, column 30: encoding 'ISO-8859-1': a manifest must be "
                                "UTF-8"),
            "twice.manifest": (b"<assembly a='1' a='2'/>", "not a usable manifest: line 1, column 17: attribute a given "
                                                         "twice"),
            "big.manifest": (big, f"manifest is too large ({len(big)} bytes, at most 65536)"),
        }
        for name, (data, problem) in cases.items():
            with self.subTest(manifest=name):
                path = self.path(name)
                write(path, data)
                self.refused(["--manifest", path], path + ": " + problem, usage=False)
        missing = self.path("missing.manifest")
        self.refused(["--manifest", missing], missing + ": cannot open manifest: No such file or directory", usage=False)
        self.refused(["--manifest", self.dir], self.dir + ": manifest is not a regular file", usage=False)
        # Exactly 64 KiB is accepted.
        fits = b"<assembly>" + b" " * (65536 - len(b"<assembly></assembly>")) + b"</assembly>"
        self.assertEqual(len(fits), 65536)
        write(self.path("fits.manifest"), fits)
        block_path = self.path("fits.block")
        write(block_path, b"QVZ block")
        self.packer("embed", block_path, "--output", self.path("fits.exe"), "--manifest", self.path("fits.manifest"))
        self.assertEqual(self.wrestool("-x", "--raw", "-t24", "-n1", self.path("fits.exe")), fits)

    def test_output_name_that_cannot_be_the_original_filename(self):
        # A C1 control: Windows allows it in a file name, the string table does not.
        block_path = self.path("app.block")
        write(block_path, b"QVZ block")
        out = self.path("next\u0085line.exe")
        result = subprocess.run([ENV["PACK_EXE_PACKER"], "embed", block_path, "--output", out, "--file-version",
                                 "1.0.0.0"], capture_output=True, env=self.env(), timeout=120)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(),
                         f"tarvos-onefile: --output {self.dir}/next\\u0085line.exe: its file name cannot be the "
                         "original filename (--original-filename: control character U+0085 (character 5) is not "
                         "allowed); give --original-filename\n" + hint("embed"))
        self.assertFalse(os.path.exists(out))
        self.packer("embed", block_path, "--output", out, "--file-version", "1.0.0.0", "--original-filename", "x.exe")

    def test_outputs_windows_programs_cannot_open(self):
        """An output named like a device, ending in a dot or a space, or holding a character
        Windows refuses in a name: no Windows program could open or start it. Refused by block,
        embed and build alike, before anything is written; the packer's own names are fine."""
        app = self.make_app()
        block_path = self.path("app.block")
        self.packer("block", app, "--main", "main.dll", "--output", block_path, "--quiet")
        os.mkdir(self.path("out"))
        cases = [
            ("nul", '"nul" is a reserved device name on Windows'),
            ("con.exe", '"con.exe" is a reserved device name on Windows'),
            ("AUX.exe", '"AUX.exe" is a reserved device name on Windows'),
            ("com1", '"com1" is a reserved device name on Windows'),
            ("lpt9.exe", '"lpt9.exe" is a reserved device name on Windows'),
            ("t.exe.", '"t.exe." ends in a dot, which Windows drops from a file name'),
            ("t.exe ", '"t.exe " ends in a space, which Windows drops from a file name'),
            ("a:b.exe", '"a:b.exe" contains \':\', which Windows does not allow in a file name'),
            ("tab\there.exe", '"tab\\x09here.exe" contains a control character (0x09), which Windows does not allow '
                              'in a file name'),
            ("outw\\x.exe", '"outw\\\\x.exe" contains a backslash, which Windows does not allow in a file name'),
        ]
        commands = [["block", app, "--main", "main.dll", "--quiet"], ["embed", block_path],
                    ["build", app, "--main", "main.dll", "--quiet", "--cache", "--file-version", "1.0.0.0"]]
        for name, problem in cases:
            for command in commands:
                with self.subTest(name=name, command=command[0]):
                    out = self.path("out", name)
                    result = subprocess.run([ENV["PACK_EXE_PACKER"], *command, "--output", out], capture_output=True,
                                            env=self.env(), timeout=120)
                    shown = self.path("out", name.replace("\\", "\\\\").replace("\t", "\\x09"))
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stderr.decode(), f"tarvos-onefile: {shown}: output name {problem}\n")
                    self.assertEqual(os.listdir(self.path("out")), [])
        # Names Windows keeps as they are.
        for name in ("con-tool.exe", "nul1.exe", "com10.exe", ".exe", "x.y.exe", "Ünïcode app.exe"):
            with self.subTest(accepted=name):
                self.packer("embed", block_path, "--output", self.path("out", name))
                self.assertTrue(os.path.isfile(self.path("out", name)))


# ---- texts from a hostile file ---------------------------------------------------------------

class HostileTexts(PropertiesCase):
    def test_c1_and_bidi_controls_reach_the_terminal_escaped(self):
        """Names and version strings holding U+009B (a terminal's control sequence introducer),
        U+0085 and the bidi controls U+202E and U+2066: info, list and every message show them
        as \\uNNNN, never as the characters."""
        csi, rlo, isolate = "\u009b", "\u202e", "\u2066"
        app = self.make_app()
        os.mkdir(os.path.join(app, f"a{csi}2J"))
        write(os.path.join(app, f"a{csi}2J", f"readme{rlo}txt.exe"), b"x")
        write(os.path.join(app, f"next\u0085line{isolate}.txt"), b"y")
        exe = self.path("hostile.exe")
        self.packer("build", app, "--main", "main.dll", "--output", exe, "--quiet", "--file-version", "1.0.0.0",
                    "--company", f"Acme{rlo}emcA", "--product", f"Tool{isolate}", "--extract-dir",
                    f"{{TEMP}}\\my{rlo}app_{{PID}}")
        listing = self.packer("list", exe).stdout.decode()
        self.assertIn("\ta\\u009b2J\\readme\\u202etxt.exe\n", listing)
        self.assertIn("\tnext\\u0085line\\u2066.txt\n", listing)
        # A file that did not come from this packer: U+202E made U+009B in the string table (the
        # packer refuses C1 controls in version texts, so only a made-up file holds one).
        data = bytearray(read(exe))
        at = data.find(f"Acme{rlo}".encode("utf-16-le"))
        self.assertGreater(at, 0)
        data[at + 8:at + 10] = csi.encode("utf-16-le")
        hostile = self.path("made elsewhere.exe")
        write(hostile, bytes(data))
        for path, company in ((exe, "Acme\\u202eemcA"), (hostile, "Acme\\u009bemcA")):
            with self.subTest(path=path):
                shown = self.packer("info", path).stdout.decode()
                lines = info_lines(shown.encode())
                self.assertEqual(lines["company"], company)
                self.assertEqual(lines["product"], "Tool\\u2066")
                self.assertEqual(lines["extract dir"],
                                 "{TEMP}\\my\\u202eapp_{PID} (stored, a fresh directory on every start)")
                for control in (csi, rlo, isolate, "\u0085"):
                    self.assertNotIn(control, shown)
        # A message: the name refused, and its path, with the controls escaped.
        write(os.path.join(app, f"bad{rlo}name."), b"z")
        result = self.packer("build", app, "--main", "main.dll", "--output", self.path("x.exe"), "--quiet",
                             check=False)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), f"tarvos-onefile: {app}/bad\\u202ename.: \"bad\\u202ename.\" ends in a "
                                                 "dot, which Windows drops from a file name\n")
        # A manifest whose attribute value holds a line end and a C1 control: the XML check's
        # message quotes it, and the line stays one line.
        manifest = self.path("odd.manifest")
        write(manifest, f"<?xml version='1.0' encoding='x\n{csi}'?><assembly/>".encode())
        block_path = self.path("odd.block")
        write(block_path, b"QVZ block")
        result = self.packer("embed", block_path, "--output", self.path("odd.exe"), "--manifest", manifest,
                             check=False)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode().count("\n"), 1, result.stderr)
        self.assertIn("encoding 'x\\x0a\\u009b': a manifest must be UTF-8", result.stderr.decode())


# ---- info on damaged files ----------------------------------------------------------------------

class InfoDamage(PropertiesCase):
    def test_damaged_files_give_one_line_and_status_one(self):
        app = self.make_app()
        exe = self.path("good.exe")
        self.packer("build", app, "--main", "main.dll", "--output", exe, "--quiet", *EVERYTHING)
        good = read(exe)
        pe = pefile.PE(data=good)
        rsrc = next(s for s in pe.sections if s.Name.startswith(b".rsrc"))
        tvpay = next(s for s in pe.sections if s.Name.startswith(b".tvpay"))
        resource_dir = pe.OPTIONAL_HEADER.DATA_DIRECTORY[2]
        version = next(e for e in pe.DIRECTORY_ENTRY_RESOURCE.entries if e.id == RT_VERSION)
        version_entry = version.directory.entries[0].directory.entries[0].data.struct
        version_at = pe.get_offset_from_rva(version_entry.OffsetToData)

        def patched(at, value, size=4):
            data = bytearray(good)
            data[at:at + size] = value.to_bytes(size, "little")
            return bytes(data)

        cases = {
            "truncated in the headers": (good[:300], "optional header runs past the end of the file"),
            "not an executable": (b"QVZ" + good[3:], "not a Windows executable (no MZ header)"),
            "cut in the resources": (good[:rsrc.PointerToRawData + 100],
                                     f"section {len(pe.sections) - 1} runs past the end of the file"),
            "cut in the block's zero fill": (good[:len(good) - 1],
                                             f"section {len(pe.sections)} runs past the end of the file"),
            "resource directory elsewhere": (patched(resource_dir.get_file_offset(), 0x7FFFFFF0),
                                             "resource directory lies outside the file's sections"),
            "directory entry count too large": (patched(rsrc.PointerToRawData + 14, 0xFFFF, 2),
                                                "resource directory entries runs outside the resources"),
            "version resource length": (patched(version_at, 0xFFFF, 2),
                                        "version resource has a block whose length runs outside it"),
            "version key unterminated": (patched(version_at, 10, 2), "version resource has a key without its end"),
            "block cut short": (patched(tvpay.get_file_offset() + 8, tvpay.Misc_VirtualSize - 100),
                                "payload block trailer does not match its length"),
            "certificate table past the end": (patched(pe.OPTIONAL_HEADER.DATA_DIRECTORY[4].get_file_offset(),
                                                       (0x1000 << 32) | (len(good) - 8), size=8),
                                               "certificate table runs past the end of the file"),
        }
        for label, (data, problem) in cases.items():
            with self.subTest(damage=label):
                path = self.path("damaged.exe")
                write(path, data)
                result = subprocess.run([ENV["PACK_EXE_PACKER"], "info", path], capture_output=True, env=self.env(),
                                        timeout=120)
                stderr = result.stderr.decode(errors="replace")
                self.assertEqual(result.returncode, 1, stderr)
                self.assertEqual(result.stdout, b"", "a partial listing")
                self.assertEqual(stderr.count("\n"), 1, stderr)
                self.assertTrue(stderr.startswith(f"tarvos-onefile: {path}: "), stderr)
                self.assertIn(problem, stderr)
        # Seeded random damage in the headers and the resources: never a crash, never two lines.
        rnd = random.Random(24)
        for i in range(200):
            data = bytearray(good)
            for _ in range(rnd.randrange(1, 8)):
                at = rnd.choice([rnd.randrange(0, pe.OPTIONAL_HEADER.SizeOfHeaders),
                                 rnd.randrange(rsrc.PointerToRawData, rsrc.PointerToRawData + resource_dir.Size)])
                data[at] = rnd.randrange(256)
            path = self.path("random.exe")
            write(path, bytes(data))
            result = subprocess.run([ENV["PACK_EXE_PACKER"], "info", path], capture_output=True, env=self.env(),
                                    timeout=120)
            with self.subTest(damage=i):
                self.assertIn(result.returncode, (0, 1), result.stderr)
                if result.returncode == 1:
                    self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
                    self.assertEqual(result.stdout, b"")
                else:
                    self.assertEqual(result.stderr, b"")

    def test_info_refuses_what_is_no_packed_executable(self):
        stub = ENV["PACK_EXE_TEST_STUB"]
        block_path = self.path("app.block")
        write(block_path, b"QVZ block")
        cases = [
            (stub, stub + ": executable was not made by tarvos-onefile: it carries no payload (no .tvpay "
                   "section)"),
            (block_path, block_path + ": not a Windows executable (no MZ header)"),
            (self.path("missing.exe"), self.path("missing.exe") + ": cannot open"),
        ]
        for path, message in cases:
            with self.subTest(path=path):
                result = subprocess.run([ENV["PACK_EXE_PACKER"], "info", path], capture_output=True, env=self.env(),
                                        timeout=120)
                self.assertEqual(result.returncode, 1)
                self.assertTrue(result.stderr.decode().startswith("tarvos-onefile: " + message), result.stderr)
                self.assertEqual(result.stderr.count(b"\n"), 1)


if __name__ == "__main__":
    unittest.main()
