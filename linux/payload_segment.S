/* The stub's payload segment before packing: a head that names an empty block at offset 64 and
   empty settings at offset 72, and one placeholder quadword each for the block and the settings
   (an output section without content would be dropped). The head is defined here, outside any C
   translation unit, so that no compiler can fold its fields into constants: the packer changes
   them in the file. */
    .section .tvhead, "a"
    .balign 16
    .globl elf_segment_head
    .hidden elf_segment_head
    .type elf_segment_head, @object
    .size elf_segment_head, 64
elf_segment_head:
    .ascii "TVONEFILE-ELF-1\0"
    .quad 64, 0, 72, 0
    .quad 0, 0

    .section .tvpay, "a"
    .quad 0

    .section .tvcfg, "a"
    .quad 0

    .section .note.GNU-stack, "", @progbits
