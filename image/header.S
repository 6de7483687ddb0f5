/* The file's two faces: the words that a bootloader executes and reads, and the PE/COFF headers.
 * The image is linked at 0, so an address, a file offset and an RVA are all the same number. */
#include "image/layout.h"
#include "runtime/assembly.inc"

#define boot_image_magic	0x016f2818
#define boot_endian_mark	0x04030201
#define boot_ext_table_magic	0x45454545

#define PE_MACHINE_ARM		0x01c2
#define PE_EXECUTABLE		0x0002
#define PE_NO_LINE_NUMBERS	0x0004
#define PE_32BIT_MACHINE	0x0100
#define PE_NO_DEBUG_INFO	0x0200
#define PE32_MAGIC		0x010b
#define PE_EFI_APPLICATION	10
#define PE_DATA_DIRECTORIES	6	/* Enough for the certificate table, which signing fills in. */

#define SECTION_CODE		0x00000020
#define SECTION_DATA		0x00000040
#define SECTION_EXECUTE		0x20000000
#define SECTION_READ		0x40000000
#define SECTION_WRITE		0x80000000

.macro section_header name, start, virtual_size, file_size, characteristics
	.ascii	"\name\0\0\0"
	.word	\virtual_size, \start
	.word	\file_size, \start
	.word	0, 0, 0			/* no relocations, no line numbers */
	.word	\characteristics
.endm

	.section .header, "ax"

global_label boot_image_header
	/* An instruction whose first bytes read "MZ", and the same again to undo it. */
	eor	r5, r5, #0x4d000
	eor	r5, r5, #0x4d000
	.rept 6
	mov	r0, r0
	.endr
	b	boot_entry

	.word	boot_image_magic
	.word	0			/* start of the image */
	.word	boot_image_end
	.word	boot_endian_mark
	.word	boot_ext_table_magic
	.word	boot_layout_table
	.word	.Lpe_signature - boot_image_header

.Lpe_signature:
	.ascii	"PE\0\0"
	.short	PE_MACHINE_ARM
	.short	2			/* NumberOfSections */
	.word	0			/* TimeDateStamp */
	.word	0, 0			/* no symbol table */
	.short	.Lsection_table - .Loptional_header
	.short	PE_EXECUTABLE | PE_NO_LINE_NUMBERS | PE_32BIT_MACHINE | PE_NO_DEBUG_INFO

.Loptional_header:
	.short	PE32_MAGIC
	.byte	2, 0x14			/* LinkerVersion */
	.word	boot_pe_text_size	/* SizeOfCode */
	.word	boot_pe_data_size	/* SizeOfInitializedData */
	.word	0			/* SizeOfUninitializedData */
	.word	stub_uefi_entry		/* AddressOfEntryPoint */
	.word	boot_code_offset	/* BaseOfCode */
	.word	boot_pe_data_start	/* BaseOfData */
	.word	0			/* ImageBase */
	.word	boot_pe_section_alignment
	.word	boot_pe_file_alignment
	.short	0, 0			/* OperatingSystemVersion */
	.short	3, 0			/* ImageVersion */
	.short	0, 0			/* SubsystemVersion */
	.word	0			/* Win32VersionValue */
	.word	boot_pe_image_size	/* SizeOfImage */
	.word	boot_code_offset	/* SizeOfHeaders */
	.word	0			/* CheckSum */
	.short	PE_EFI_APPLICATION
	.short	0			/* DllCharacteristics */
	.word	0, 0, 0, 0		/* stack and heap, reserved and committed */
	.word	0			/* LoaderFlags */
	.word	PE_DATA_DIRECTORIES
	.zero	8 * PE_DATA_DIRECTORIES

.Lsection_table:
	section_header .text, boot_code_offset, boot_pe_text_size, boot_pe_text_size, \
		(SECTION_CODE | SECTION_EXECUTE | SECTION_READ)
	section_header .data, boot_pe_data_start, boot_pe_data_size, boot_pe_data_file_size, \
		(SECTION_DATA | SECTION_READ | SECTION_WRITE)

	armv7	nop
	armv7	nop
