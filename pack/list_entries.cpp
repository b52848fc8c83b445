#include "pack/list_entries.h"

#include <vector>

#include "pack/check/pe_file.h"
#include "pack/elf/elf_file.h"
#include "pack/locate_block.h"
#include "pack/sign/authenticode.h"
#include "pack/text.h"

namespace pack {

void list_entries(ByteView file, const std::string& what,
                  const std::function<void(uint64_t size, const std::string& name, const std::string& mark)>& on_line) {
    ByteView frame = frame_of_block(locate_block(file, what), what);
    // A Linux executable's names meet only the Linux launcher's rules.
    const NameRules rules = elf::starts_as_elf(file) ? NameRules::kLinux : NameRules::kWindows;
    // An entry's mark needs its whole content (the certificate table sits at the end), so its
    // line goes out when the next entry starts. Only content that starts as a PE file is kept.
    bool pending = false;
    uint64_t size = 0;
    std::string name;
    std::vector<uint8_t> content;
    bool may_be_pe = false;
    bool may_be_elf = false;  // the first entry only: a Linux main program
    bool first = true;
    auto emit = [&] {
        if (!pending) return;
        std::string mark;
        ByteView bytes{content.data(), content.size()};
        if (may_be_pe && starts_as_pe(bytes)) {
            mark = sign::signature_mark(sign::check_signature(bytes).state);
            // The launcher starts a program first entry as it is rather than loading it.
            PeFile pe = first ? read_pe_file(bytes, false) : PeFile{};
            if (first && is_startable_program(pe)) {
                mark += pe.pe32_plus ? "\tmain program" : "\tmain program, x86 (32-bit)";
            }
        } else if (may_be_elf && first) {
            // A Linux program carries no signature: its mark is only that it is started.
            elf::ElfFile elf = elf::read_elf_file(bytes, false);
            if (elf.status == elf::ElfFile::kElf && elf::target_problem(elf).empty() && elf::is_program(elf)) {
                mark = "main program";
            }
        }
        first = false;
        on_line(size, name, mark);
        pending = false;
    };
    read_payload(
        frame, what,
        [&](const PayloadEntry& entry) {
            emit();
            pending = true;
            size = entry.size;
            // The reader has checked the name is valid UTF-16.
            name = encode_utf8(*decode_utf16(entry.name));
            content.clear();
            may_be_pe = true;
            may_be_elf = first;
        },
        [&](const uint8_t* data, size_t piece) {
            if (!may_be_pe && !may_be_elf) return;
            content.insert(content.end(), data, data + piece);
            if (content.size() >= 2 && (content[0] != 'M' || content[1] != 'Z')) may_be_pe = false;
            if (content.size() >= 4 && !elf::starts_as_elf(ByteView{content.data(), content.size()})) may_be_elf = false;
            if (!may_be_pe && !may_be_elf) {
                content.clear();
                content.shrink_to_fit();
            }
        },
        rules);
    emit();
}

}  // namespace pack
