/*
 * Writes an executable in one pass over the output, even though the image checksum sits in the
 * headers at the front. First, the resource section is built once at RVA 0 to learn its size, so
 * plan_exe can place every section. Then it is built again at its real RVA. Next, the whole file's
 * checksum is summed in file order, with the block read in chunks and all padding counted as
 * zeros. Finally, the headers with that checksum are written, followed by the resources, the block
 * (read a second time) and the optional settings section.
 */
#include "pack/exe/exe_writer.h"

#include <algorithm>
#include <vector>

#include "pack/error.h"
#include "pack/exe/le.h"
#include "pack/exe/pe_checksum.h"
#include "pack/exe/resource_section.h"

namespace pack::exe {

namespace {

// One 1 MiB buffer serves both passes over the block.
constexpr size_t kChunkSize = 1 << 20;

// Passes SIZE bytes of BLOCK, in chunks, to EACH.
template <typename Each>
void for_each_chunk(const BlockFile& block, uint64_t size, std::vector<uint8_t>& buffer, Each each) {
    // A 2.5 MiB block is read as 1 MiB, 1 MiB and 0.5 MiB; an empty block is never read.
    for (uint64_t at = 0; at < size;) {
        size_t take = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - at));
        block.read_at(at, buffer.data(), take);
        each(buffer.data(), take);
        at += take;
    }
}

}  // namespace

ExeLayout write_exe(const StubImage& stub, const BlockFile& block, const IconFile& icon, const ExeProperties& properties,
                    ByteSink& out, const std::vector<uint8_t>& settings) {
    uint64_t block_size = block.size();
    std::vector<Resource> resources = application_resources(icon, properties);
    // The resource section's size does not depend on where it goes, its contents do (RVAs).
    uint32_t resource_size = static_cast<uint32_t>(build_resource_section(resources, 0).size());
    ExeLayout layout =
        plan_exe(stub, block_size, resource_size, block.what(), static_cast<uint32_t>(settings.size()));
    std::vector<uint8_t> resource_section = build_resource_section(std::move(resources), layout.resource_rva);
    std::vector<uint8_t> headers = exe_headers(stub, layout, properties.console);

    std::vector<uint8_t> buffer(kChunkSize);
    PeChecksum block_sum;
    // The block's sum is kept apart so the second pass can be compared against it.
    for_each_chunk(block, block_size, buffer, [&](const uint8_t* data, size_t size) { block_sum.add(data, size); });

    PeChecksum file_sum;
    file_sum.add(headers.data(), headers.size());  // the CheckSum field is still 0 here
    file_sum.add(resource_section.data(), resource_section.size());
    // Padding contributes only zeros, so it is skipped by length instead of being read.
    file_sum.skip_zeros(layout.resource_raw_size - resource_section.size());
    file_sum.add_sum_of(block_sum);
    file_sum.skip_zeros(layout.payload_raw_size - block_size);
    if (!settings.empty()) {
        file_sum.add(settings.data(), settings.size());
        file_sum.skip_zeros(layout.settings_raw_size - settings.size());
    }
    // The CheckSum field is filled in only after everything else has been summed.
    put32(headers.data() + checksum_offset(stub), file_sum.value(layout.file_size));

    out.write(headers.data(), headers.size());
    out.write(resource_section.data(), resource_section.size());
    write_zeros(out, layout.resource_raw_size - resource_section.size());
    PeChecksum copied_sum;
    for_each_chunk(block, block_size, buffer, [&](const uint8_t* data, size_t size) {
        copied_sum.add(data, size);
        out.write(data, size);
    });
    // These checks run after the copy, when OUT already holds the headers with the first pass's
    // checksum.
    if (block.has_bytes_at(block_size)) fail(block.what(), "block grew while being read");
    if (copied_sum.value(0) != block_sum.value(0)) fail(block.what(), "block changed while being read");
    write_zeros(out, layout.payload_raw_size - block_size);
    if (!settings.empty()) {
        out.write(settings.data(), settings.size());
        write_zeros(out, layout.settings_raw_size - settings.size());
    }
    return layout;
}

}  // namespace pack::exe
