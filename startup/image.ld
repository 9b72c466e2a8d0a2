/* Link layout of the tester image: one block linked at 0, entered at its
 * first byte.  The order of the regions is relied on by the entry code (the
 * zero-initialised area starts with the stack), by paging (the page
 * directories open the data, 4 KB-aligned) and by the real-mode query
 * (mem_info and the zero-initialised area are 16-byte aligned). */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
  . = 0;
  .text : {
    *(.text.head)
    *(.text.head.query)
    *(.text.head.multiboot)
    _head_end = .;
    *(.text.startup .text.startup.*)
    *(.text .text.*)
    _etext = .;
  }
  .rodata : { *(.rodata .rodata.*) }
  .dynsym : { *(.dynsym) }
  .dynstr : { *(.dynstr) }
  .hash : { *(.hash) }
  .dynamic : { *(.dynamic) }
  .rel.dyn : { *(.rel.*) }

  . = ALIGN(4096);
  _data = .;
  .data : {
    *(.data.pagetables)
    . = ALIGN(16);
    *(.data.once)
    . = ALIGN(16);
    *(.data.mem_info)
    *(.data.tseq)
    *(.data .data.*)
  }
  .got : {
    _got = .;
    *(.got.plt)
    *(.got)
  }
  . = ALIGN(16);
  _edata = .;

  .bss (NOLOAD) : {
    _bss = .;
    *(.bss.stack)
    *(.bss.last_load_base)
    *(.bss.run)
    *(.bss .bss.* COMMON)
    . = ALIGN(16);
    _end = .;
  }

  /* Loaders look for the header in the file's first 8 KB. */
  ASSERT(mb_header + 32 <= 8192, "the multiboot header lies beyond the first 8 KB")

  /* Real mode runs the BIOS query at 16-bit offsets from the image start. */
  ASSERT(_head_end <= 0x10000, "the real-mode query lies beyond the first 64 KB")
  /* ...and copies its block below the low run address, 1 KB for it. */
  ASSERT(query_block_end - query_block <= 0x400, "the real-mode block outgrows its bounce area")

  /DISCARD/ : {
    *(.comment) *(.note*) *(.eh_frame*) *(.interp) *(.gnu.hash)
  }
}
