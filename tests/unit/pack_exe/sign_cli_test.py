"""Signing through the user's command (build --sign-command, --require-signed) and the signature
marks of list and info, checked with real signatures: a test CA and a code-signing certificate
made with openssl, osslsigncode as the signer and as the independent verifier, wine running the
signed executable. The packer's own digest reader is never the judge of itself here.

Environment as for exe_cli_test.py (set by CMakeLists.txt).
"""

import os
import signal
import struct
import subprocess
import sys
import time
import unittest

import pefile

sys.path.insert(0, os.path.dirname(__file__))
from exe_cli_test import ENV, RUN_LIMIT, PackerCase, fnv1a64, read, run, write  # noqa: E402

OSSLSIGNCODE = ENV["PACK_EXE_OSSLSIGNCODE"]
OPENSSL = ENV["PACK_EXE_OPENSSL"]
ODD_NAME = "sub dir/ünï côde – x.dll"


def payload_entries(exe):
    """(name, content) of every entry of EXE's payload, decoded with the zstd command."""
    data = read(exe)
    pe = pefile.PE(data=data, fast_load=True)
    tvpay = next(s for s in pe.sections if s.Name == b".tvpay\0\0")
    block = data[tvpay.PointerToRawData:tvpay.PointerToRawData + tvpay.Misc_VirtualSize]
    stream = subprocess.run(["zstd", "-d", "-c"], input=block[3:len(block) - 10], capture_output=True,
                            timeout=RUN_LIMIT, check=True).stdout
    entries, at = [], 0
    while True:
        end = at
        while stream[end:end + 2] != b"\0\0":
            end += 2
        name = stream[at:end].decode("utf-16-le")
        at = end + 2
        if not name:
            return entries
        (size,) = struct.unpack_from("<Q", stream, at)
        at += 8
        entries.append((name, stream[at:at + size]))
        at += size


class SigningCase(PackerCase):
    def setUp(self):
        super().setUp()
        self.make_certificates()

    def make_certificates(self):
        """A test CA and a code-signing certificate it issued."""
        self.ca, ca_key = self.path("ca.pem"), self.path("ca.key")
        self.cert, self.key = self.path("signer.pem"), self.path("signer.key")
        subprocess.run([OPENSSL, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", self.ca,
                        "-days", "2", "-subj", "/CN=Tarvos Onefile test CA",
                        "-addext", "basicConstraints=critical,CA:TRUE",
                        "-addext", "keyUsage=critical,keyCertSign,cRLSign"], capture_output=True, check=True)
        csr, ext = self.path("signer.csr"), self.path("signer.ext")
        write(ext, b"basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n")
        subprocess.run([OPENSSL, "req", "-newkey", "rsa:2048", "-nodes", "-keyout", self.key, "-out", csr,
                        "-subj", "/CN=Tarvos Onefile test signer"], capture_output=True, check=True)
        subprocess.run([OPENSSL, "x509", "-req", "-in", csr, "-CA", self.ca, "-CAkey", ca_key, "-CAcreateserial",
                        "-out", self.cert, "-days", "2", "-extfile", ext], capture_output=True, check=True)

    def signer_words(self):
        return f"{OSSLSIGNCODE} sign -certs '{self.cert}' -key '{self.key}' -n 'Test app'"

    def signer_words_list(self):
        return [OSSLSIGNCODE, "sign", "-certs", self.cert, "-key", self.key, "-n", "Test app"]

    def script(self, name, body):
        """An executable shell script in the test folder; its path."""
        path = self.path(name)
        write(path, ("#!/bin/sh\n" + body).encode())
        os.chmod(path, 0o755)
        return path

    def in_place_signer(self):
        """A stand-in for a signer that signs in place, as signtool does: {} is the file."""
        return self.script("sign-in-place", f'set -e\n{self.signer_words()} -in "$1" -out "$1.new" >/dev/null\n'
                                            'mv "$1.new" "$1"\n')

    def make_signing_app(self):
        """The main DLL, a second DLL, a program, a data file, and a DLL whose name has spaces
        and characters outside ASCII; every PE unsigned."""
        app = self.path("app")
        os.makedirs(os.path.join(app, "sub dir"))
        main = read(ENV["PACK_EXE_TEST_MAIN_MODULE"])
        write(os.path.join(app, "main.dll"), main)
        write(os.path.join(app, "second.dll"), main + b"\0" * 512)
        write(os.path.join(app, "tool.exe"), read(ENV["PACK_EXE_TEST_STUB"]))
        write(os.path.join(app, "data.txt"), "données\n".encode() * 100)
        write(os.path.join(app, ODD_NAME), main + b"\0" * 1024)
        return app

    def tree(self, folder):
        """Every file below FOLDER with its bytes and mode, for before-and-after comparisons."""
        found = {}
        for root, _, files in os.walk(folder):
            for f in files:
                p = os.path.join(root, f)
                found[os.path.relpath(p, folder)] = (read(p), os.stat(p).st_mode)
        return found

    def verify(self, path):
        return subprocess.run([OSSLSIGNCODE, "verify", "-CAfile", self.ca, "-in", path], capture_output=True,
                              timeout=RUN_LIMIT)

    def build(self, app, out, *options, check=False):
        return self.packer("build", app, "--main", "main.dll", "--output", out, *options, check=check)


