// Sizes, offsets and values of the PE32+ format that the packer writes and reads back: one
// definition for the stub's checks, the executable's headers and `info`.
#pragma once

#include <stdint.h>

namespace pack::exe::pe {

constexpr uint32_t kDosHeaderSize = 64;
constexpr uint32_t kPeOffsetField = 0x3c;  // e_lfanew
constexpr uint32_t kCoffHeaderSize = 20;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kMachineAmd64 = 0x8664;
constexpr uint32_t kMagicPe32Plus = 0x20b;
constexpr uint32_t kFileExecutableImage = 0x0002;
constexpr uint32_t kFileDll = 0x2000;

// Offsets in the optional header (PE32+).
constexpr uint32_t kOptSizeOfInitializedData = 8;
constexpr uint32_t kOptEntryPoint = 16;
constexpr uint32_t kOptSectionAlignment = 32;
constexpr uint32_t kOptFileAlignment = 36;
constexpr uint32_t kOptSizeOfImage = 56;
constexpr uint32_t kOptSizeOfHeaders = 60;
constexpr uint32_t kOptCheckSum = 64;
constexpr uint32_t kOptSubsystem = 68;
constexpr uint32_t kOptNumberOfRvaAndSizes = 108;
constexpr uint32_t kOptDataDirectories = 112;
constexpr uint32_t kDirResource = 2;
constexpr uint32_t kDirSecurity = 4;

// Subsystem values.
constexpr uint32_t kSubsystemWindowsGui = 2;
constexpr uint32_t kSubsystemWindowsConsole = 3;

// Offsets in a section header.
constexpr uint32_t kSecVirtualSize = 8;
constexpr uint32_t kSecVirtualAddress = 12;
constexpr uint32_t kSecSizeOfRawData = 16;
constexpr uint32_t kSecPointerToRawData = 20;
constexpr uint32_t kSecCharacteristics = 36;

}  // namespace pack::exe::pe
