# Everything a user types. Each target first installs whatever it needs and is missing.
.DEFAULT_GOAL := help
.PHONY: help test lint format clean

help:
	@echo 'make test    build everything and run every test'
	@echo 'make lint    check formatting and run clang-tidy'
	@echo 'make format  apply the formatting'
	@echo 'make clean   remove the build folder'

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
