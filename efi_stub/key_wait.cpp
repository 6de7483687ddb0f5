#include "efi_stub/key_wait.h"

#include "efi_stub/firmware.h"

EFI_STATUS stub_key_wait_timeout(uint32_t microseconds, EFI_INPUT_KEY* key) {
  constexpr uint64_t ticks_per_microsecond = 10;
  EFI_BOOT_SERVICES& services = stub_boot_services();
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* input = stub_system_table->ConIn;
  if (input == nullptr) return EFI_UNSUPPORTED;

  EFI_EVENT timer;
  EFI_STATUS status = services.CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &timer);
  if (status != EFI_SUCCESS) return status;

  EFI_EVENT events[] = {input->WaitForKey, timer};
  UINTN first = 0;
  status = services.SetTimer(timer, TimerRelative, microseconds * ticks_per_microsecond);
  if (status == EFI_SUCCESS) status = services.WaitForEvent(2, events, &first);
  if (status == EFI_SUCCESS) status = first == 0 ? input->ReadKeyStroke(input, key) : EFI_TIMEOUT;
  services.CloseEvent(timer);
  return status;
}
