#include "efi_stub/secure_boot.h"

#include "efi_stub/console.h"
#include "efi_stub/firmware.h"

namespace {

EFI_STATUS read_byte(const CHAR16* name, const EFI_GUID& vendor, uint8_t* value,
                     uint32_t* attributes = nullptr) {
  UINTN size = 1;
  return stub_runtime_services().GetVariable(name, &vendor, attributes, &size, value);
}

// An earlier boot stage says so in a volatile variable. A non-volatile one could have been left by
// the operating system, and does not count.
bool owner_turned_validation_off() {
  uint8_t state = 0;
  uint32_t attributes = 0;
  return read_byte(u"MokSBStateRT", stub_mok_vendor_guid, &state, &attributes) == EFI_SUCCESS &&
         (attributes & EFI_VARIABLE_NON_VOLATILE) == 0 && state == 1;
}

}  // namespace

stub_secure_boot_mode stub_secure_boot_mode_get() {
  uint8_t secure_boot = 0;
  const EFI_STATUS status = read_byte(u"SecureBoot", EFI_GLOBAL_VARIABLE, &secure_boot);
  if (status == EFI_NOT_FOUND) return stub_secure_boot_disabled;
  if (status != EFI_SUCCESS) {
    stub_log_print(STUB_ERROR "Could not determine UEFI Secure Boot status.\n");
    return stub_secure_boot_undetermined;
  }

  uint8_t setup_mode = 0;
  read_byte(u"SetupMode", EFI_GLOBAL_VARIABLE, &setup_mode);
  if (secure_boot == 0 || setup_mode == 1 || owner_turned_validation_off()) {
    return stub_secure_boot_disabled;
  }

  stub_log_print(STUB_INFO "UEFI Secure Boot is enabled.\n");
  return stub_secure_boot_enabled;
}
