// The TCG EFI protocol and the event log formats of the TCG PC Client firmware profile. The
// records are packed and lie at any alignment; each is the fixed part, and says what follows it.
#pragma once

#include "uefi/base.h"

constexpr EFI_GUID EFI_TCG2_PROTOCOL_GUID = {
    0x607F766C, 0x7455, 0x42BE, {0x93, 0x0B, 0xE4, 0xD7, 0x6D, 0xB2, 0x72, 0x0F}};
constexpr EFI_GUID EFI_TCG2_FINAL_EVENTS_TABLE_GUID = {
    0x1E2ED096, 0x30E2, 0x4254, {0xBD, 0x89, 0x86, 0x3B, 0xBE, 0xF8, 0x23, 0x25}};

constexpr uint8_t EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2 = 1;
constexpr uint8_t EFI_TCG2_EVENT_LOG_FORMAT_TCG_2 = 2;

constexpr uint32_t EV_NO_ACTION = 3;
constexpr uint32_t EV_EVENT_TAG = 6;

// Followed by EventSize bytes.
struct [[gnu::packed]] TCG_PCR_EVENT {
  uint32_t PCRIndex;
  uint32_t EventType;
  uint8_t Digest[20];
  uint32_t EventSize;
};
UEFI_CHECK_SIZE(TCG_PCR_EVENT, 32);

// Followed by DigestCount pairs of a 16-bit algorithm and its digest, a 32-bit size and the data.
struct [[gnu::packed]] TCG_PCR_EVENT2 {
  uint32_t PCRIndex;
  uint32_t EventType;
  uint32_t DigestCount;
};
UEFI_CHECK_SIZE(TCG_PCR_EVENT2, 12);

// The data of a crypto-agile log's first event. Followed by the digest sizes.
struct [[gnu::packed]] TCG_EfiSpecIDEventStruct {
  char signature[16];
  uint32_t platformClass;
  uint8_t specVersionMinor;
  uint8_t specVersionMajor;
  uint8_t specErrata;
  uint8_t uintnSize;
  uint32_t numberOfAlgorithms;
};
UEFI_CHECK_OFFSET(TCG_EfiSpecIDEventStruct, numberOfAlgorithms, 24);
UEFI_CHECK_SIZE(TCG_EfiSpecIDEventStruct, 28);

struct [[gnu::packed]] TCG_EfiSpecIdEventAlgorithmSize {
  uint16_t algorithmId;
  uint16_t digestSize;
};
UEFI_CHECK_SIZE(TCG_EfiSpecIdEventAlgorithmSize, 4);

// Followed by that many TCG_PCR_EVENT2.
struct [[gnu::packed]] EFI_TCG2_FINAL_EVENTS_TABLE {
  uint64_t Version;
  uint64_t NumberOfEvents;
};
UEFI_CHECK_SIZE(EFI_TCG2_FINAL_EVENTS_TABLE, 16);

struct [[gnu::packed]] EFI_TCG2_EVENT_HEADER {
  uint32_t HeaderSize;
  uint16_t HeaderVersion;
  uint32_t PCRIndex;
  uint32_t EventType;
};
UEFI_CHECK_OFFSET(EFI_TCG2_EVENT_HEADER, PCRIndex, 6);
UEFI_CHECK_SIZE(EFI_TCG2_EVENT_HEADER, 14);

// Followed by the event's data, which Size includes.
struct [[gnu::packed]] EFI_TCG2_EVENT {
  uint32_t Size;
  EFI_TCG2_EVENT_HEADER Header;
};
UEFI_CHECK_SIZE(EFI_TCG2_EVENT, 18);

// The data of an EV_EVENT_TAG event. Followed by taggedEventDataSize bytes.
struct [[gnu::packed]] TCG_PCClientTaggedEvent {
  uint32_t taggedEventID;
  uint32_t taggedEventDataSize;
};
UEFI_CHECK_SIZE(TCG_PCClientTaggedEvent, 8);

struct EFI_TCG2_PROTOCOL {
  void* GetCapability;
  EFI_STATUS(*GetEventLog)
  (EFI_TCG2_PROTOCOL* This, uint32_t EventLogFormat, EFI_PHYSICAL_ADDRESS* EventLogLocation,
   EFI_PHYSICAL_ADDRESS* EventLogLastEntry, BOOLEAN* EventLogTruncated);
  EFI_STATUS(*HashLogExtendEvent)
  (EFI_TCG2_PROTOCOL* This, uint64_t Flags, EFI_PHYSICAL_ADDRESS DataToHash, uint64_t DataToHashLen,
   EFI_TCG2_EVENT* EfiTcgEvent);
};
UEFI_CHECK_OFFSET(EFI_TCG2_PROTOCOL, HashLogExtendEvent, 8);
