# The user's door: `make run` starts KAVRO, `make test` runs every test.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
BUILD_TYPE ?= RelWithDebInfo
SANITIZE_DIR ?= build-sanitize
# The make that `cmake --build` runs in a folder configured with make names no folders (Ninja
# ignores this).
MAKEFLAGS += --no-print-directory

.PHONY: setup configure build run test benchmarks bench sanitize clean desktop-entry

setup:
	@scripts/setup

# Ninja in a new folder; a folder already configured is configured again only when it needs it.
configure: setup
	@scripts/configure $(BUILD_DIR) $(BUILD_TYPE)

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/kavro

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

benchmarks: build
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target kavro_benchmarks

bench: benchmarks
	@bench/compare.py --build $(BUILD_DIR)

# Every test again in a build with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer.
sanitize: setup
	@scripts/configure $(SANITIZE_DIR) $(BUILD_TYPE) -DKAVRO_SANITIZE=ON
	@cmake --build $(SANITIZE_DIR) -j $(JOBS)
	@cd $(SANITIZE_DIR) && ctest --output-on-failure -j $(JOBS)

# KAVRO in the desktop's menu: this build's program under its mark, for the current user.
desktop-entry: build
	@install -Dm644 $(BUILD_DIR)/kavro.desktop $(HOME)/.local/share/applications/kavro.desktop
	@install -Dm644 ui/brand/mark.svg $(HOME)/.local/share/icons/hicolor/scalable/apps/kavro.svg

clean:
	@rm -rf $(BUILD_DIR) $(SANITIZE_DIR)
