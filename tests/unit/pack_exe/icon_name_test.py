"""--icon-name: the icon group stored under a name or an ID of the user's, for programs that load
their icon by name. Read back by pefile (which shares no code with the packer) and by `info`;
under wine, the test stub asks LoadIcon for the name in its own image, as such a program does.
Each TestCase class is one CTest test (see CMakeLists.txt); the environment is that of
exe_cli_test.py. The refusals are rows of exe_properties_test's table of bad values.
"""

import os
import unittest

import pefile

from exe_cli_test import DEFAULT_ICON, RT_GROUP_ICON, RT_ICON, PackerCase, read, write

NO_ICON = 7  # the test stub's exit code when LoadIcon finds nothing

# --icon-name as given, the group's name as pefile reads it (or None), its ID (or None), and
# the `info` line (None: no line, as for the default ID 1).
CASES = [
    ("GLFW_ICON", "GLFW_ICON", None, "GLFW_ICON"),
    ("glfw_Icon", "GLFW_ICON", None, "GLFW_ICON"),
    ("My-App.Icon~2", "MY-APP.ICON~2", None, "MY-APP.ICON~2"),
    ("X" * 256, "X" * 256, None, "X" * 256),
    ("7", None, 7, "7"),
    ("00012", None, 12, "12"),
    ("65535", None, 65535, "65535"),
    ("1", None, 1, None),
]


def group_entries(exe):
    """The second-level entries of RT_GROUP_ICON as (name or None, id or None), the table's
    named and ID counts, and the group's data of each."""
    pe = pefile.PE(exe)
    assert pe.get_warnings() == [], pe.get_warnings()
    headers_only = pefile.PE(exe, fast_load=True)
    assert headers_only.generate_checksum() == headers_only.OPTIONAL_HEADER.CheckSum
    by_type = {t.id: t for t in pe.DIRECTORY_ENTRY_RESOURCE.entries}
    groups = by_type[RT_GROUP_ICON].directory
    entries, data = [], []
    for entry in groups.entries:
        entries.append((str(entry.name) if entry.name is not None else None, entry.id))
        leaf = entry.directory.entries[0].data.struct
        data.append(pe.get_data(leaf.OffsetToData, leaf.Size))
    counts = (groups.struct.NumberOfNamedEntries, groups.struct.NumberOfIdEntries)
    icons = [e.id for e in by_type[RT_ICON].directory.entries]
    return entries, counts, data, icons


def info_lines(packer_result):
    return dict(line.split(": ", 1) for line in packer_result.stdout.decode().splitlines())


class IconName(PackerCase):
    def setUp(self):
        super().setUp()
        self.app = self.make_app()
        self.block = self.path("app.block")
        self.packer("block", self.app, "--main", "main.dll", "--output", self.block, "--quiet")

    def both(self, label, *options):
        """The exe of embed and of build with OPTIONS."""
        embedded, built = self.path(f"embedded {label}.exe"), self.path(f"built {label}.exe")
        self.packer("embed", self.block, "--output", embedded, "--quiet", *options)
        self.packer("build", self.app, "--main", "main.dll", "--output", built, "--quiet", *options)
        return embedded, built

    def test_group_stored_under_the_name_or_id_asked(self):
        default = self.path("default.exe")
        self.packer("embed", self.block, "--output", default, "--quiet")
        default_entries, _, default_data, default_icons = group_entries(default)
        self.assertEqual(default_entries, [(None, 1)])
        for given, name, number, shown in CASES:
            for exe in self.both(given[:20], "--icon-name", given):
                with self.subTest(name=given, exe=os.path.basename(exe)):
                    entries, counts, data, icons = group_entries(exe)
                    self.assertEqual(entries, [(name, number)])
                    self.assertEqual(counts, (1, 0) if name else (0, 1))
                    # The same group, pointing at the same images, which keep their IDs.
                    self.assertEqual(data, default_data)
                    self.assertEqual(icons, default_icons)
                    lines = info_lines(self.packer("info", exe))
                    self.assertEqual(lines.get("icon group"), shown)
                    self.assertEqual(lines["icons"], "16x16 32x32 48x48 256x256")
                    if shown:
                        keys = list(lines)
                        self.assertEqual(keys.index("icons"), keys.index("icon group") + 1)

    def test_with_a_users_icon_and_the_other_options(self):
        icon = self.path("user.ico")
        write(icon, read(DEFAULT_ICON))
        embedded, built = self.both("all", "--icon-name", "GLFW_ICON", "--icon", icon, "--console",
                                    "--file-version", "1.2.3.4", "--uac-admin")
        for exe in (embedded, built):
            with self.subTest(exe=os.path.basename(exe)):
                self.assertEqual(group_entries(exe)[0], [("GLFW_ICON", None)])
                lines = info_lines(self.packer("info", exe))
                shown = [lines[key] for key in ("icon group", "subsystem", "file version", "execution level")]
                self.assertEqual(shown, ["GLFW_ICON", "console", "1.2.3.4", "requireAdministrator"])

    def test_id_1_asked_is_the_executable_made_without_the_option(self):
        for plain, asked in zip(self.both("plain"), self.both("one", "--icon-name", "1")):
            self.assertEqual(read(plain), read(asked))


class IconNameRun(PackerCase):
    def test_load_icon_finds_the_group_by_its_name_in_any_case_or_by_its_id(self):
        """The test stub exits 0 when LoadIcon finds the name in its own image, NO_ICON when not;
        the group is found under its own name only."""
        block = self.path("app.block")
        write(block, b"QVZ block")
        cases = [
            ([], {"#1": 0, "GLFW_ICON": NO_ICON}),
            (["--icon-name", "GLFW_ICON"], {"GLFW_ICON": 0, "glfw_icon": 0, "#1": NO_ICON, "GLFW": NO_ICON}),
            (["--icon-name", "7"], {"#7": 0, "#1": NO_ICON, "7": NO_ICON}),
        ]
        for options, lookups in cases:
            exe = self.path(f"icon {len(options) and options[1]}.exe")
            self.packer("embed", block, "--output", exe, *options)
            for name, status in lookups.items():
                with self.subTest(options=options, lookup=name):
                    ran = self.wine(exe, "icon", name)
                    self.assertEqual(ran.returncode, status, ran.stderr.decode(errors="replace"))


if __name__ == "__main__":
    unittest.main()
