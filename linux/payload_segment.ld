/* The payload segment: a loadable segment of its own after everything the program itself maps,
   read-only, starting on a page. It holds the head, the block and the settings (see
   payload/elf_segment_head.h); linux/payload_segment.S gives the stub's placeholders. Inserted
   into the linker's own script, so that the rest of the layout is the toolchain's default. */
SECTIONS
{
  . = ALIGN(CONSTANT (MAXPAGESIZE));
  .tvhead : { KEEP (*(.tvhead)) }
  .tvpay : { KEEP (*(.tvpay)) }
  .tvcfg : { KEEP (*(.tvcfg)) }
}
INSERT AFTER .bss;
