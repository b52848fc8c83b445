#include "pack/list_entries.h"

#include <vector>

#include "pack/check/pe_file.h"
#include "pack/locate_block.h"
#include "pack/sign/authenticode.h"
#include "pack/text.h"

namespace pack {

void list_entries(ByteView file, const std::string& what,
                  const std::function<void(uint64_t size, const std::string& name, const std::string& mark)>& on_line) {
    ByteView frame = frame_of_block(locate_block(file, what), what);
    // An entry's mark needs its whole content (the certificate table sits at the end), so its
    // line goes out when the next entry starts. Only content that starts as a PE file is kept.
    bool pending = false;
    uint64_t size = 0;
    std::string name;
    std::vector<uint8_t> content;
    bool may_be_pe = false;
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
        },
        [&](const uint8_t* data, size_t piece) {
            if (!may_be_pe) return;
            content.insert(content.end(), data, data + piece);
            if (content.size() >= 2 && (content[0] != 'M' || content[1] != 'Z')) {
                may_be_pe = false;
                content.clear();
                content.shrink_to_fit();
            }
        });
    emit();
}

}  // namespace pack
