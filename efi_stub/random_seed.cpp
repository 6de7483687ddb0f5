#include "efi_stub/random_seed.h"

#include <cstring>

#include "efi_stub/console.h"
#include "efi_stub/firmware.h"
#include "runtime/address.h"
#include "uefi/rng.h"

namespace {

constexpr uint32_t stub_seed_rng_bytes = 32;
constexpr uint32_t stub_seed_inherit_max = 512;
constexpr CHAR16 variable_name[] = u"RandomSeed";

struct seed_sources {
  EFI_RNG_PROTOCOL* generator;  // Null when there is none.
  uint32_t variable_size;
  stub_random_seed_table* earlier;
  uint32_t inherited_size;
};

uint8_t* bytes_of(stub_random_seed_table* table) { return reinterpret_cast<uint8_t*>(table + 1); }

EFI_STATUS read_variable(UINTN* size, uint8_t* buffer) {
  return stub_runtime_services().GetVariable(variable_name, &stub_random_seed_table_guid, nullptr,
                                             size, buffer);
}

EFI_STATUS append_generated(EFI_RNG_PROTOCOL* generator, stub_random_seed_table* seed) {
  uint8_t* const place = bytes_of(seed) + seed->size;
  EFI_STATUS status =
      generator->GetRNG(generator, &EFI_RNG_ALGORITHM_RAW, stub_seed_rng_bytes, place);
  if (status == EFI_UNSUPPORTED) {
    status = generator->GetRNG(generator, nullptr, stub_seed_rng_bytes, place);
  }
  if (status == EFI_SUCCESS) seed->size += stub_seed_rng_bytes;
  return status;
}

EFI_STATUS append_variable(uint32_t room, stub_random_seed_table* seed) {
  uint8_t* const place = bytes_of(seed) + seed->size;
  UINTN size = room;
  EFI_STATUS status = read_variable(&size, place);
  if (status == EFI_SUCCESS) {
    status = stub_runtime_services().SetVariable(variable_name, &stub_random_seed_table_guid, 0, 0,
                                                 nullptr);
  }
  if (status == EFI_SUCCESS) {
    seed->size += size;
  } else {
    memset(place, 0, room);
  }
  return status;
}

EFI_STATUS fill_and_install(const seed_sources& sources, stub_random_seed_table* seed) {
  EFI_STATUS status = EFI_SUCCESS;
  seed->size = 0;
  if (sources.generator != nullptr) status = append_generated(sources.generator, seed);
  if (sources.variable_size != 0) status = append_variable(sources.variable_size, seed);
  if (seed->size == 0) return status != EFI_SUCCESS ? status : EFI_NOT_FOUND;

  if (sources.inherited_size != 0) {
    memcpy(bytes_of(seed) + seed->size, bytes_of(sources.earlier), sources.inherited_size);
    seed->size += sources.inherited_size;
  }
  return stub_config_table_install(stub_random_seed_table_guid, seed);
}

// Saturates, so that an absurd variable makes the allocation fail.
uint32_t allocation_size(const seed_sources& sources) {
  const uint64_t size = uint64_t{sources.variable_size} + sizeof(stub_random_seed_table) +
                        sources.inherited_size +
                        (sources.generator != nullptr ? stub_seed_rng_bytes : 0);
  return saturate32(size);
}

EFI_STATUS install_new_table(const seed_sources& sources) {
  const uint32_t size = allocation_size(sources);
  stub_random_seed_table* seed;
  EFI_STATUS status = stub_pool_alloc(EfiACPIReclaimMemory, size, &seed);
  if (status != EFI_SUCCESS) {
    stub_log_print(STUB_WARNING "Failed to allocate memory for RNG seed.\n");
    return status;
  }
  status = fill_and_install(sources, seed);
  if (status == EFI_SUCCESS) return status;

  memset(seed, 0, size);
  stub_pool_free(seed);
  stub_log_print(STUB_WARNING "Failed to obtain seed from EFI_RNG_PROTOCOL or EFI variable\n");
  return status;
}

}  // namespace

EFI_STATUS stub_random_seed_install() {
  seed_sources sources{};
  EFI_STATUS status = stub_locate_protocol(EFI_RNG_PROTOCOL_GUID, &sources.generator);
  if (status != EFI_SUCCESS) sources.generator = nullptr;
  read_variable(&sources.variable_size, nullptr);
  if (status != EFI_SUCCESS && sources.variable_size == 0) return status;

  sources.earlier =
      static_cast<stub_random_seed_table*>(stub_config_table_find(stub_random_seed_table_guid));
  if (sources.earlier != nullptr && sources.earlier->size <= stub_seed_inherit_max) {
    sources.inherited_size = sources.earlier->size;
  }

  status = install_new_table(sources);
  if (status != EFI_SUCCESS) {
    if (sources.earlier != nullptr) {
      stub_log_print(STUB_WARNING "Retaining bootloader-supplied seed only");
    }
  } else if (sources.inherited_size != 0) {
    memset(bytes_of(sources.earlier), 0, sources.inherited_size);
    stub_pool_free(sources.earlier);
  }
  return status;
}

EFI_STATUS stub_rng_get_bytes(uint32_t size, uint8_t* buffer) {
  EFI_RNG_PROTOCOL* generator;
  const EFI_STATUS status = stub_locate_protocol(EFI_RNG_PROTOCOL_GUID, &generator);
  return status != EFI_SUCCESS ? status : generator->GetRNG(generator, nullptr, size, buffer);
}
