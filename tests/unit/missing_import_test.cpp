// Which library a main module misses: the walk through the import tables of the main module and
// of the libraries beside it, on files of the fake disk.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "launcher/missing_import.h"
#include "launcher/run_state.h"
#include "platform/fake/fake_os.h"
#include "tests/unit/run_reset.h"

namespace {

// Writes the low 16 bits of `value` little-endian at `at`, so 0x8664 becomes the bytes 0x64, 0x86.
// Nothing is bounds-checked, so `at + 1` must lie inside `image`.
void put16(std::string& image, size_t at, uint32_t value) {
    image[at] = (char)(value & 0xff);
    image[at + 1] = (char)(value >> 8);
}
// Writes `value` as four little-endian bytes, low half first: 0x80 at 0x3c becomes 0x80, 0, 0, 0.
void put32(std::string& image, size_t at, uint32_t value) {
    put16(image, at, value & 0xffff);
    put16(image, at + 2, value >> 16);
}

// A PE32+ image whose one section (RVA `rva`, file offset 0x200) holds an import table naming
// `imports`, in order.
std::string image_importing(const std::vector<std::string>& imports, uint32_t rva = 0x1000) {
    // The headers fit in the first 0x200 bytes, and the section is appended right after them, at
    // the file offset the section header records.
    std::string image(0x200, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    // The offset at 0x3c puts the PE signature at 0x80. The file header follows at 0x84, and the
    // optional header starts 20 bytes later, at 0x98.
    put32(image, 0x3c, 0x80);
    memcpy(&image[0x80], "PE\0\0", 4);
    put16(image, 0x84, 0x8664);
    put16(image, 0x86, 1);          // one section
    put16(image, 0x94, 240);        // optional header size
    put16(image, 0x98, 0x20b);      // PE32+
    // In a PE32+ optional header the directory count sits at offset 108 and the directories start
    // at 112, eight bytes each, so the import directory (entry 1) is at 120. Its size field is
    // left zero.
    put32(image, 0x98 + 108, 16);   // data directories
    put32(image, 0x98 + 120, rva);  // the import table's RVA
    std::string section(0x400, '\0');
    // Import descriptors are 20 bytes each, and one extra all-zero descriptor ends the list. The
    // names start right after, so with two imports they begin at section offset 60.
    size_t names = 20 * (imports.size() + 1);
    for (size_t i = 0; i < imports.size(); ++i) {
        // Offset 12 of a descriptor holds the RVA of its name, which is the section's RVA plus the
        // name's offset in the section. Every other descriptor field stays zero.
        put32(section, 20 * i + 12, (uint32_t)(rva + names));
        // Only the characters are copied. The zero-filled section and the `+ 1` below leave each
        // name NUL-terminated, and the descriptors plus names must fit in 0x400 bytes.
        memcpy(&section[names], imports[i].c_str(), imports[i].size());
        names += imports[i].size() + 1;
    }
    // The section header follows the 240-byte optional header at 0x188, and its name field stays
    // zero.
    size_t table = 0x98 + 240;
    put32(image, table + 8, (uint32_t)section.size());   // virtual size
    put32(image, table + 12, rva);                       // RVA
    put32(image, table + 16, (uint32_t)section.size());  // raw size
    put32(image, table + 20, 0x200);                     // raw offset
    return image + section;
}

const std::wstring folder = L"C:\\T\\app";

// Each case starts from reset_launcher_state and then points the extraction directory and main
// module path at `folder`. It marks `folder` a directory and gives each listed path its content. A
// library in System32 is present just by being listed, even when its content is empty.
void disk(const std::vector<std::pair<std::wstring, std::string>>& files) {
    reset_launcher_state();
    wcscpy(extraction_directory, folder.c_str());
    wcscpy(main_module_path, (folder + L"\\main.dll").c_str());
    fake_os().files[folder].is_directory = true;
    for (const auto& file : files) fake_os().files[file.first].content = file.second;
}

// In the cases, "api-ms-win-crt-runtime-l1-1-0.dll" is on no disk yet nothing is reported, and
// imports of main.dll and a.dll by each other end without a result. The last case truncates
// main.dll to 0x210 bytes, which keeps only the first 16 bytes of the import table.
TEST(MissingImport, TheFirstLibraryNeitherBesideNorInTheSystemIsNamedWithItsImporter) {
    struct Case {
        const char* label;
        std::vector<std::pair<std::wstring, std::string>> files;
        bool found;
        std::string missing, importer;
    } const cases[] = {
        {"all there",
         {{folder + L"\\main.dll", image_importing({"KERNEL32.dll", "a.dll", "api-ms-win-crt-runtime-l1-1-0.dll"})},
          {folder + L"\\a.dll", image_importing({"KERNEL32.dll"})},
          {L"C:\\Windows\\System32\\KERNEL32.dll", ""}},
         false, "", ""},
        {"missing beside the main module",
         {{folder + L"\\main.dll", image_importing({"KERNEL32.dll", "greeting.dll"})},
          {L"C:\\Windows\\System32\\KERNEL32.dll", ""}},
         true, "greeting.dll", "main.dll"},
        {"missing one library further",
         {{folder + L"\\main.dll", image_importing({"a.dll"})},
          {folder + L"\\a.dll", image_importing({"b.dll"})}},
         true, "b.dll", "a.dll"},
        {"libraries that import each other",
         {{folder + L"\\main.dll", image_importing({"a.dll"})},
          {folder + L"\\a.dll", image_importing({"main.dll", "a.dll", "c.dll"})}},
         true, "c.dll", "a.dll"},
        {"the main module's names read on after a library laid out otherwise",
         {{folder + L"\\main.dll", image_importing({"a.dll", "x.dll"})},
          {folder + L"\\a.dll", image_importing({"KERNEL32.dll"}, 0x3000)},
          {L"C:\\Windows\\System32\\KERNEL32.dll", ""}},
         true, "x.dll", "main.dll"},
        {"a name that is a path",
         {{folder + L"\\main.dll", image_importing({"..\\..\\T\\app\\main.dll", "C:x.dll"})}},
         false, "", ""},
        {"a main module that is no image", {{folder + L"\\main.dll", "MZ just text"}}, false, "", ""},
        {"an import table outside the file",
         {{folder + L"\\main.dll", image_importing({"x.dll"}).substr(0, 0x210)}},
         false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        disk(c.files);
        // The buffers start empty and are compared only when a library is expected to be found.
        char missing[IMPORT_NAME_CAPACITY] = "", importer[IMPORT_NAME_CAPACITY] = "";
        EXPECT_EQ(find_missing_import(missing, importer), c.found);
        if (c.found) {
            EXPECT_EQ(std::string(missing), c.missing);
            EXPECT_EQ(std::string(importer), c.importer);
        }
    }
}

}  // namespace
