"""Executables made by the built tarvos-onefile, checked with tools that share no code with it:
objdump and pefile read the PE, wrestool extracts the resources, openssl and osslsigncode sign
and verify, wine runs the result. Each TestCase class is one CTest test (see CMakeLists.txt).

The stub packed is test_stub.exe (see test_stub.c): run as `check SIZE HASH` it exits 0 only if
it finds, through its own loaded image, a .tvpay section of SIZE bytes with FNV-1a hash HASH,
and its manifest and icon group resources.

Environment (set by CMakeLists.txt): PACK_EXE_PACKER, PACK_EXE_TEST_STUB, PACK_EXE_SOURCE_DIR,
PACK_EXE_OBJDUMP, PACK_EXE_STRIP, PACK_EXE_WRESTOOL, PACK_EXE_OSSLSIGNCODE, PACK_EXE_OPENSSL, PACK_EXE_WINE_RUN,
PACK_EXE_WINE_PREFIX, and optionally PACK_EXE_PROBE and PACK_EXE_LAUNCHER (from the cross build,
used when they exist), PACK_EXE_TEST_MAIN_MODULE (a main module for the real launcher).
"""

import hashlib
import os
import random
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

import pefile

ENV = os.environ
PACKER = ENV["PACK_EXE_PACKER"]
SOURCE_DIR = ENV["PACK_EXE_SOURCE_DIR"]
DEFAULT_ICON = os.path.join(SOURCE_DIR, "resources", "tarvos.ico")
# Generous bounds so that a hung process fails the test instead of blocking the run; they say
# nothing about speed.
RUN_LIMIT = 120
WINE_LIMIT = 600

RT_ICON, RT_GROUP_ICON, RT_MANIFEST = 3, 14, 24


# ---- helpers -----------------------------------------------------------------------------

def run(args, env=None, check=True, **kwargs):
    result = subprocess.run(args, capture_output=True, env=env, timeout=RUN_LIMIT, **kwargs)
    if check and result.returncode != 0:
        raise AssertionError(f"{args} exited {result.returncode}: {result.stderr.decode(errors='replace')}")
    return result


def fnv1a64(data):
    h = 0xCBF29CE484222325
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return f"{h:016x}"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def parse_ico(data):
    """(directory entries as (w, h, colors, reserved, planes, bits), image bytes), in order."""
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    assert (reserved, kind) == (0, 1) and count > 0
    entries, images = [], []
    for i in range(count):
        w, h, colors, res, planes, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        entries.append((w, h, colors, res, planes, bits))
        images.append(data[offset:offset + size])
    return entries, images


def make_ico(images):
    """IMAGES: (directory fields (w, h, colors, reserved, planes, bits), data) pairs."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for fields, data in images:
        out += struct.pack("<BBBBHHII", *fields, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def dib(width, height, bits, seed):
    """A BITMAPINFOHEADER icon image of random pixels (with palette below 16 bits) and mask."""
    rnd = random.Random(seed)
    palette = 4 * (1 << bits) if bits <= 8 else 0
    stride = ((width * bits + 31) // 32) * 4
    mask_stride = ((width + 31) // 32) * 4
    pixels = bytes(rnd.randrange(256) for _ in range(stride * height + palette))
    mask = bytes(rnd.randrange(256) for _ in range(mask_stride * height))
    header = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, bits, 0, len(pixels) - palette + len(mask), 0, 0, 0, 0)
    return header + pixels + mask


def default_png():
    """A valid PNG icon image: the default icon's 256x256 one."""
    _, images = parse_ico(read(DEFAULT_ICON))
    return next(i for i in images if i.startswith(b"\x89PNG"))


def manifest_constant():
    """The manifest text as the packer's source defines it."""
    source = open(os.path.join(SOURCE_DIR, "pack", "exe", "manifest.cpp"), encoding="utf-8").read()
    return re.search(r'R"\((.*?)\)"', source, re.S).group(1).encode("utf-8")


def authenticode_digests(data):
    """The SHA-256 Authenticode digests of the PE file DATA, computed two ways that agree only
    when every byte between the headers and the certificate table belongs to a section:

    linear       the file in order, without the CheckSum field and the certificate table entry,
                 up to the certificate table (or the end): what signing tools hash;
    by sections  the documented procedure: the headers without those two fields, each section's
                 raw data in order of PointerToRawData, then whatever the bytes hashed so far
                 leave over up to the certificate table: what a verifier may hash.
    """
    pe = pefile.PE(data=data, fast_load=True)
    checksum_at = pe.OPTIONAL_HEADER.get_field_absolute_offset("CheckSum")
    certificate_entry = pe.OPTIONAL_HEADER.DATA_DIRECTORY[4]
    entry_at = certificate_entry.get_file_offset()
    certificate_at, certificate_size = certificate_entry.VirtualAddress, certificate_entry.Size
    end = certificate_at if certificate_size else len(data)

    def without_fields(stop):
        return data[:checksum_at] + data[checksum_at + 4:entry_at] + data[entry_at + 8:stop]

    linear = hashlib.sha256(without_fields(end)).digest()
    by_sections = hashlib.sha256(without_fields(pe.OPTIONAL_HEADER.SizeOfHeaders))
    hashed = pe.OPTIONAL_HEADER.SizeOfHeaders
    for section in sorted((s for s in pe.sections if s.SizeOfRawData), key=lambda s: s.PointerToRawData):
        by_sections.update(data[section.PointerToRawData:section.PointerToRawData + section.SizeOfRawData])
        hashed += section.SizeOfRawData
    if len(data) - certificate_size > hashed:
        by_sections.update(data[hashed:len(data) - certificate_size])
    return linear, by_sections.digest()


