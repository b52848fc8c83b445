"""--extract-dir of build and embed, checked from outside: the .tvcfg section as pefile reads
it, {PAYLOAD_ID} against Python's own SHA-256 of the block, a signature over the section, info's
report, and the refusals, one line each with no output left behind.

Run by CTest like exe_cli_test.py, with the same environment.
"""

import hashlib
import os
import unittest

import pefile

from exe_cli_test import ENV, PackerCase, read, run, write

BUILT_IN = "{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}"
KNOWN = ("(known: {TEMP}, {PROGRAM}, {PROGRAM_BASE}, {PROGRAM_DIR}, {PID}, {HOME}, {CACHE_DIR}, {RANDOM}, "
         "{TIME_US}, {TIME}, {PAYLOAD_ID}, {NAME})")
SHARED = ("must start with {TEMP}, {HOME}, {CACHE_DIR} or {PROGRAM_DIR}: a folder other users can write to lets "
          "them plant a DLL that the application loads (--allow-shared-extract-dir accepts it)")


def section(exe, name):
    found = [s for s in pefile.PE(exe).sections if s.Name == name]
    return found[0] if found else None


def stored_settings(exe):
    """The two texts of the .tvcfg section: the spec and the payload id."""
    tvcfg = section(exe, b".tvcfg\0\0")
    texts = tvcfg.get_data()[: tvcfg.Misc_VirtualSize].decode("utf-16-le").split("\0")
    assert len(texts) == 3 and texts[2] == "", texts
    return texts[0], texts[1]


def stored_spec(exe):
    return stored_settings(exe)[0]


