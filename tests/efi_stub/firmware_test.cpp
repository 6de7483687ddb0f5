// The packed file under real firmware. What the kernel was left is read from the board's RAM the
// way a kernel would find it: from r2 through /chosen to the system table.
#include <gmock/gmock.h>
#include <libfdt.h>

#include <algorithm>
#include <thread>

#include "tests/support/device_tree.h"
#include "tests/support/emulator.h"
#include "tests/support/guid.h"
#include "uefi/memory.h"

namespace {

using namespace std::string_literals;
using testing::HasSubstr;

const EFI_GUID cpu_state_table = guid_of("ef79e4aa-3c3d-4989-b902-07a943e550d2");
const EFI_GUID screen_table = guid_of("e03fc20a-85dc-406e-b90e-4ab502371d95");
const EFI_GUID event_log_table = guid_of("b7799cb0-eca2-4943-9667-1fae07b747fa");
const EFI_GUID final_events_table = guid_of("1e2ed096-30e2-4254-bd89-863bbef82325");
const EFI_GUID initrd_table = guid_of("5568e427-68fc-4f3d-ac74-ca555231cc68");
const EFI_GUID seed_table = guid_of("1ce1e5bc-7ceb-42f2-81e5-8aadf180f57b");
const EFI_GUID reservations_table = guid_of("888eb0c6-8ede-4ff5-a8f0-9aee5cb977c2");
const EFI_GUID memory_map_table = guid_of("800f683f-d08b-423a-a293-965c3c6fe2b4");

class Booted {
 public:
  Report report;
  Bytes tree;
  uint32_t table_list = 0;  // Its address, as the system table has it.

  explicit Booted(Emulator& board) : report(board.finish()), board_(board) {
    const uint32_t r2 = report.number("r2");
    tree = board.read(r2, fdt32_to_cpu(board.word(r2 + 4)));
    const uint32_t map_start = chosen("kelvo,uefi-mmap-start", 2);
    const Bytes descriptors = board.read(map_start, chosen("kelvo,uefi-mmap-size", 1));
    for (size_t at = 0; at < descriptors.size(); at += chosen("kelvo,uefi-mmap-desc-size", 1)) {
      map_.push_back(load<EFI_MEMORY_DESCRIPTOR>(descriptors, at));
    }

    const uint32_t system_table = chosen("kelvo,uefi-system-table", 2);
    table_list = board.word(system_table + 68);
    tables_ = board.read(physical(table_list), 20 * board.word(system_table + 64));

    EXPECT_EQ(report.number("r1"), UINT32_MAX);
    EXPECT_EQ(table_address(memory_map_table) + 24, map_start);
    EXPECT_EQ(table(reservations_table, 16), Bytes(16));
    EXPECT_TRUE(is_loader_data(r2, 0x200000));
    EXPECT_TRUE(is_loader_data(report.number("address") - 0x5000, 0x2000000));
  }

  // 0 for a table that is not there.
  [[nodiscard]] uint32_t table_address(const EFI_GUID& guid) const {
    for (size_t entry = 0; entry < tables_.size(); entry += 20) {
      if (load<EFI_GUID>(tables_, entry) == guid) return load(tables_, entry + 16);
    }
    return 0;
  }

  [[nodiscard]] Bytes table(const EFI_GUID& guid, uint32_t size, uint32_t offset = 0) const {
    return board_.read(table_address(guid) + offset, size);
  }

  [[nodiscard]] Bytes initrd() const {
    const Bytes record = table(initrd_table, 8);
    EXPECT_TRUE(is_loader_data(load(record, 0), load(record, 4)));
    return board_.read(load(record, 0), load(record, 4));
  }

  // The mode, and whether the MMU was on, at the stub's entry and after the exit.
  [[nodiscard]] std::string cpu_state() const {
    const Bytes state = table(cpu_state_table, 16);
    return hex(state[0] & 0x1F) + " " + hex(state[4] & 1) + " " + hex(state[8] & 0x1F) + " " +
           hex(state[12] & 1);
  }

 private:
  [[nodiscard]] uint32_t chosen(const char* name, int cells) const {
    return static_cast<uint32_t>(number_property(tree.data(), "/chosen", name, cells));
  }

  // Follows a pointer that the firmware has converted, which works only if it got the same map.
  [[nodiscard]] uint32_t physical(uint32_t address) const {
    for (const EFI_MEMORY_DESCRIPTOR& range : map_) {
      const uint64_t offset = address - range.VirtualStart;
      if ((range.Attribute & EFI_MEMORY_RUNTIME) != 0 &&
          offset < range.NumberOfPages * EFI_PAGE_SIZE) {
        return static_cast<uint32_t>(range.PhysicalStart + offset);
      }
    }
    throw std::runtime_error("no runtime region holds " + hex(address));
  }

