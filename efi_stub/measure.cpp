#include "efi_stub/measure.h"

#include <cstring>

#include "efi_stub/console.h"
#include "efi_stub/firmware.h"
#include "uefi/tcg2.h"

namespace {

struct measurement {
  uint32_t pcr;
  uint32_t event_id;
  uint32_t description_size;  // With the NUL.
  char description[52];
};

// In the order of stub_measure_event.
constexpr measurement stub_measure_descriptor[] = {
    {9, 0x8F3B22EC, sizeof "Kelvo initrd", "Kelvo initrd"},
    {9, 0x8F3B22ED, sizeof "LOADED_IMAGE::LoadOptions", "LOADED_IMAGE::LoadOptions"},
};

// The description follows.
struct [[gnu::packed]] tagged_event {
  EFI_TCG2_EVENT event;
  TCG_PCClientTaggedEvent tag;
};
static_assert(offsetof(tagged_event, tag) == 18 && sizeof(tagged_event) == 26);

EFI_STATUS extend(EFI_TCG2_PROTOCOL* tcg2, uint32_t address, uint32_t length,
                  const measurement& what) {
  const uint32_t size = what.description_size + sizeof(tagged_event);
  tagged_event* record;
  EFI_STATUS status = stub_pool_alloc(EfiLoaderData, size, &record);
  if (status != EFI_SUCCESS) return status;

  const tagged_event head = {
      .event = {.Size = size,
                .Header = {.HeaderSize = sizeof(EFI_TCG2_EVENT_HEADER),
                           .HeaderVersion = 1,
                           .PCRIndex = what.pcr,
                           .EventType = EV_EVENT_TAG}},
      .tag = {.taggedEventID = what.event_id, .taggedEventDataSize = what.description_size}};
  memcpy(record, &head, sizeof head);
  memcpy(record + 1, what.description, what.description_size);

  status = tcg2->HashLogExtendEvent(tcg2, 0, address, length, &record->event);
  stub_pool_free(record);
  return status;
}

}  // namespace

EFI_STATUS stub_tpm_measure_event(uint32_t address, uint32_t length, stub_measure_event event) {
  EFI_TCG2_PROTOCOL* tcg2 = nullptr;
  stub_locate_protocol(EFI_TCG2_PROTOCOL_GUID, &tcg2);
  if (tcg2 == nullptr) return EFI_UNSUPPORTED;

  const EFI_STATUS status = extend(tcg2, address, length, stub_measure_descriptor[event]);
  if (status != EFI_SUCCESS) {
    stub_log_print(STUB_WARNING "Failed to measure data for event %d: 0x%lx\n", event, status);
  }
  return status;
}
