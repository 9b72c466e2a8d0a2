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
    *(.bss.firsttime)
    *(.bss .bss.* COMMON)
    . = ALIGN(16);
    _end = .;
  }

  /DISCARD/ : {
    *(.comment) *(.note*) *(.eh_frame*) *(.interp) *(.gnu.hash)
  }
}