  [[nodiscard]] bool is_loader_data(uint32_t address, uint32_t size) const {
    return std::any_of(map_.begin(), map_.end(), [&](const EFI_MEMORY_DESCRIPTOR& range) {
      return range.Type == EfiLoaderData && range.PhysicalStart <= address &&
             address + size <= range.PhysicalStart + range.NumberOfPages * EFI_PAGE_SIZE;
    });
  }

  Emulator& board_;
  std::vector<EFI_MEMORY_DESCRIPTOR> map_;
  Bytes tables_;
};

// Whether a stretch of log has a tagged event for PCR 9 with this tag and the SHA-256 of `data`.
bool is_logged(const Bytes& log, const Bytes& data, uint32_t id, const std::string& description) {
  const Scratch scratch;
  write_file(scratch / "data", data);
  const Bytes digest =
      Bytes{0x0B, 0} + bytes_of(run({"openssl", "dgst", "-sha256", "-binary", "data"}, scratch));
  const Bytes header = le32(9) + le32(6);
  const Bytes tag =
      le32(id) + le32(uint32_t(description.size() + 1)) + bytes_of(description + "\0"s);

  const auto end = std::search(log.begin(), log.end(), tag.begin(), tag.end());
  const auto start = std::find_end(log.begin(), end, header.begin(), header.end());
  return end != log.end() && end - start < 256 &&
         std::search(start, end, digest.begin(), digest.end()) != end;
}

// A bridge in slot 5, with a device behind it. The address is that of its command register.
const Command pci_devices = {"-device", "pci-bridge,id=bridge,chassis_nr=1,addr=5", "-device",
                             "virtio-rng-pci,bus=bridge,addr=1"};
const std::string peek_at_bridge = " peek=3f028004";
constexpr uint32_t bus_master = 4;

TEST(Edk2, HandsTheKernelEverythingThatTheBoardHas) {
  Emulator board(test_image(), virt_ram_base, virt_ram_size);
  const Bytes initrd = noise(100'001);
  write_file(board.folder() / "initrd", initrd);
  const std::string socket = board.folder() / "tpm";
  const Process tpm(
      {"swtpm", "socket", "--tpm2", "--tpmstate", "dir=" + board.folder().path().string(), "--ctrl",
       "type=unixio,path=" + socket},
      board.folder());
  for (int waited = 0; waited < 3000 && !std::filesystem::exists(socket); ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  const std::string line = "video=efifb:1024x768 efi=disable_early_pci_dma" + peek_at_bridge;
  start_edk2(
      board, line,
      pci_devices + Command{"-initrd", "initrd", "-device", "ramfb", "-chardev",
                            "socket,id=tpm,path=" + socket, "-tpmdev",
                            "emulator,id=tpm,chardev=tpm", "-device", "tpm-tis-device,tpmdev=tpm"});
  const Booted booted(board);
  SCOPED_TRACE(booted.report.transcript);
  const std::string bootargs = booted.report["bootargs"];
  EXPECT_THAT(bootargs, testing::StartsWith(line));
  EXPECT_TRUE(booted.initrd() == initrd);
  EXPECT_EQ(booted.cpu_state(), "13 1 13 1");
  EXPECT_EQ(booted.report.number("peek") & bus_master, 0U);
  EXPECT_EQ(booted.table_list >> 28, 2U);

  EXPECT_EQ(booted.table(screen_table, 9, 0x0F), (Bytes{0x70, 0, 0, 0, 4, 0, 3, 32, 0}));
  EXPECT_EQ(booted.table(seed_table, 4), le32(32));
  const Bytes seed = booted.table(seed_table, 32, 4);
  EXPECT_LT(std::count(seed.begin(), seed.end(), seed[0]), 16);

  // The options are measured before the log is copied. The initrd comes after, as a final event.
  const Bytes head = booted.table(event_log_table, 9);
  const Bytes log = booted.table(event_log_table, load(head, 0), 9);
  EXPECT_EQ(head[8], 2);
  EXPECT_EQ(slice(log, 32, 15), bytes_of("Spec ID Event03"));
  const Bytes options = utf16_bytes(std::u16string(bootargs.begin(), bootargs.end())) + Bytes(2);
  EXPECT_TRUE(is_logged(log, options, 0x8F3B22ED, "LOADED_IMAGE::LoadOptions"));
  EXPECT_EQ(slice(log, log.size() - 12, 12), bytes_of("LoadOptions\0"s));
  EXPECT_TRUE(is_logged(booted.table(final_events_table, 1024, 16 + load(head, 4)), initrd,
                        0x8F3B22EC, "Kelvo initrd"));
}

TEST(Edk2, LeavesBridgesAndRuntimeAddressesAloneWhenAsked) {
  Emulator board(test_image(), virt_ram_base, virt_ram_size);
  start_edk2(board, "quiet efi=novamap" + peek_at_bridge, pci_devices);
  const Booted booted(board);
  EXPECT_THAT(booted.report.transcript, testing::Not(HasSubstr("EFI stub")));
  EXPECT_EQ(booted.report.number("peek") & bus_master, bus_master);
  EXPECT_GE(booted.table_list, virt_ram_base);
  EXPECT_EQ(booted.table_address(screen_table), 0U);
  EXPECT_EQ(booted.table_address(initrd_table), 0U);
}

TEST(Edk2, GoesOnAfterAFailedBoot) {
  Emulator board(test_image(), virt_ram_base, virt_ram_size);
  Process& firmware = start_edk2(board, "dtb=missing");
  firmware.await("EFI stub: ERROR: Failed to open file: missing");
  firmware.await("EFI stub: ERROR: Failed to load device tree!");
  firmware.await("EFI stub: ERROR: Failed to update FDT and exit boot services");
  firmware.await("UEFI Interactive Shell");
  EXPECT_THAT(firmware.output(), testing::Not(HasSubstr("kernel: ")));
}

const std::string boot_as_application = "bootefi " + hex(u_boot_load_address) + " $fdtcontroladdr";

TEST(UBoot, LoadsFilesFromItsDiskInEitherMode) {
  const std::string line = "initrd=first initrd=/second dtb=board.dtb";
  for (const bool hyp_mode : {false, true}) {
    Emulator board(test_image(), virt_ram_base, virt_ram_size);
    start_u_boot(
        board, hyp_mode, {"setenv bootargs " + line, boot_as_application},
        {{"first", noise(5000)},
         {"second", noise(70'001, 2)},
         {"board.dtb", compile_tree(R"(model = "from the disk";)", "/memreserve/ 0x1000 1;")}});
    const Booted booted(board);
    SCOPED_TRACE(booted.report.transcript);
    EXPECT_EQ(booted.report["mode"], hyp_mode ? "HYP" : "SVC");
    EXPECT_EQ(booted.cpu_state(), hyp_mode ? "1a 1 1a 1" : "13 1 13 1");
    EXPECT_EQ(booted.report["bootargs"], line);
    EXPECT_TRUE(booted.initrd() == noise(5000) + noise(70'001, 2));
    EXPECT_EQ(text_property(booted.tree.data(), "/", "model"), "from the disk");
    EXPECT_EQ(fdt_num_mem_rsv(booted.tree.data()), 0);
  }
}

TEST(UBoot, ADirectoryIsNoInitrdAndTheBootGoesOn) {
  Emulator board(test_image(), virt_ram_base, virt_ram_size);
  create_directories(board.folder() / "disk/folder");
  start_u_boot(board, false, {"setenv bootargs initrd=folder", boot_as_application});
  const Booted booted(board);
  EXPECT_THAT(booted.report.transcript, HasSubstr("EFI stub: ERROR: Failed to read file"));
  EXPECT_EQ(booted.table_address(initrd_table), 0U);
}

TEST(UBoot, GetsTheStatusOfAFailedBootAndCanBootAgain) {
  Emulator board(test_image(), virt_ram_base, virt_ram_size);
  Process& firmware =
      start_u_boot(board, false, {"setenv bootargs dtb=missing", boot_as_application});
  firmware.await("EFI stub: ERROR: Failed to load device tree!");
  firmware.await("Application failed, r = 1\r");
  firmware.await("=> ");
  firmware.type("setenv bootargs again; " + boot_as_application + "\n");
  EXPECT_EQ(Booted(board).report["bootargs"], "again");
}

TEST(Signing, ASignedFileVerifiesAndBootsOnBothRoads) {
  const Scratch scratch;
  ImageFile image = test_image();
  write_file(scratch / "image", image.file);
  run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=test", "-keyout",
       "key", "-out", "certificate"},
      scratch);
  run({"sbsign", "--key", "key", "--cert", "certificate", "--output", "signed", "image"}, scratch);
  EXPECT_EQ(run({"sbverify", "--cert", "certificate", "signed"}, scratch),
            "Signature verification OK\n");
  image.file = read_file(scratch / "signed");

  Emulator raw(image, virt_ram_base, virt_ram_size);
  raw.start(virt_board(false) + Command{"-kernel", "image", "-append", "raw"});
  EXPECT_EQ(raw.finish()["bootargs"], "raw");
  Emulator uefi(image, virt_ram_base, virt_ram_size);
  start_edk2(uefi, "application");
  EXPECT_EQ(Booted(uefi).report["bootargs"], "application");
}

}  // namespace
