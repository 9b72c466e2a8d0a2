/* Link layout of the UEFI application, as an ELF that objcopy turns into a
 * PE image: linked at 0, so that section addresses are the PE's relative
 * ones, with the first 4 KB left for the PE headers.  The code is
 * position-independent and carries no absolute address, so the firmware may
 * load it anywhere; the .reloc section holds one empty block so that the
 * firmware takes it for relocatable.  .sbat, the shim's record
 * (efi/sbat.S), is a section of its own, as the shim looks for it by name. */
OUTPUT_FORMAT("elf64-x86-64")
OUTPUT_ARCH(i386:x86-64)
ENTRY(efi_main)

SECTIONS
{
  . = 0;
  ImageBase = .;
  . = 0x1000;
  .text : { *(.text .text.*) }
  . = ALIGN(4096);
  .reloc : { *(.reloc) }
  . = ALIGN(4096);
  .data : {
    *(.rodata .rodata.*)
    *(.data .data.*)
    *(.got .got.plt)
    *(.bss .bss.* COMMON)
  }
  . = ALIGN(4096);
  .sbat : { *(.sbat) }
  . = ALIGN(4096);
  .dynamic : { *(.dynamic) }
  .rela.dyn : { *(.rela.*) }
  .dynsym : { *(.dynsym) }
  .dynstr : { *(.dynstr) }
  .hash : { *(.hash) }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.interp) *(.gnu.hash) }
}
