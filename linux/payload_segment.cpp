// The payload block and the settings inside the running executable's payload segment, Linux
// side of the seam.
#include <link.h>
#include <string.h>

#include "payload/elf_segment_head.h"
#include "platform/os.h"

// linux/payload_segment.S; the packer has filled its fields in the file.
extern "C" const uint8_t elf_segment_head[ELF_SEGMENT_HEAD_SIZE];

static uint64_t field(int offset) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | elf_segment_head[offset + i];
    return value;
}

// The bytes of the segment from the head on, as the program headers of the loaded executable
// give them: what the head names must lie inside.
static int measure_segment(struct dl_phdr_info* info, size_t, void* result) {
    uintptr_t head = (uintptr_t)elf_segment_head;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        uintptr_t start = info->dlpi_addr + header.p_vaddr;
        if (header.p_type == PT_LOAD && head >= start && head < start + header.p_memsz) {
            *(uint64_t*)result = start + header.p_memsz - head;
            return 1;
        }
    }
    return 1;  // the first object is the executable itself; no need to look further
}

// The region the head names, when it has the magic and the region is not empty. The kernel
// mapped the whole segment, head and all that follows it.
static bool region(int offset_field, int size_field, const uint8_t** start, uint64_t* size) {
    if (memcmp(elf_segment_head, ELF_SEGMENT_HEAD_MAGIC, ELF_SEGMENT_HEAD_MAGIC_SIZE) != 0) return false;
    uint64_t length = field(size_field);
    uint64_t offset = field(offset_field);
    if (length == 0) return false;
    uint64_t mapped = 0;
    dl_iterate_phdr(measure_segment, &mapped);
    if (offset > mapped || length > mapped - offset) return false;
    *start = elf_segment_head + offset;
    *size = length;
    return true;
}

bool os_payload_block(const uint8_t** start, uint64_t* size) {
    return region(ELF_SEGMENT_HEAD_BLOCK_OFFSET, ELF_SEGMENT_HEAD_BLOCK_SIZE, start, size);
}

bool os_settings_section(const uint8_t** start, uint64_t* size) {
    return region(ELF_SEGMENT_HEAD_SETTINGS_OFFSET, ELF_SEGMENT_HEAD_SETTINGS_SIZE, start, size);
}
