#include <cstdint>

// The PE entry point. UEFI boots are refused for now, with EFI_UNSUPPORTED.
extern "C" uint32_t stub_uefi_entry() { return 0x80000003; }