def stub_with_longer_last_section(stub, extra):
    """STUB with EXTRA zero bytes added to its last section (raw data and virtual size alike),
    within the memory it already takes: the same program, ending elsewhere in the file."""
    pe = pefile.PE(data=stub)
    last = pe.sections[-1]
    sa = pe.OPTIONAL_HEADER.SectionAlignment
    assert -(-(last.Misc_VirtualSize + extra) // sa) == -(-last.Misc_VirtualSize // sa), "no room in the last page"
    assert last.PointerToRawData + last.SizeOfRawData == len(stub)
    last.SizeOfRawData += extra
    last.Misc_VirtualSize += extra
    pe.OPTIONAL_HEADER.SizeOfInitializedData += extra
    return bytes(pe.write()) + bytes(extra)


class PackerCase(unittest.TestCase):
    """A temporary folder with a share folder holding the test stub and the default icon."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="pack-exe-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.share = self.path("share")
        os.mkdir(self.share)
        shutil.copy(ENV["PACK_EXE_TEST_STUB"], os.path.join(self.share, "launcher.exe"))
        shutil.copy(DEFAULT_ICON, os.path.join(self.share, "tarvos.ico"))

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def env(self, share=None):
        env = dict(os.environ)
        env["TARVOS_ONEFILE_SHARE"] = share or self.share
        return env

    def packer(self, *args, check=True, share=None):
        return run([PACKER, *args], env=self.env(share), check=check)

    def real_launcher_share_and_tiny_app(self):
        """A share folder holding the cross build's launcher.exe (the test is skipped without
        one), and a tiny application: the test main module and sub/hello.txt."""
        launcher = ENV.get("PACK_EXE_LAUNCHER", "")
        if not os.path.isfile(launcher):
            self.skipTest("no launcher.exe from the cross build")
        share = self.path("launcher-share")
        os.mkdir(share)
        shutil.copy(launcher, os.path.join(share, "launcher.exe"))
        shutil.copy(DEFAULT_ICON, share)
        app = self.path("tiny")
        os.makedirs(os.path.join(app, "sub"))
        shutil.copy(ENV["PACK_EXE_TEST_MAIN_MODULE"], os.path.join(app, "main.dll"))
        write(os.path.join(app, "sub", "hello.txt"), b"hello\n")
        return share, app

    def make_app(self, name="app"):
        app = self.path(name)
        os.makedirs(os.path.join(app, "lib", "deep"))
        # The packer checks the main module: a real DLL that exports run_code.
        write(os.path.join(app, "main.dll"), read(ENV["PACK_EXE_TEST_MAIN_MODULE"]))
        write(os.path.join(app, "lib", "data.bin"), random.Random(3).randbytes(300_000))
        write(os.path.join(app, "lib", "deep", "note.txt"), "notes ünïcode\n".encode())
        write(os.path.join(app, "empty.dat"), b"")
        return app

    def embed(self, block_bytes, icon=None, name="out.exe"):
        block = self.path(name + ".block")
        write(block, block_bytes)
        out = self.path(name)
        self.packer("embed", block, "--output", out, *(["--icon", icon] if icon else []))
        return out

    def sign(self, exe):
        key, cert, signed = self.path("key.pem"), self.path("cert.pem"), exe + ".signed.exe"
        run([ENV["PACK_EXE_OPENSSL"], "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
             "-days", "2", "-subj", "/CN=Tarvos Onefile test signer"])
        run([ENV["PACK_EXE_OSSLSIGNCODE"], "sign", "-certs", cert, "-key", key, "-n", "test app", "-in", exe,
             "-out", signed])
        return signed, cert

    def verify(self, signed, cert):
        return subprocess.run([ENV["PACK_EXE_OSSLSIGNCODE"], "verify", "-CAfile", cert, "-in", signed],
                              capture_output=True, timeout=RUN_LIMIT)

    def wine(self, program, *args):
        return subprocess.run([ENV["PACK_EXE_WINE_RUN"], ENV["PACK_EXE_WINE_PREFIX"], program, *args],
                              capture_output=True, timeout=WINE_LIMIT, cwd=self.dir)


# ---- the PE layout -----------------------------------------------------------------------

class Layout(PackerCase):
    def check_exe(self, exe, block, stub):
        data = read(exe)
        pe = pefile.PE(exe)
        self.assertEqual(pe.get_warnings(), [])
        self.assertEqual(pe.generate_checksum(), pe.OPTIONAL_HEADER.CheckSum)
        self.assertNotEqual(pe.OPTIONAL_HEADER.CheckSum, 0)
        fa, sa = pe.OPTIONAL_HEADER.FileAlignment, pe.OPTIONAL_HEADER.SectionAlignment
        stub_pe = pefile.PE(data=stub)
        self.assertEqual(len(pe.sections), len(stub_pe.sections) + 2)

        # The stub's sections and their data are untouched.
        headers = stub_pe.OPTIONAL_HEADER.SizeOfHeaders
        self.assertEqual(data[headers:len(stub)], stub[headers:])
        for old, new in zip(stub_pe.sections, pe.sections):
            self.assertEqual(old.__pack__(), new.__pack__())

        rsrc, tvpay = pe.sections[-2], pe.sections[-1]
        self.assertEqual(rsrc.Name, b".rsrc\0\0\0")
        self.assertEqual(tvpay.Name, b".tvpay\0\0")
        for s in (tvpay, rsrc):
            self.assertEqual(s.Characteristics, 0x40000040)  # initialised data, read
            self.assertEqual(s.SizeOfRawData % fa, 0)
            self.assertEqual(s.PointerToRawData % fa, 0)
            self.assertEqual(s.VirtualAddress % sa, 0)
        # .tvpay: the block exactly, zero fill to the file alignment.
        self.assertEqual(tvpay.Misc_VirtualSize, len(block))
        self.assertEqual(tvpay.SizeOfRawData, -(-len(block) // fa) * fa)
        raw = data[tvpay.PointerToRawData:tvpay.PointerToRawData + tvpay.SizeOfRawData]
        self.assertTrue(raw[:len(block)] == block, "the .tvpay bytes differ from the block")
        self.assertEqual(raw[len(block):], bytes(len(raw) - len(block)))
        # Contiguous in memory and in the file, nothing after the last section: .rsrc right
        # after the stub's data, its zero fill up to the payload's page of the file in its own
        # raw data and virtual size, so that no byte belongs to no section.
        directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[2]
        last = stub_pe.sections[-1]
        stub_end = last.PointerToRawData + last.SizeOfRawData
        self.assertEqual(rsrc.VirtualAddress, stub_pe.OPTIONAL_HEADER.SizeOfImage)
        self.assertEqual(rsrc.PointerToRawData, stub_end)
        self.assertEqual(tvpay.PointerToRawData % 4096, 0, "the payload starts on a page of the file")
        self.assertEqual(tvpay.PointerToRawData, rsrc.PointerToRawData + rsrc.SizeOfRawData)
        self.assertTrue(stub_end + directory.Size <= tvpay.PointerToRawData < stub_end + directory.Size + 4096)
        self.assertEqual(rsrc.Misc_VirtualSize, rsrc.SizeOfRawData)
        fill_at = rsrc.PointerToRawData + directory.Size
        self.assertEqual(data[fill_at:tvpay.PointerToRawData], bytes(tvpay.PointerToRawData - fill_at))
        self.assertEqual(tvpay.VirtualAddress, -(-(rsrc.VirtualAddress + rsrc.Misc_VirtualSize) // sa) * sa)
        self.assertEqual(len(data), tvpay.PointerToRawData + tvpay.SizeOfRawData)
        self.assertIsNone(pe.get_overlay_data_start_offset())
        self.assertEqual(pe.OPTIONAL_HEADER.SizeOfImage, -(-(tvpay.VirtualAddress + len(block)) // sa) * sa)
        self.assertEqual(pe.OPTIONAL_HEADER.SizeOfInitializedData,
                         stub_pe.OPTIONAL_HEADER.SizeOfInitializedData + tvpay.SizeOfRawData + rsrc.SizeOfRawData)
        # The resource directory is the start of .rsrc; every resource's data lies inside it.
        self.assertEqual(directory.VirtualAddress, rsrc.VirtualAddress)
        self.assertLessEqual(directory.Size, rsrc.Misc_VirtualSize)
        ids = []
        for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
            names = [n.id for n in kind.directory.entries]
            self.assertEqual(names, sorted(names))
            for name in kind.directory.entries:
                for lang in name.directory.entries:
                    entry = lang.data.struct
                    self.assertGreaterEqual(entry.OffsetToData, rsrc.VirtualAddress)
                    self.assertLessEqual(entry.OffsetToData + entry.Size, rsrc.VirtualAddress + directory.Size)
            ids.append(kind.id)
        self.assertEqual(ids, [RT_ICON, RT_GROUP_ICON, RT_MANIFEST])
        return pe

    def test_sections_and_headers_for_blocks_of_every_alignment(self):
        stub = read(ENV["PACK_EXE_TEST_STUB"])
        rnd = random.Random(1)
        # Sizes around the file alignment, and one larger than the packer's 1 MiB read size.
        for size in (1, 511, 512, 513, 4097, 3 * 1024 * 1024 + 7):
            with self.subTest(size=size):
                block = rnd.randbytes(size)
                exe = self.embed(block, name=f"b{size}.exe")
                self.check_exe(exe, block, stub)

    def test_objdump_sees_the_sections_and_the_resource_directory(self):
        block = random.Random(2).randbytes(5000)
        exe = self.embed(block)
        headers = run([ENV["PACK_EXE_OBJDUMP"], "-h", exe]).stdout.decode()
        self.assertRegex(headers, r"\.tvpay\s+00001388\s")  # 5000 bytes
        self.assertRegex(headers, r"\.rsrc\s+[0-9a-f]{8}\s")
        private = run([ENV["PACK_EXE_OBJDUMP"], "-p", exe]).stdout.decode()
        self.assertRegex(private, r"Entry 2 [0-9a-f]+ [0-9a-f]*[1-9a-f][0-9a-f]* Resource Directory \[\.rsrc\]")
        self.assertIn("The .rsrc Resource Directory section:", private)
        self.assertRegex(private, r"Entry: ID: 0x000018")  # RT_MANIFEST
        self.assertRegex(private, r"Subsystem\s+00000002\s+\(Windows GUI\)")

    def test_build_puts_the_same_block_as_block_into_the_exe(self):
        app = self.make_app()
        block = self.path("app.block")
        self.packer("block", app, "--main", "main.dll", "--output", block, "--quiet")
        exe = self.path("app.exe")
        self.packer("build", app, "--main", "main.dll", "--output", exe, "--quiet")
        self.check_exe(exe, read(block), read(ENV["PACK_EXE_TEST_STUB"]))
        # Nothing but the output is left beside it (the temporary block is gone).
        self.assertEqual(sorted(os.listdir(self.dir)), ["app", "app.block", "app.exe", "share"])


# ---- resources ---------------------------------------------------------------------------

class Resources(PackerCase):
    def wrestool(self, *args):
        return run([ENV["PACK_EXE_WRESTOOL"], *args]).stdout

    def test_manifest_is_the_packers_constant(self):
        exe = self.embed(b"QVZ block")
        listing = self.wrestool("-l", exe).decode()
        self.assertRegex(listing, r"--type=24 --name=1 ")
        manifest = self.wrestool("-x", "--raw", "-t24", "-n1", exe)
        self.assertEqual(manifest, manifest_constant())
        text = manifest.decode("utf-8")
        root = ET.fromstring(manifest)
        v1, v3 = "urn:schemas-microsoft-com:asm.v1", "urn:schemas-microsoft-com:asm.v3"
        level = root.find(f".//{{{v3}}}requestedExecutionLevel")
        self.assertEqual((level.get("level"), level.get("uiAccess")), ("asInvoker", "false"))
        long_paths = root.find(".//{http://schemas.microsoft.com/SMI/2016/WindowsSettings}longPathAware")
        self.assertEqual(long_paths.text, "true")
        supported = [e.get("Id") for e in root.iter("{urn:schemas-microsoft-com:compatibility.v1}supportedOS")]
        self.assertEqual(supported, [
            "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  # Vista
            "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # 7
            "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # 8
            "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # 8.1
            "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # 10
        ])
        identity = root.find(f"{{{v1}}}dependency/{{{v1}}}dependentAssembly/{{{v1}}}assemblyIdentity")
        self.assertEqual(dict(identity.attrib), {
            "type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
            "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df", "language": "*"})
        self.assertFalse(text.startswith("\ufeff"))

    def check_icon(self, exe, ico_path):
        entries, images = parse_ico(read(ico_path))
        # The group as stored: GRPICONDIR + GRPICONDIRENTRY per image with its RT_ICON id.
        group = self.wrestool("-x", "--raw", "-t14", "-n1", exe)
        self.assertEqual(struct.unpack_from("<HHH", group, 0), (0, 1, len(images)))
        self.assertEqual(len(group), 6 + 14 * len(images))
        for i, (fields, image) in enumerate(zip(entries, images)):
            w, h, colors, res, planes, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            self.assertEqual((w, h, colors, res, planes, bits), fields)
            self.assertEqual(size, len(image))
            self.assertEqual(self.wrestool("-x", "--raw", "-t3", f"-n{icon_id}", exe), image, f"image {i + 1}")
        # wrestool's rebuilt .ico has the same images in the same order.
        rebuilt_entries, rebuilt_images = parse_ico(self.wrestool("-x", "--type=group_icon", exe))
        self.assertEqual(rebuilt_images, images)
        self.assertEqual(rebuilt_entries, entries)

    def test_default_icon_every_image(self):
        self.check_icon(self.embed(b"QVZ block"), DEFAULT_ICON)

    def test_user_icon_with_bitmaps_and_png(self):
        icon = self.path("user.ico")
        write(icon, make_ico([
            ((24, 24, 0, 0, 1, 32), dib(24, 24, 32, 1)),
            ((16, 16, 16, 0, 1, 4), dib(16, 16, 4, 2)),
            ((0, 0, 0, 0, 1, 32), default_png()),
            ((64, 64, 0, 0, 1, 8), dib(64, 64, 8, 3)),
            ((20, 20, 0, 0, 1, 24), dib(20, 20, 24, 4)),
        ]))
        self.check_icon(self.embed(b"QVZ block", icon=icon), icon)
        app = self.make_app()
        exe = self.path("built.exe")
        self.packer("build", app, "--main", "main.dll", "--output", exe, "--icon", icon, "--quiet")
        self.check_icon(exe, icon)


# ---- refusals ----------------------------------------------------------------------------

class Refusals(PackerCase):
    def expect_refusal(self, args, *fragments, share=None, output=None, preexec=None, runner=None):
        """The packer exits 1 with one line on stderr holding every fragment, and leaves the
        output's folder as it was."""
        folder = os.path.dirname(output) if output else None
        before = sorted(os.listdir(folder)) if folder and os.path.isdir(folder) else None
        old = read(output) if output and os.path.isfile(output) else None
        command = (runner or []) + [PACKER, *args]
        result = subprocess.run(command, capture_output=True, env=self.env(share), timeout=RUN_LIMIT,
                                preexec_fn=preexec)
        stderr = result.stderr.decode(errors="replace")
        self.assertEqual(result.returncode, 1, stderr)
        self.assertEqual(stderr.count("\n"), 1, stderr)
        self.assertTrue(stderr.startswith("tarvos-onefile: "), stderr)
        for fragment in fragments:
            self.assertIn(fragment, stderr)
        if before is not None:
            self.assertEqual(sorted(os.listdir(folder)), before, "files left behind")
        if output:
            if old is None:
                self.assertFalse(os.path.exists(output), "output was created")
            else:
                self.assertEqual(read(output), old, "existing output was changed")
        return stderr

    def test_bad_icons(self):
        block = self.path("app.block")
        write(block, b"QVZ block")
        out = self.path("out", "app.exe")
        os.mkdir(self.path("out"))
        write(out, b"an older build")  # replaced only on success
        good = read(DEFAULT_ICON)
        truncated = good[: len(good) - 100]
        cases = {
            "text.ico": (b"this is not an icon\n", "not a valid .ico file: reserved header field is not 0"),
            "png.ico": (default_png(), "icon is a PNG image, not an .ico file"),
            "logo.png": (default_png(), "icon is a PNG image, not an .ico file"),
            "truncated.ico": (truncated, "not a valid .ico file: image 4 of 4 runs past the end of the file"),
            "zero.ico": (struct.pack("<HHH", 0, 1, 0), "not a valid .ico file: it holds no images"),
            "header.ico": (good[:20], "not a valid .ico file: directory of 4 images runs past the end"),
            "cursor.ico": (struct.pack("<HHH", 0, 2, 1) + good[6:], "not a valid .ico file: it is a cursor"),
        }
        for name, (data, problem) in cases.items():
            with self.subTest(icon=name):
                icon = self.path(name)
                write(icon, data)
                self.expect_refusal(["embed", block, "--output", out, "--icon", icon], icon + ": " + problem, output=out)
                app = self.make_app(name + ".app")
                self.expect_refusal(["build", app, "--main", "main.dll", "--output", out, "--icon", icon],
                                    icon + ": " + problem, output=out)
        missing = self.path("missing.ico")
        self.expect_refusal(["embed", block, "--output", out, "--icon", missing],
                            missing + ": cannot open icon: No such file or directory", output=out)
        self.expect_refusal(["embed", block, "--output", out, "--icon", self.dir],
                            self.dir + ": icon is not a regular file", output=out)

    def test_missing_or_damaged_stub_and_default_icon(self):
        block = self.path("app.block")
        write(block, b"QVZ block")
        out = self.path("app.exe")
        stub = read(ENV["PACK_EXE_TEST_STUB"])
        cases = {
            "missing": (None, "cannot open launcher stub: No such file or directory"),
            "text": (b"#!/bin/sh\necho not a stub\n", "not a usable launcher stub: not a Windows executable (no MZ header)"),
            "truncated": (stub[:300], "not a usable launcher stub: truncated"),
            "cut": (stub[: len(stub) // 2], "not a usable launcher stub: section"),
            "overlay": (stub + b"appended", "not a usable launcher stub: has 8 bytes after its last section"),
        }
        for name, (data, problem) in cases.items():
            with self.subTest(stub=name):
                share = self.path("share-" + name)
                os.mkdir(share)
                shutil.copy(DEFAULT_ICON, share)
                if data is not None:
                    write(os.path.join(share, "launcher.exe"), data)
                where = os.path.join(share, "launcher.exe") + ": "
                self.expect_refusal(["embed", block, "--output", out], where + problem, share=share, output=out)
                self.expect_refusal(["build", self.make_app(name), "--main", "main.dll", "--output", out],
                                    where + problem, share=share, output=out)
        # A stub signed by a signing tool: its certificate table trails the last section, and the
        # refusal says it is signed, not that bytes follow it.
        signed_share = self.path("share-signed")
        os.mkdir(signed_share)
        shutil.copy(DEFAULT_ICON, signed_share)
        unsigned_stub = self.path("stub-to-sign.exe")
        shutil.copy(ENV["PACK_EXE_TEST_STUB"], unsigned_stub)
        signed_stub, _ = self.sign(unsigned_stub)
        shutil.move(signed_stub, os.path.join(signed_share, "launcher.exe"))
        where = os.path.join(signed_share, "launcher.exe") + ": "
        problem = "not a usable launcher stub: is signed (has a certificate table): a launcher stub must be unsigned"
        self.expect_refusal(["embed", block, "--output", out], where + problem, share=signed_share, output=out)
        self.expect_refusal(["build", self.make_app("signed"), "--main", "main.dll", "--output", out],
                            where + problem, share=signed_share, output=out)
        no_icon = self.path("share-no-icon")
        os.mkdir(no_icon)
        write(os.path.join(no_icon, "launcher.exe"), stub)
        self.expect_refusal(["embed", block, "--output", out],
                            os.path.join(no_icon, "tarvos.ico") + ": cannot open icon: No such file", share=no_icon,
                            output=out)

    def test_unwritable_or_missing_output_folder(self):
        block = self.path("app.block")
        write(block, b"QVZ block")
        app = self.make_app()
        # Missing folders are made, as build tools make them; a file in their way is refused.
        for label, command in (("embed", ["embed", block]), ("build", ["build", app, "--main", "main.dll"]),
                               ("block", ["block", app, "--main", "main.dll"])):
            with self.subTest(command=label):
                missing = self.path("new " + label, "sub", "app.exe")
                self.packer(*command, "--output", missing, "--quiet")
                self.assertEqual(os.listdir(os.path.dirname(missing)), ["app.exe"])
                in_the_way = self.path("file " + label)
                write(in_the_way, b"a file")
                self.expect_refusal(command + ["--output", os.path.join(in_the_way, "sub", "app.exe")],
                                    os.path.join(in_the_way, "sub") + ": cannot create the output's folder: "
                                    "Not a directory")
                self.assertEqual(read(in_the_way), b"a file")
        for command in (["embed", block], ["build", app, "--main", "main.dll"]):
            self.expect_refusal(command + ["--output", self.path("share")], self.path("share") + ": ")
        # A folder the packer may not write in: as root permissions do not stop us, so the packer
        # runs as nobody then; its inputs must be readable to that user.
        locked = self.path("locked")
        os.mkdir(locked)
        os.chmod(locked, 0o555)
        os.chmod(self.dir, 0o755)
        for root, dirs, files in os.walk(self.dir):
            for d in dirs:
                if os.path.join(root, d) != locked:
                    os.chmod(os.path.join(root, d), 0o755)
            for f in files:
                os.chmod(os.path.join(root, f), 0o644)
        packer = self.path("tarvos-onefile")
        shutil.copy(PACKER, packer)
        os.chmod(packer, 0o755)
        runner = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if os.geteuid() == 0 else []
        out = os.path.join(locked, "app.exe")
        for command in (["embed", block], ["build", app, "--main", "main.dll", "--quiet"]):
            result = subprocess.run(runner + [packer, *command, "--output", out], capture_output=True,
                                    env=self.env(), timeout=RUN_LIMIT)
            stderr = result.stderr.decode(errors="replace")
            self.assertEqual(result.returncode, 1, stderr)
            self.assertEqual(stderr.count("\n"), 1, stderr)
            self.assertIn(out + ": cannot create", stderr)
            self.assertIn("Permission denied", stderr)
            self.assertEqual(os.listdir(locked), [])

    def test_file_size_limit_as_a_full_disk(self):
        # RLIMIT_FSIZE makes writes past the limit fail with EFBIG, as a full disk fails them
        # with ENOSPC: at the first write that does not fit, wherever it happens.
        import resource
        block = self.path("big.block")
        write(block, random.Random(5).randbytes(2 * 1024 * 1024))
        out = self.path("out", "app.exe")
        os.mkdir(self.path("out"))
        write(out, b"an older build")

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (1024 * 1024, 1024 * 1024))

        self.expect_refusal(["embed", block, "--output", out], out + ": cannot write", "File too large",
                            output=out, preexec=limit)
        app = self.make_app()
        write(os.path.join(app, "lib", "noise.bin"), random.Random(6).randbytes(2 * 1024 * 1024))
        self.expect_refusal(["build", app, "--main", "main.dll", "--output", out, "--quiet"], out + ": cannot write",
                            "File too large", output=out, preexec=limit)

    def test_output_that_is_a_file_of_the_application(self):
        """build never replaces a file of the application, under any spelling of its path, and
        so never makes an executable whose payload lacks it."""
        app = self.make_app()
        # An output's name ends in .exe, so the files it could replace here do too: a helper
        # program, and the main module under a second name.
        write(os.path.join(app, "lib", "tool.exe"), b"a helper program")
        write(os.path.join(app, "lib", "deep", "Helper.EXE"), b"another helper")
        shutil.copy(os.path.join(app, "main.dll"), os.path.join(app, "core.exe"))
        os.symlink(os.path.join("lib", "tool.exe"), os.path.join(app, "alias.exe"))
        os.link(os.path.join(app, "lib", "tool.exe"), self.path("hard.exe"))
        os.symlink("app", self.path("applink"))

        def tree():
            found = {}
            for root, dirs, files in os.walk(self.dir):
                for name in dirs + files:
                    path = os.path.join(root, name)
                    found[path] = os.readlink(path) if os.path.islink(path) else read(path) if name in files else None
            return found

        cases = [
            ("main.dll", os.path.join(app, "lib", "tool.exe"), "output would replace the application file lib/tool.exe"),
            ("main.dll", os.path.join(app, "alias.exe"), "output would replace the application file alias.exe"),
            ("main.dll", self.path("hard.exe"), "output would replace the application file lib/tool.exe"),
            ("main.dll", self.path("applink", "lib", "deep", "Helper.EXE"),
             "output would replace the application file lib/deep/Helper.EXE"),
            ("core.exe", os.path.join(app, "lib", "..", "core.exe"), "output would replace the main module"),
        ]
        for main, output, problem in cases:
            with self.subTest(output=output):
                before = tree()
                self.expect_refusal(["build", app, "--main", main, "--output", output, "--quiet"],
                                    output + ": " + problem, output=output)
                self.assertEqual(tree(), before)

    def test_bad_blocks(self):
        out = self.path("app.exe")
        empty = self.path("empty.block")
        write(empty, b"")
        self.expect_refusal(["embed", empty, "--output", out], empty + ": block is empty", output=out)
        missing = self.path("missing.block")
        self.expect_refusal(["embed", missing, "--output", out], missing + ": cannot open block: No such file",
                            output=out)
        self.expect_refusal(["embed", self.dir, "--output", out], self.dir + ": block is not a regular file",
                            output=out)

    def test_output_name_without_exe(self):
        """build and embed make a program, which Windows starts by a double-click or by its
        name only when the name ends in .exe (in any letter case): another name is refused
        before anything is written, an earlier file of that name left as it was. block makes a
        block, under any name."""
        block = self.path("app.block")
        write(block, b"QVZ block")
        app = self.make_app()
        os.mkdir(self.path("out"))
        write(self.path("out", "a"), b"an earlier file")
        commands = (["embed", block], ["build", app, "--main", "main.dll", "--quiet"])
        for name in ("a", "app.ex", "app.exe.bak", "app.dll", "app.exe_", "exe", "app-exe"):
            for command in commands:
                with self.subTest(refused=name, command=command[0]):
                    output = self.path("out", name)
                    self.expect_refusal(command + ["--output", output],
                                        f'{output}: output name "{name}" does not end in .exe: Windows would not '
                                        "start it by a double-click or by its name", output=output)
        for name in ("A.EXE", "mixed.Exe"):
            for command in commands:
                with self.subTest(accepted=name, command=command[0]):
                    output = self.path(command[0], name)
                    os.makedirs(os.path.dirname(output), exist_ok=True)
                    self.packer(*command, "--output", output)
                    self.assertEqual(read(output)[:2], b"MZ")
        self.packer("block", app, "--main", "main.dll", "--output", self.path("block-out"), "--quiet")
        self.assertIn(b"\tmain.dll", self.packer("list", self.path("block-out")).stdout)


# ---- signing, and running under wine -------------------------------------------------------

class Signing(PackerCase):
    def test_signature_covers_the_payload_and_the_signed_exe_runs(self):
        block = random.Random(7).randbytes(70_001)
        exe = self.embed(block)
        signed, cert = self.sign(exe)
        result = self.verify(signed, cert)
        self.assertEqual(result.returncode, 0, result.stdout.decode() + result.stderr.decode())
        self.assertIn(b"Signature verification: ok", result.stdout)
        pe = pefile.PE(signed)
        self.assertEqual(pe.get_warnings(), [])
        self.assertNotEqual(pe.OPTIONAL_HEADER.DATA_DIRECTORY[4].Size, 0)

        # One byte of the payload changed after signing breaks the signature: it is covered.
        tvpay = next(s for s in pe.sections if s.Name == b".tvpay\0\0")
        data = bytearray(read(signed))
        data[tvpay.PointerToRawData + 1000] ^= 0x01
        tampered = self.path("tampered.exe")
        write(tampered, bytes(data))
        self.assertNotEqual(self.verify(tampered, cert).returncode, 0)

        ran = self.wine(signed, "check", str(len(block)), fnv1a64(block))
        self.assertEqual(ran.returncode, 0, ran.stderr.decode(errors="replace"))

    def test_every_byte_belongs_to_a_section_and_both_digests_agree(self):
        """A verifier that hashes section by section must get the digest the signing tool signed.
        Stubs ending at every file-alignment step of a page, and resources of three sizes, put
        the payload's page boundary at every distance from the data before it (0 and the
        largest included); blocks whose length leaves 0, 1 and 511 bytes of fill, and a typical
        one."""
        stub = read(ENV["PACK_EXE_TEST_STUB"])
        fa = pefile.PE(data=stub, fast_load=True).OPTIONAL_HEADER.FileAlignment
        entries, images = parse_ico(read(DEFAULT_ICON))
        resource_size = pefile.PE(self.embed(b"QVZ block", name="probe.exe")).OPTIONAL_HEADER.DATA_DIRECTORY[2].Size
        # Longer icon images move the end of the resources in steps of 8 bytes (their alignment):
        # so that it ends on a file-alignment boundary, and 8 bytes after one.
        to_boundary = (-(len(stub) + resource_size)) % fa
        icons = {}
        for grown in (0, to_boundary, (to_boundary + 8) % fa):
            icon = self.path(f"icon{grown}.ico")
            write(icon, make_ico([(e, i + bytes(grown) if i is images[-1] else i) for e, i in zip(entries, images)]))
            icons[grown] = icon
        rnd = random.Random(11)
        blocks = {length: rnd.randbytes(length) for length in (8 * fa, 8 * fa - 1, 8 * fa + 1, 70_001)}
        fills = set()
        for steps in range(4096 // fa):
            share = self.path(f"share{steps}")
            os.mkdir(share)
            write(os.path.join(share, "launcher.exe"), stub_with_longer_last_section(stub, steps * fa))
            stub_end = len(stub) + steps * fa
            for grown, icon in icons.items():
                for length, block in blocks.items():
                    with self.subTest(stub_end=stub_end, icon_grown=grown, block=length):
                        block_path = self.path("b.block")
                        write(block_path, block)
                        exe = self.path(f"d{steps}-{grown}-{length}.exe")
                        self.packer("embed", block_path, "--output", exe, "--icon", icon, share=share)
                        data = read(exe)
                        pe = pefile.PE(data=data)
                        self.assertEqual(pe.get_warnings(), [])
                        # Headers and sections' raw data cover the file without a gap.
                        covered = pe.OPTIONAL_HEADER.SizeOfHeaders
                        for s in sorted((s for s in pe.sections if s.SizeOfRawData), key=lambda s: s.PointerToRawData):
                            self.assertEqual(s.PointerToRawData, covered, f"{s.Name} does not follow the data before it")
                            covered += s.SizeOfRawData
                        self.assertEqual(covered, len(data))
                        linear, by_sections = authenticode_digests(data)
                        self.assertEqual(linear.hex(), by_sections.hex())
                        tvpay = next(s for s in pe.sections if s.Name == b".tvpay\0\0")
                        self.assertEqual(tvpay.PointerToRawData % 4096, 0)
                        resources = pe.OPTIONAL_HEADER.DATA_DIRECTORY[2].Size
                        fills.add(tvpay.PointerToRawData - stub_end - resources)
        self.assertIn(0, fills)
        self.assertIn(4096 - 8, fills)

    def test_signature_holds_the_digest_a_section_by_section_verifier_computes(self):
        # The real launcher's data ends 3584 bytes before a page boundary; the test stub's 1024.
        for stub in (ENV["PACK_EXE_TEST_STUB"], ENV.get("PACK_EXE_LAUNCHER", "")):
            if not os.path.isfile(stub):
                continue
            with self.subTest(stub=os.path.basename(stub)):
                share = self.path("share-" + os.path.basename(stub))
                os.makedirs(share, exist_ok=True)
                shutil.copy(stub, os.path.join(share, "launcher.exe"))
                shutil.copy(DEFAULT_ICON, share)
                block = self.path("s.block")
                write(block, random.Random(12).randbytes(100_003))
                exe = self.path("s-" + os.path.basename(stub))
                self.packer("embed", block, "--output", exe, share=share)
                signed, cert = self.sign(exe)
                self.assertEqual(self.verify(signed, cert).returncode, 0)
                data = read(signed)
                linear, by_sections = authenticode_digests(data)
                self.assertEqual(linear, by_sections)
                entry = pefile.PE(data=data, fast_load=True).OPTIONAL_HEADER.DATA_DIRECTORY[4]
                self.assertIn(by_sections, data[entry.VirtualAddress:entry.VirtualAddress + entry.Size],
                              "the signature holds another digest")

    def test_signed_probe_starts(self):
        probe = ENV.get("PACK_EXE_PROBE", "")
        if not os.path.isfile(probe):
            self.skipTest("no probe.exe from the cross build")
        stub = self.path("probe-stub.exe")
        shutil.copy(probe, stub)
        # The probe is built with symbols; the real stub is stripped.
        run([ENV["PACK_EXE_STRIP"], stub])
        share = self.path("probe-share")
        os.mkdir(share)
        shutil.copy(stub, os.path.join(share, "launcher.exe"))
        shutil.copy(DEFAULT_ICON, share)
        block = self.path("p.block")
        write(block, b"QVZ payload for the probe")
        exe = self.path("probe-app.exe")
        self.packer("embed", block, "--output", exe, share=share)
        signed, cert = self.sign(exe)
        self.assertEqual(self.verify(signed, cert).returncode, 0)
        ran = self.wine(signed)
        self.assertEqual(ran.returncode, 0, ran.stderr.decode(errors="replace"))


class Wine(PackerCase):
    def test_built_exe_finds_its_payload_and_resources(self):
        app = self.make_app()
        exe = self.path("app.exe")
        self.packer("build", app, "--main", "main.dll", "--output", exe, "--quiet")
        tvpay = next(s for s in pefile.PE(exe).sections if s.Name == b".tvpay\0\0")
        block = tvpay.get_data()[: tvpay.Misc_VirtualSize]
        for args, code in ((["check", str(len(block)), fnv1a64(block)], 0),
                           (["check", str(len(block)), "0" * 16], 5),   # wrong hash: the check can fail
                           (["check", str(len(block) + 1), fnv1a64(block)], 4)):
            with self.subTest(args=args):
                ran = self.wine(exe, *args)
                self.assertEqual(ran.returncode, code, ran.stderr.decode(errors="replace"))

    def test_real_launcher_runs_a_packed_app(self):
        share, app = self.real_launcher_share_and_tiny_app()
        exe = self.path("tiny.exe")
        self.packer("build", app, "--main", "main.dll", "--output", exe, "--quiet", share=share)
        signed, cert = self.sign(exe)
        self.assertEqual(self.verify(signed, cert).returncode, 0)
        # 23: the main module ran and found the file unpacked beside it (see test_main_module.c).
        for program in (exe, signed):
            with self.subTest(program=os.path.basename(program)):
                ran = self.wine(program)
                self.assertEqual(ran.returncode, 23, ran.stderr.decode(errors="replace"))


# ---- list ----------------------------------------------------------------------------------

class List(PackerCase):
    def test_list_of_an_exe_equals_list_of_its_block(self):
        app = self.make_app()
        block = self.path("app.block")
        self.packer("block", app, "--main", "main.dll", "--output", block, "--quiet")
        embedded = self.path("embedded.exe")
        self.packer("embed", block, "--output", embedded)
        built = self.path("built.exe")
        self.packer("build", app, "--main", "main.dll", "--output", built, "--quiet")
        from_block = self.packer("list", block).stdout
        self.assertEqual(from_block.decode().splitlines()[0],
                         "%d\tmain.dll\tunsigned" % os.path.getsize(os.path.join(app, "main.dll")))
        self.assertEqual(len(from_block.splitlines()), 4)
        self.assertEqual(self.packer("list", embedded).stdout, from_block)
        self.assertEqual(self.packer("list", built).stdout, from_block)

    def test_exe_of_an_earlier_build_inside_the_folder_is_left_out(self):
        app = self.make_app()
        inside = os.path.join(app, "app.exe")
        for _ in range(2):
            self.packer("build", app, "--main", "main.dll", "--output", inside, "--quiet")
        names = [line.split("\t")[1] for line in self.packer("list", inside).stdout.decode().splitlines()]
        self.assertNotIn("app.exe", names)
        self.assertEqual(len(names), 4)


if __name__ == "__main__":
    unittest.main()
