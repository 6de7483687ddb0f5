/*
 * Runs xz in a scratch folder, with the caller's options last so they override.
 */
#include "tests/support/xz_command.h"

Bytes xz_compress(const Bytes& data, const Command& options) {
  const Scratch scratch;
  write_file(scratch / "data", data);
  run(Command{"xz", "--check=crc32", "--threads=1", "--suffix=.xz"} + options + Command{"data"},
      scratch);
  return read_file(scratch / "data.xz");
}
