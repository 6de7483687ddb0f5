# Everything a user types. Each target first installs whatever it needs and is missing.
.DEFAULT_GOAL := help
.PHONY: help boot image test bench lint format clean

# File names reach the shell as they were typed, through the environment.
override KERNEL := $(value KERNEL)
override OUT := $(value OUT)
override KERNEL_BSS_SIZE := $(or $(value KERNEL_BSS_SIZE),0)
export KERNEL OUT KERNEL_BSS_SIZE
MAKEOVERRIDES :=
unexport CDPATH

help:
	@echo 'make boot    pack the test kernel and boot it in QEMU, on both roads'
	@echo 'make image KERNEL=<file> OUT=<file> [KERNEL_BSS_SIZE=<bytes>]'
	@echo '             pack a raw A32 kernel'
	@echo 'make test    build everything and run every test'
	@echo 'make bench   count the instructions that a boot takes'
	@echo 'make lint    check formatting and run clang-tidy'
	@echo 'make format  apply the formatting'
	@echo 'make clean   remove the build folder'

boot bench:
	@tools/setup boot
	@tools/build arm
	@tools/$@

image:
	@tools/setup image
	@tools/build arm
	@image/pack "$$KERNEL" "$$OUT" "$$KERNEL_BSS_SIZE" build/image.elf

test:
	@tools/setup test
	@tools/build arm host
	@ctest --test-dir build/host --parallel "$$(nproc)" --output-on-failure --no-tests=error

lint:
	@tools/setup test
	@tools/lint

format:
	@tools/setup test
	@tools/lint --format

clean:
	rm -rf build compile_commands.json