class ExtractDir(PackerCase):

    def assert_refused_by_build_and_embed(self, app, block, out, cases):
        """Each (options, message) of CASES refused by build and by embed alike: exit status 1, the
        message as the one line on standard error, no output left."""
        for command in (["build", app, "--main", "main.dll", "--quiet"], ["embed", block]):
            for options, message in cases:
                with self.subTest(command=command[0], options=options):
                    ran = self.packer(*command, "--output", out, *options, check=False)
                    self.assertEqual(ran.returncode, 1)
                    self.assertEqual(ran.stderr.decode(), f"tarvos-onefile: {message}\n")
                    self.assertEqual(os.listdir(self.path("out")), [])

    def block_of(self, exe):
        tvpay = section(exe, b".tvpay\0\0")
        return tvpay.get_data()[: tvpay.Misc_VirtualSize]

    def test_stored_spec_with_its_tokens_replaced(self):
        app = self.make_app()
        block = self.path("app.block")
        self.packer("block", app, "--main", "main.dll", "--output", block, "--quiet")
        payload_id = hashlib.sha256(read(block)).hexdigest()[:16]
        spec = "{CACHE_DIR}\\tarvos-onefile\\{NAME}-{PAYLOAD_ID}\\{Name}ä{pid}"
        for command in (["build", app, "--main", "main.dll", "--quiet"], ["embed", block]):
            with self.subTest(command=command[0]):
                exe = self.path(f"My App.{command[0]}.exe")
                self.packer(*command, "--output", exe, "--extract-dir", spec)
                self.assertEqual(stored_settings(exe),
                                 (f"{{CACHE_DIR}}\\tarvos-onefile\\My App.{command[0]}-{payload_id}\\"
                                  f"My App.{command[0]}ä{{pid}}", payload_id))
                self.assertEqual(self.block_of(exe), read(block))
                pe = pefile.PE(exe)
                self.assertEqual(pe.get_warnings(), [])
                self.assertEqual(pe.generate_checksum(), pe.OPTIONAL_HEADER.CheckSum)
                self.assertIsNone(pe.get_overlay_data_start_offset())
                names = [s.Name for s in pe.sections]
                self.assertEqual(names[-3:], [b".rsrc\0\0\0", b".tvpay\0\0", b".tvcfg\0\0"])
                tvpay, tvcfg = pe.sections[-2], pe.sections[-1]
                fa, sa = pe.OPTIONAL_HEADER.FileAlignment, pe.OPTIONAL_HEADER.SectionAlignment
                self.assertEqual(tvcfg.Characteristics, 0x40000040)
                self.assertEqual(tvcfg.PointerToRawData, tvpay.PointerToRawData + tvpay.SizeOfRawData)
                self.assertEqual(tvcfg.VirtualAddress, -(-(tvpay.VirtualAddress + tvpay.Misc_VirtualSize) // sa) * sa)
                self.assertEqual(tvcfg.SizeOfRawData % fa, 0)
                self.assertEqual(len(read(exe)), tvcfg.PointerToRawData + tvcfg.SizeOfRawData)
                self.assertEqual(pe.OPTIONAL_HEADER.SizeOfImage,
                                 -(-(tvcfg.VirtualAddress + tvcfg.Misc_VirtualSize) // sa) * sa)

    def test_without_the_option_the_exe_is_as_before_and_with_it_only_grows_by_the_section(self):
        block = self.path("b.block")
        write(block, b"QVZ" + bytes(range(256)) * 20)
        plain, spec = self.path("plain.exe"), self.path("spec.exe")
        self.packer("embed", block, "--output", plain)
        self.packer("embed", block, "--output", spec, "--extract-dir", "{TEMP}\\x")
        self.assertIsNone(section(plain, b".tvcfg\0\0"))
        a, b = read(plain), read(spec)
        tvpay = section(plain, b".tvpay\0\0")
        end = tvpay.PointerToRawData + tvpay.SizeOfRawData
        self.assertEqual(len(a), end)
        # Past the headers, the bytes of the plain exe are the start of the other.
        headers = pefile.PE(plain).OPTIONAL_HEADER.SizeOfHeaders
        self.assertEqual(a[headers:], b[headers:end])

    def test_signature_covers_the_section(self):
        exe = self.path("s.exe")
        block = self.path("s.block")
        write(block, b"QVZ" + bytes(5000))
        self.packer("embed", block, "--output", exe, "--extract-dir", "{HOME}\\s_{PID}")
        signed, cert = self.sign(exe)
        self.assertEqual(self.verify(signed, cert).returncode, 0)
        data = bytearray(read(signed))
        tvcfg = section(signed, b".tvcfg\0\0")
        data[tvcfg.PointerToRawData] ^= 1
        tampered = self.path("tampered.exe")
        write(tampered, bytes(data))
        self.assertNotEqual(self.verify(tampered, cert).returncode, 0)

    def test_info_shows_the_spec_and_whether_the_run_is_cached(self):
        # info decodes the whole payload, so the block is a real one.
        block = self.path("i.block")
        self.packer("block", self.make_app(), "--main", "main.dll", "--output", block, "--quiet")
        size = os.path.getsize(block)
        cases = [
            ([], f"extract dir: {BUILT_IN} (built-in, a fresh directory on every start)"),
            (["--extract-dir", "{TEMP}\\m_{RANDOM}"], "extract dir: {TEMP}\\m_{RANDOM} (stored, a fresh directory on every start)"),
            (["--extract-dir", "{HOME}\\apps\\{NAME}"], "extract dir: {HOME}\\apps\\i (stored, cached: the same directory on every start)"),
        ]
        for options, line in cases:
            with self.subTest(options=options):
                exe = self.path("i.exe")
                self.packer("embed", block, "--output", exe, *options)
                shown = self.packer("info", exe).stdout.decode().splitlines()
                self.assertEqual(shown[-4:], [f"payload: {size} bytes", "entries: 4", line, "signed: no"])
        self.assertEqual(self.packer("info", block, check=False).returncode, 1)

    def test_failure_dialog_travels_as_a_third_text(self):
        block = self.path("f.block")
        self.packer("block", self.make_app(), "--main", "main.dll", "--output", block, "--quiet")
        payload_id = hashlib.sha256(read(block)).hexdigest()[:16]
        cases = [
            (["--failure-dialog"], BUILT_IN, f"extract dir: {BUILT_IN} (built-in, a fresh directory on every start)"),
            (["--failure-dialog", "--extract-dir", "{TEMP}\\f_{PID}"], "{TEMP}\\f_{PID}",
             "extract dir: {TEMP}\\f_{PID} (stored, a fresh directory on every start)"),
        ]
        for options, spec, line in cases:
            with self.subTest(options=options):
                exe = self.path("f.exe")
                self.packer("embed", block, "--output", exe, "--quiet", *options)
                tvcfg = section(exe, b".tvcfg\0\0")
                texts = tvcfg.get_data()[: tvcfg.Misc_VirtualSize].decode("utf-16-le").split("\0")
                self.assertEqual(texts, [spec, payload_id, "failure-dialog", ""])
                shown = self.packer("info", exe).stdout.decode().splitlines()
                self.assertEqual(shown[-3:], [line, "failure dialog: yes", "signed: no"])
                # An option the launcher would not know (the launcher aborts on it) is damage to info.
                data = read(exe).replace("failure-dialog".encode("utf-16-le"), "failure-dialoh".encode("utf-16-le"))
                damaged = self.path("damaged.exe")
                write(damaged, data)
                result = self.packer("info", damaged, check=False)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode(), f"tarvos-onefile: {damaged}: the .tvcfg section names an "
                                                         "option the launcher does not know: failure-dialoh\n")
        # Without it, an executable with a spec keeps the two texts it always had.
        exe = self.path("plain.exe")
        self.packer("embed", block, "--output", exe, "--quiet", "--extract-dir", "{TEMP}\\f_{PID}")
        self.assertEqual(stored_settings(exe), ("{TEMP}\\f_{PID}", payload_id))
        self.assertNotIn("failure dialog", self.packer("info", exe).stdout.decode())

    def test_refusals(self):
        app = self.make_app()
        block = self.path("r.block")
        write(block, b"QVZ" + bytes(10))
        out = self.path("out", "r.exe")
        os.mkdir(self.path("out"))
        own_folder = "the directory must be a folder of its own"
        # The spec is shown as typed: its backslashes are Windows text, not doubled.
        cases = [
            (["--extract-dir", ""], "--extract-dir : is empty"),
            (["--extract-dir", "{TEMP}\\{FOO}"], "--extract-dir {TEMP}\\{FOO}: unknown placeholder {FOO} " + KNOWN),
            (["--extract-dir", "{TEMP}\\{}"], "--extract-dir {TEMP}\\{}: empty placeholder {}"),
            (["--extract-dir", "{TEMP}\\{PID"], "--extract-dir {TEMP}\\{PID: unbalanced braces: a '{' is never closed"),
            (["--extract-dir", "{TEMP}\\a}"], "--extract-dir {TEMP}\\a}: unbalanced braces: a '}' closes nothing"),
            (["--extract-dir", "{TEMP}\\{a{PID}}"],
             "--extract-dir {TEMP}\\{a{PID}}: unbalanced braces: a '{' inside a placeholder"),
            (["--extract-dir", "{TEMP}"], "--extract-dir {TEMP}: names {TEMP} itself, which the launcher would remove; "
                                          "name a folder below it, as in {TEMP}\\myapp"),
            (["--extract-dir", "{TEMP}\\..\\x"], "--extract-dir {TEMP}\\..\\x: has a '..' component; " + own_folder),
            (["--extract-dir", "C:\\Shared\\app"], "--extract-dir C:\\Shared\\app: " + SHARED),
            (["--extract-dir", "{TEMP}\\a\nb{X}"], "--extract-dir {TEMP}\\a\\x0ab{X}: unknown placeholder {X} " + KNOWN),
            (["--allow-shared-extract-dir"], "--allow-shared-extract-dir: needs --extract-dir SPEC"),
            (["--extract-dir", "{TEMP}\\" + "a" * 1017],
             "--extract-dir {TEMP}\\" + "a" * 1017 + ": is 1024 UTF-16 units long with its tokens replaced; at most "
             "1023 fit"),
            # Windows separates at '/' too and drops the dots and spaces a component ends in: each
            # of these climbs out of the folder the launcher would remove.
            (["--extract-dir", "{TEMP}\\x{PID}/.."], "--extract-dir {TEMP}\\x{PID}/..: has a '..' component; " + own_folder),
            (["--extract-dir", "{HOME}\\x{PID}/.."], "--extract-dir {HOME}\\x{PID}/..: has a '..' component; " + own_folder),
            (["--extract-dir", "{PROGRAM_DIR}\\x{PID}/.."],
             "--extract-dir {PROGRAM_DIR}\\x{PID}/..: has a '..' component; " + own_folder),
            (["--extract-dir", "{CACHE_DIR}\\x/../.."],
             "--extract-dir {CACHE_DIR}\\x/../..: has a '..' component; " + own_folder),
            (["--extract-dir", "{TEMP}\\/.."], "--extract-dir {TEMP}\\/..: has a '..' component; " + own_folder),
            (["--extract-dir", "{TEMP}\\x{PID}\\.. "],
             "--extract-dir {TEMP}\\x{PID}\\.. : has a component '.. ' of dots and spaces only, which Windows drops "
             "or reads as '.' or '..'; " + own_folder),
            (["--extract-dir", "{TEMP}\\/"], "--extract-dir {TEMP}\\/: names {TEMP} itself, which the launcher would "
                                             "remove; name a folder below it, as in {TEMP}\\myapp"),
            (["--extract-dir", "{TEMP}myapp"], "--extract-dir {TEMP}myapp: names a folder beside {TEMP}, not below it; "
                                               "put a backslash after {TEMP}, as in {TEMP}\\myapp"),
            (["--extract-dir", "%TEMP%\\myapp"],
             "--extract-dir %TEMP%\\myapp: starts with %TEMP%, an environment variable, which the launcher does not "
             "expand; write {TEMP} instead, as in {TEMP}\\myapp"),
            (["--extract-dir", "C:\\ProgramData\\MyApp\\.."],
             "--extract-dir C:\\ProgramData\\MyApp\\..: has a '..' component; " + own_folder),
            # The literal text of every folder name follows Windows' rules for names, which the
            # application's own files follow: otherwise every start fails, or writes a stream.
            (["--extract-dir", "{TEMP}\\x{PID}:$DATA"],
             "--extract-dir {TEMP}\\x{PID}:$DATA: has a component 'x{PID}:$DATA' holding ':', which Windows does not "
             "allow in a folder name (it names a data stream)"),
            (["--extract-dir", "{TEMP}\\a*b{PID}"],
             "--extract-dir {TEMP}\\a*b{PID}: has a component 'a*b{PID}' holding '*', which Windows does not allow in "
             "a folder name"),
            (["--extract-dir", "{TEMP}\\CON"],
             "--extract-dir {TEMP}\\CON: has a component 'CON', which Windows reads as a device (CON, NUL, COM1 and "
             "the like), not as a folder"),
            (["--extract-dir", "{TEMP}\\app_{PID}."],
             "--extract-dir {TEMP}\\app_{PID}.: has a component 'app_{PID}.' ending in a dot, which Windows drops "
             "from a folder name"),
            (["--extract-dir", "C:\\Shared\\a|b", "--allow-shared-extract-dir"],
             "--extract-dir C:\\Shared\\a|b: has a component 'a|b' holding '|', which Windows does not allow in a "
             "folder name"),
            # A cached directory names neither a short name nor a folder the user's system keeps.
            (["--extract-dir", "{HOME}\\DOCUME~1\\app"],
             "--extract-dir {HOME}\\DOCUME~1\\app: has a component 'DOCUME~1' shaped like a short (8.3) name, which "
             "Windows resolves to whatever folder carries it; write the folder's full name"),
            (["--extract-dir", "{HOME}\\Documents"],
             "--extract-dir {HOME}\\Documents: names the user's own folder Documents; add a folder of your "
             "application's own below it, as in {HOME}\\Documents\\myapp"),
            (["--extract-dir", "{CACHE_DIR}/tarvos-onefile"],
             "--extract-dir {CACHE_DIR}/tarvos-onefile: names tarvos-onefile, the folder that holds the directories "
             "of every application packed with --cache; add a folder of your application's own below it, as in "
             "{CACHE_DIR}\\tarvos-onefile\\myapp"),
        ]
        self.assert_refused_by_build_and_embed(app, block, out, cases)
        # A shared location is taken when asked for.
        self.packer("embed", block, "--output", out, "--extract-dir", "C:\\Shared\\app", "--allow-shared-extract-dir")
        self.assertEqual(stored_spec(out), "C:\\Shared\\app")
        # A forward slash separates folders as on Windows, and is stored as the backslash the
        # launcher splits folders at.
        self.packer("embed", block, "--output", out, "--extract-dir", "{TEMP}/myapp/{NAME}_{PID}")
        self.assertEqual(stored_spec(out), "{TEMP}\\myapp\\r_{PID}")
        # {NAME} must make a folder name.
        bad = self.path("out", "a{b}.exe")
        ran = self.packer("embed", block, "--output", bad, "--extract-dir", "{TEMP}\\{NAME}", check=False)
        self.assertEqual(ran.stderr.decode(), f"tarvos-onefile: {bad}: the output's name cannot stand for {{NAME}} in "
                                              "--extract-dir: holds a brace, which the launcher reads as a placeholder\n")
        self.packer("embed", block, "--output", bad, "--extract-dir", "{TEMP}\\x")  # no {NAME}: fine

    def test_an_elevated_executable_carries_no_stored_spec(self):
        """--uac-admin, or a manifest asking for elevation, with --cache or any --extract-dir: the
        elevated application would load DLLs from a folder that programs running without
        elevation can change (per-user, the .exe's folder) or may (a shared literal path)."""
        app = self.make_app()
        block = self.path("e.block")
        write(block, b"QVZ" + bytes(10))
        os.mkdir(self.path("out"))
        out = self.path("out", "e.exe")
        manifests = {}
        for level in ("requireAdministrator", "highestAvailable", "asInvoker"):
            manifests[level] = self.path(level + ".manifest")
            write(manifests[level], ('<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">'
                                     '<trustInfo xmlns="urn:schemas-microsoft-com:asm.v3"><security><requestedPrivileges>'
                                     f'<requestedExecutionLevel level="{level}" uiAccess="false"/>'
                                     '</requestedPrivileges></security></trustInfo></assembly>').encode())
        own = ("the application runs elevated and would load its code from a folder of the user's own, which the "
               "same user's programs running without elevation can change; leave out {option} (the built-in "
               "directory is fresh on every start)")
        program_dir = ("the application runs elevated and would load its code from the folder of the .exe, which "
                       "programs running without elevation can change wherever the user may write; leave out "
                       "--extract-dir (the built-in directory is fresh on every start)")
        shared = ("the application runs elevated and would load its code from a folder the packer cannot vouch for: "
                  "programs running without elevation, the user's or other users', may be able to change it; leave "
                  "out --extract-dir (the built-in directory is fresh on every start)")
        require = manifests["requireAdministrator"]
        cases = [
            (["--uac-admin", "--cache"], "--uac-admin with --cache: " + own.format(option="--cache")),
            (["--uac-admin", "--extract-dir", "{TEMP}\\x_{PID}_{RANDOM}"],
             "--uac-admin with --extract-dir {TEMP}\\x_{PID}_{RANDOM}: " + own.format(option="--extract-dir")),
            (["--uac-admin", "--extract-dir", "{Home}\\x"],
             "--uac-admin with --extract-dir {Home}\\x: " + own.format(option="--extract-dir")),
            (["--uac-admin", "--extract-dir", "{CACHE_DIR}\\tarvos-onefile\\{NAME}-{PAYLOAD_ID}"],
             "--uac-admin with --extract-dir {CACHE_DIR}\\tarvos-onefile\\{NAME}-{PAYLOAD_ID}: " +
             own.format(option="--extract-dir")),
            (["--uac-admin", "--extract-dir", "{PROGRAM_DIR}\\app"],
             "--uac-admin with --extract-dir {PROGRAM_DIR}\\app: " + program_dir),
            (["--uac-admin", "--extract-dir", "C:\\ProgramData\\MyApp", "--allow-shared-extract-dir"],
             "--uac-admin with --extract-dir C:\\ProgramData\\MyApp: " + shared),
            (["--manifest", require, "--cache"],
             f"--manifest {require} (requireAdministrator) with --cache: " + own.format(option="--cache")),
            (["--manifest", manifests["highestAvailable"], "--extract-dir", "{TEMP}\\x"],
             f"--manifest {manifests['highestAvailable']} (highestAvailable) with --extract-dir {{TEMP}}\\x: " +
             own.format(option="--extract-dir")),
        ]
        self.assert_refused_by_build_and_embed(app, block, out, cases)
        # Elevation with the built-in spec, and a stored spec without elevation, stay accepted.
        for options in (["--uac-admin"], ["--manifest", require], ["--manifest", manifests["asInvoker"], "--cache"]):
            with self.subTest(accepted=options):
                self.packer("embed", block, "--output", out, *options)
                self.assertEqual(section(out, b".tvcfg\0\0") is not None, "--cache" in options)

    def test_the_manifest_level_is_read_as_windows_reads_it(self):
        """A level with white space around it elevates on Windows, in any letter case, and so
        keeps a stored spec out; a manifest with two trustInfo or two requestedExecutionLevel
        elements is refused, with or without a spec: which one Windows applies is not for the
        application to rest on."""
        app = self.make_app()
        block = self.path("m.block")
        write(block, b"QVZ" + bytes(10))
        os.mkdir(self.path("out"))
        out = self.path("out", "m.exe")

        def trust_info(*levels):
            return ('<trustInfo xmlns="urn:schemas-microsoft-com:asm.v3"><security><requestedPrivileges>' +
                    "".join(f'<requestedExecutionLevel level="{level}" uiAccess="false"/>' for level in levels) +
                    "</requestedPrivileges></security></trustInfo>")

        def manifest(name, *trust_infos):
            path = self.path(name + ".manifest")
            write(path, ('<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">' +
                         "".join(trust_infos) + "</assembly>").encode())
            return path

        elevated = ("with {what}: the application runs elevated and would load its code from a folder of the "
                    "user's own, which the same user's programs running without elevation can change; leave out "
                    "{option} (the built-in directory is fresh on every start)")
        padded = manifest("padded", trust_info(" requireAdministrator "))
        layout = manifest("layout", trust_info("\n\thighestAvailable\r\n"))
        mixed = manifest("mixed", trust_info("RequireAdministrator"))
        two_trust = manifest("two-trust", trust_info("asInvoker"), trust_info("requireAdministrator"))
        two_levels = manifest("two-levels", trust_info("asInvoker", "highestAvailable"))
        two_trust_message = ("not a usable manifest: it has 2 <trustInfo> elements, and which one Windows applies "
                             "decides whether the program runs elevated; keep one")
        two_levels_message = ("not a usable manifest: it has 2 <requestedExecutionLevel> elements, and which one "
                              "Windows applies decides whether the program runs elevated; keep one")
        cases = [
            (["--manifest", padded, "--cache"],
             f"--manifest {padded} (requireAdministrator) " + elevated.format(what="--cache", option="--cache")),
            (["--manifest", layout, "--extract-dir", "{TEMP}\\x"],
             f"--manifest {layout} (highestAvailable) " +
             elevated.format(what="--extract-dir {TEMP}\\x", option="--extract-dir")),
            (["--manifest", mixed, "--extract-dir", "{HOME}\\x\\{NAME}"],
             f"--manifest {mixed} (RequireAdministrator) " +
             elevated.format(what="--extract-dir {HOME}\\x\\{NAME}", option="--extract-dir")),
            (["--manifest", two_trust, "--cache"], f"{two_trust}: {two_trust_message}"),
            (["--manifest", two_trust], f"{two_trust}: {two_trust_message}"),
            (["--manifest", two_levels, "--extract-dir", "{TEMP}\\x"], f"{two_levels}: {two_levels_message}"),
            (["--manifest", two_levels], f"{two_levels}: {two_levels_message}"),
        ]
        self.assert_refused_by_build_and_embed(app, block, out, cases)
        # Without a stored spec an elevating manifest stays accepted, and info shows its level as
        # Windows reads it.
        for path, level in ((padded, "requireAdministrator"), (layout, "highestAvailable"),
                            (mixed, "RequireAdministrator")):
            with self.subTest(accepted=path):
                self.packer("build", app, "--main", "main.dll", "--quiet", "--output", out, "--manifest", path)
                self.assertIsNone(section(out, b".tvcfg\0\0"))
                self.assertIn(f"execution level: {level}\n", self.packer("info", out).stdout.decode())

    def test_cache_is_the_shorthand_for_its_spec(self):
        block = self.path("c.block")  # a real one: info decodes it
        self.packer("block", self.make_app(), "--main", "main.dll", "--output", block, "--quiet")
        payload_id = hashlib.sha256(read(block)).hexdigest()[:16]
        exe = self.path("Cached App.exe")
        self.packer("embed", block, "--output", exe, "--cache")
        self.assertEqual(stored_settings(exe), (f"{{CACHE_DIR}}\\tarvos-onefile\\Cached App-{payload_id}", payload_id))
        self.assertIn("(stored, cached: the same directory on every start)", self.packer("info", exe).stdout.decode())
        ran = self.packer("embed", block, "--output", self.path("x.exe"), "--cache", "--extract-dir", "{TEMP}\\x",
                          check=False)
        self.assertEqual(ran.returncode, 1)
        self.assertEqual(ran.stderr.decode().splitlines()[0],
                         "tarvos-onefile: --cache and --extract-dir: give one of them")
        self.assertFalse(os.path.exists(self.path("x.exe")))

    def test_the_stamps_name_is_no_application_file(self):
        for name in (".tarvos-onefile-stamp", ".Tarvos-OneFile-STAMP"):
            with self.subTest(name=name):
                app = self.path("app-" + name)
                os.makedirs(os.path.join(app, "sub"))
                write(os.path.join(app, "main.dll"), read(ENV["PACK_EXE_TEST_MAIN_MODULE"]))
                write(os.path.join(app, name), b"planted")
                ran = self.packer("build", app, "--main", "main.dll", "--output", self.path("s.exe"), "--quiet",
                                  check=False)
                self.assertEqual(ran.returncode, 1)
                self.assertEqual(ran.stderr.decode(), f"tarvos-onefile: {os.path.join(app, name)}: the name "
                                                      ".tarvos-onefile-stamp is kept for the launcher's cache stamp\n")
                # Below the top it is an ordinary name.
                os.rename(os.path.join(app, name), os.path.join(app, "sub", name))
                self.packer("build", app, "--main", "main.dll", "--output", self.path("s.exe"), "--quiet")


if __name__ == "__main__":
    unittest.main()
