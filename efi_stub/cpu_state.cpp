#include "efi_stub/cpu_state.h"

#include "efi_stub/console.h"
#include "efi_stub/firmware.h"
#include "runtime/arm.h"
#include "runtime/system_registers.h"

namespace {

stub_cpu_state_table* stub_cpu_state_ptr;

bool is_hyp_mode(uint32_t cpsr) { return (cpsr & PSR_MODE) == MODE_HYP; }

stub_cpu_state current_state() {
  const uint32_t cpsr = runtime_read_cpsr();
  return {cpsr, is_hyp_mode(cpsr) ? runtime_read_hsctlr() : runtime_read_sctlr()};
}

bool has_lpae() {
  const uint32_t vmsa_support = runtime_read_id_mmfr0() & ID_MMFR0_VMSA;
  return vmsa_support >= 5 && vmsa_support <= 7;
}

}  // namespace

EFI_STATUS stub_cpu_entry_state_check() {
  const stub_cpu_state state = current_state();
  stub_log_print(STUB_INFO "Entering in %s mode with MMU %sabled\n",
                 is_hyp_mode(state.cpsr) ? "HYP" : "SVC",
                 (state.control & SCTLR_MMU) != 0 ? "en" : "dis");

  EFI_STATUS status =
      stub_pool_alloc(EfiLoaderData, sizeof(stub_cpu_state_table), &stub_cpu_state_ptr);
  if (status != EFI_SUCCESS) {
    stub_log_print(STUB_ERROR "allocate_pool() failed\n");
    return status;
  }
  stub_cpu_state_ptr->at_entry = state;
  status = stub_config_table_install(stub_cpu_state_table_guid, stub_cpu_state_ptr);
  if (status != EFI_SUCCESS) {
    stub_log_print(STUB_ERROR "install_configuration_table() failed\n");
    stub_pool_free(stub_cpu_state_ptr);
    return status;
  }

  if (has_lpae()) return EFI_SUCCESS;
  stub_log_print(STUB_ERROR "This LPAE kernel is not supported by your CPU\n");
  stub_config_table_discard(stub_cpu_state_table_guid, stub_cpu_state_ptr);
  return EFI_UNSUPPORTED;
}

void stub_cpu_exit_state_record() { stub_cpu_state_ptr->after_exit = current_state(); }