class SignedBuild(SigningCase):
    def test_every_pe_inside_and_the_output_verify_and_the_exe_runs(self):
        app = self.make_signing_app()
        before = self.tree(app)
        for form, command in (("in and out", self.signer_words() + " -in {in} -out {out}"),
                              ("in place", f"'{self.in_place_signer()}' {{}}")):
            with self.subTest(form=form):
                out = self.path(f"signed {form}.exe")
                result = self.build(app, out, "--sign-command", command, "--threads", "3")
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                self.assertEqual(self.tree(app), before, "the application folder changed")
                self.assertFalse([n for n in os.listdir(self.dir) if ".sign-" in n])
                verified = self.verify(out)
                self.assertEqual(verified.returncode, 0, verified.stdout.decode() + verified.stderr.decode())

                entries = dict(payload_entries(out))
                self.assertEqual(set(entries), {"main.dll", "second.dll", "tool.exe", "data.txt",
                                                ODD_NAME.replace("/", "\\")})
                self.assertEqual(entries["data.txt"], before["data.txt"][0])
                for name, content in entries.items():
                    if name == "data.txt":
                        continue
                    extracted = self.path("extracted-" + name.replace("\\", "_"))
                    write(extracted, content)
                    checked = self.verify(extracted)
                    self.assertEqual(checked.returncode, 0, f"{name}: {checked.stdout.decode()}")

                listing = self.packer("list", out).stdout.decode().splitlines()
                marks = {line.split("\t")[1]: line.split("\t")[2:] for line in listing}
                self.assertEqual(marks["data.txt"], [])
                for name in entries:
                    if name != "data.txt":
                        self.assertEqual(marks[name], ["signed"], name)
                info = self.packer("info", out).stdout.decode().splitlines()
                self.assertIn("signed: yes (SHA-256 digest verified; certificate chain not checked)", info)

                # The test stub exits 0 only when it finds its own block through its image.
                data = read(out)
                pe = pefile.PE(data=data, fast_load=True)
                tvpay = next(s for s in pe.sections if s.Name == b".tvpay\0\0")
                block = data[tvpay.PointerToRawData:tvpay.PointerToRawData + tvpay.Misc_VirtualSize]
                ran = self.wine(out, "check", str(len(block)), fnv1a64(block))
                self.assertEqual(ran.returncode, 0, ran.stderr.decode(errors="replace"))

    def test_relative_output_starting_with_a_dash_gives_the_signer_absolute_paths(self):
        """An output "-x.exe" in the current folder, or in folders not made yet: each {} is an
        absolute path, never one that a signer reading options (here with getopts, as many do)
        takes for an option; the staging folder is made in the output's new folder."""
        app = self.make_signing_app()
        log = self.path("signed-files.txt")
        signer = self.script("sign-with-options",
                             'set -e\nname=unnamed\nwhile getopts n: option; do\n  case $option in n) name=$OPTARG;; '
                             '*) exit 2;; esac\ndone\nshift $((OPTIND - 1))\n'
                             f'printf "%s\\n" "$1" >> "{log}"\n'
                             f'{self.signer_words()} -in "$1" -out "$1.new" >/dev/null\nmv "$1.new" "$1"\n')
        for output in ("-x.exe", "new folder/sub/-x.exe"):
            with self.subTest(output=output):
                if os.path.exists(log):
                    os.remove(log)
                result = run([ENV["PACK_EXE_PACKER"], "build", "app", "--main", "main.dll", "--output", output,
                              "--sign-command", f"'{signer}' -n 'My app' {{}}", "--quiet"],
                             env=self.env(), cwd=self.dir, check=False)
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                signed = read(log).decode().splitlines()
                # The four programs and libraries of the application, then the output.
                self.assertEqual(len(signed), 5, signed)
                for path in signed:
                    self.assertTrue(path.startswith(self.path(output) + ".sign-"), path)
                self.assertTrue(signed[-1].endswith("/-x.exe"), signed[-1])
                verified = self.verify(self.path(output))
                self.assertEqual(verified.returncode, 0, verified.stdout.decode() + verified.stderr.decode())
                folder = os.path.dirname(self.path(output))
                self.assertEqual([n for n in os.listdir(folder) if ".sign-" in n], [])

    def test_require_signed_after_signing_passes_and_without_lists_every_unsigned_one(self):
        app = self.make_signing_app()
        out = self.path("out.exe")
        refused = self.build(app, out, "--require-signed")
        self.assertEqual(refused.returncode, 1)
        self.assertEqual(refused.stderr.decode(),
                         f"tarvos-onefile: {app}: refused because of --require-signed: unsigned: main.dll, "
                         f"second.dll, {ODD_NAME}, tool.exe\n")
        self.assertFalse(os.path.exists(out))

        # One signed in place before packing, one signed and then changed.
        signed = self.path("signed.dll")
        subprocess.run([*self.signer_words_list(), "-in", os.path.join(app, "second.dll"), "-out", signed],
                       capture_output=True, check=True)
        write(os.path.join(app, "second.dll"), read(signed))
        tampered = bytearray(read(signed))
        tampered[0x400] ^= 1
        write(os.path.join(app, "main.dll"), bytes(tampered))
        refused = self.build(app, out, "--require-signed")
        self.assertEqual(refused.stderr.decode(),
                         f"tarvos-onefile: {app}: refused because of --require-signed: unsigned: {ODD_NAME}, "
                         "tool.exe; signature does not match: main.dll\n")

        result = self.build(app, out, "--require-signed", "--sign-command", self.signer_words() + " -in {in} -out {out}")
        self.assertEqual(result.returncode, 0, result.stderr.decode())


class SigningFailures(SigningCase):
    def test_each_failure_ends_with_one_line_and_no_output(self):
        app = self.make_signing_app()
        before = self.tree(app)
        tamper = self.script("sign-then-change",
                             f'set -e\n{self.signer_words()} -in "$1" -out "$1.new" >/dev/null\nmv "$1.new" "$1"\n'
                             'printf "\\001" | dd of="$1" bs=1 seek=1100 conv=notrunc 2>/dev/null\n')
        cases = [
            # (label, command, extra options, what the line must hold)
            ("fails", "sh -c 'echo step one; echo token not found >&2; exit 3' signer {}", [],
             ": the sign command failed with exit code 3; the command printed: step one | token not found"),
            ("returns the file unsigned", "cp {in} {out}", [],
             ": the sign command exited with code 0 but the file came back unsigned"),
            ("changes the file after signing", f"'{tamper}' {{}}", [],
             ": the sign command exited with code 0 but the file came back with a signature that does not match it "
             "(the file's SHA-256 digest is not the one signed)"),
            ("hangs", "sh -c 'echo waiting for the token; sleep 100' signer {}", ["--sign-timeout", "2"],
             ": the sign command did not finish within 2 s (--sign-timeout) and was ended; the command printed: "
             "waiting for the token"),
            ("is not there", "no-such-signer-anywhere {}", [],
             ": cannot start the sign command 'no-such-signer-anywhere': No such file or directory"),
            ("writes no new file", "true {in} {out}", [], ": the sign command exited with code 0 but wrote no {out} file"),
        ]
        for label, command, extra, expected in cases:
            with self.subTest(label=label):
                out = self.path("out.exe")
                started = time.monotonic()
                result = self.build(app, out, "--sign-command", command, *extra)
                err = result.stderr.decode()
                self.assertEqual(result.returncode, 1, err)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertTrue(err.startswith(f"tarvos-onefile: {app}/main.dll"), err)
                self.assertIn(expected, err)
                self.assertFalse(os.path.exists(out))
                self.assertEqual([n for n in os.listdir(self.dir) if ".sign-" in n or n.startswith("out.exe")], [])
                self.assertEqual(self.tree(app), before)
                if label == "hangs":
                    self.assertLess(time.monotonic() - started, 60, "the time limit did not end the command")

    def test_bad_commands_are_refused_before_anything_is_read(self):
        cases = [
            ("osslsigncode sign -in x", "--sign-command 'osslsigncode sign -in x' names no file: write {} where the "
                                        "file to sign in place goes, or {in} and {out} for a signer that writes a "
                                        "signed copy"),
            ("signer -in {in}", "--sign-command 'signer -in {in}' has {in} without {out}"),
            ("signer -out {out}", "--sign-command 'signer -out {out}' has {out} without {in}"),
            ("signer {} {in} {out}", "--sign-command 'signer {} {in} {out}' mixes {} with {in} and {out}: use one or "
                                     "the other"),
            ("signer 'unclosed {}", "--sign-command 'signer 'unclosed {}' cannot be split: an unterminated single "
                                    "quote"),
            ("   ", "--sign-command '   ' names no program"),
            ("sign.CMD {}", "--sign-command 'sign.CMD {}' runs 'sign.CMD', which is a batch file, which Windows runs "
                            "through cmd.exe: cmd.exe reads characters such as & | % in a file's name as its own "
                            "syntax, so no shell may run the signer; call your script from PowerShell (powershell "
                            "-NoProfile -File sign.ps1 {}) or from a small program of your own"),
            ("cmd /c sign.bat {}", "--sign-command 'cmd /c sign.bat {}' runs 'cmd', which is cmd.exe: cmd.exe reads "
                                   "characters such as & | % in a file's name as its own syntax, so no shell may run "
                                   "the signer; call your script from PowerShell (powershell -NoProfile -File sign.ps1 "
                                   "{}) or from a small program of your own"),
        ]
        for command, line in cases:
            with self.subTest(command=command):
                result = self.packer("build", self.path("missing-app"), "--main", "main.dll", "--output",
                                     self.path("o.exe"), "--sign-command", command, check=False)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode().splitlines()[0], "tarvos-onefile: " + line)
        result = self.packer("build", self.path("missing-app"), "--main", "main.dll", "--output", self.path("o.exe"),
                             "--sign-timeout", "5", check=False)
        self.assertEqual(result.stderr.decode().splitlines()[0], "tarvos-onefile: --sign-timeout needs --sign-command")

    def test_interrupt_or_kill_while_signing_leaves_nothing_and_ends_the_signer(self):
        app = self.make_signing_app()
        before = self.tree(app)
        marker = self.path("signer-started")
        # A sleep of its own length, so that the check below sees this test's signer and no other
        # process's (another test run on the machine at the same time has its own).
        nap = f"97.{os.getpid()}"
        hang = self.script("hang", f'touch "{marker}"\nexec sleep {nap}\n')
        for how in (signal.SIGINT, signal.SIGKILL):
            with self.subTest(signal=how.name):
                if os.path.exists(marker):
                    os.remove(marker)
                out = self.path("out.exe")
                process = subprocess.Popen([ENV["PACK_EXE_PACKER"], "build", app, "--main", "main.dll", "--output",
                                            out, "--sign-command", f"'{hang}' {{}}", "--threads", "1"],
                                           env=self.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                deadline = time.monotonic() + 30
                while not os.path.exists(marker) and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertTrue(os.path.exists(marker), "the signer never started")
                self.assertTrue([n for n in os.listdir(self.dir) if ".sign-" in n], "no staging folder while signing")
                process.send_signal(how)
                process.wait(timeout=RUN_LIMIT)
                # The guard removes the folder once the packer is gone.
                deadline = time.monotonic() + 10
                while [n for n in os.listdir(self.dir) if ".sign-" in n] and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertEqual([n for n in os.listdir(self.dir) if ".sign-" in n or n.startswith("out.exe")], [])
                self.assertEqual(self.tree(app), before)
                sleeping = subprocess.run(["pgrep", "-f", f"sleep {nap}"], capture_output=True)
                self.assertEqual(sleeping.stdout, b"", "the signer outlived the packer")


class SignatureMarks(SigningCase):
    def test_list_and_info_on_signed_unsigned_and_tampered_files(self):
        app = self.path("marks")
        os.makedirs(app)
        main = read(ENV["PACK_EXE_TEST_MAIN_MODULE"])
        write(os.path.join(app, "main.dll"), main)
        for name, algorithm in (("sha256.dll", "sha256"), ("sha1.dll", "sha1")):
            subprocess.run([*self.signer_words_list(), "-h", algorithm, "-in", os.path.join(app, "main.dll"),
                            "-out", os.path.join(app, name)], capture_output=True, check=True)
        signed = read(os.path.join(app, "sha256.dll"))
        for name, offset in (("code changed.dll", 0x400), ("checksum untouched.dll", None)):
            data = bytearray(signed)
            if offset is not None:
                data[offset] ^= 1
            write(os.path.join(app, name), bytes(data))
        # The CheckSum field is outside the digest: changing it keeps the signature.
        data = bytearray(signed)
        pe_at = struct.unpack_from("<I", data, 0x3C)[0]
        data[pe_at + 24 + 64] ^= 0xFF
        write(os.path.join(app, "checksum untouched.dll"), bytes(data))
        write(os.path.join(app, "notes.txt"), b"MZ but not a program")
        block = self.path("marks.block")
        self.packer("block", app, "--main", "main.dll", "--output", block)
        lines = self.packer("list", block).stdout.decode().splitlines()
        self.assertEqual(lines, [
            f"{len(main)}\tmain.dll\tunsigned",
            f"{len(signed)}\tchecksum untouched.dll\tsigned",
            f"{len(signed)}\tcode changed.dll\tsignature does not match",
            "20\tnotes.txt",
            f"{os.path.getsize(os.path.join(app, 'sha1.dll'))}\tsha1.dll\tsigned",
            f"{len(signed)}\tsha256.dll\tsigned",
        ])

        exe = self.embed(read(block), name="marks.exe")
        self.assertEqual(self.info_signed(exe), "no")
        signed_exe = self.path("marks-signed.exe")
        subprocess.run([*self.signer_words_list(), "-in", exe, "-out", signed_exe], capture_output=True,
                       check=True)
        self.assertEqual(self.info_signed(signed_exe), "yes (SHA-256 digest verified; certificate chain not checked)")
        data = bytearray(read(signed_exe))
        data[len(data) // 2] ^= 1
        tampered = self.path("marks-tampered.exe")
        write(tampered, bytes(data))
        self.assertNotEqual(self.verify(tampered).returncode, 0)
        info = self.packer("info", tampered, check=False)
        self.assertEqual(self.info_signed(tampered),
                         "signature does not match (the file's SHA-256 digest is not the one signed)", info.stderr)

    def test_every_byte_of_a_certificate_table_changed_gives_a_mark_never_a_crash(self):
        """The digest reader reads a certificate table from anywhere: each of its bytes changed in
        turn (one file each, all in one block) gives a mark; a change in the signed content or
        its digest never passes as signed."""
        app = self.path("damaged")
        os.makedirs(app)
        main = read(ENV["PACK_EXE_TEST_MAIN_MODULE"])
        write(os.path.join(app, "main.dll"), main)
        signed_path = self.path("signed.dll")
        subprocess.run([*self.signer_words_list(), "-in", os.path.join(app, "main.dll"), "-out", signed_path],
                       capture_output=True, check=True)
        signed = read(signed_path)
        pe = pefile.PE(data=signed, fast_load=True)
        table = pe.OPTIONAL_HEADER.DATA_DIRECTORY[4]
        for offset in range(table.VirtualAddress, table.VirtualAddress + table.Size):
            data = bytearray(signed)
            data[offset] ^= 0x5A
            write(os.path.join(app, f"t{offset:06d}.dll"), bytes(data))
        block = self.path("damaged.block")
        self.packer("block", app, "--main", "main.dll", "--output", block, "--quiet")
        listed = self.packer("list", block, check=False)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        marks = [line.split("\t")[2] for line in listed.stdout.decode().splitlines()[1:]]
        self.assertEqual(len(marks), table.Size)
        self.assertEqual(set(marks) - {"signed", "signature does not match"}, set())
        # The table's header, the DER around the signed content and the digest itself cannot
        # change without the mark changing; the signature value and the certificates can (they
        # are the trust chain's matter, which is not checked).
        self.assertEqual(marks[:8], ["signature does not match"] * 8)
        self.assertIn("signed", marks)

    def info_signed(self, exe):
        for line in self.packer("info", exe).stdout.decode().splitlines():
            if line.startswith("signed: "):
                return line[len("signed: "):]
        self.fail("info printed no signed line")


if __name__ == "__main__":
    unittest.main()
