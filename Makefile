# The user's door: `make run` starts KAVRO, `make test` runs every test.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
BUILD_TYPE ?= RelWithDebInfo
SANITIZE_DIR ?= build-sanitize

.PHONY: setup configure build run test benchmarks bench sanitize clean desktop-entry

setup:
	@scripts/setup

configure: setup
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) -- --no-print-directory

run: build
	@$(BUILD_DIR)/kavro

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

benchmarks: build
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target kavro_benchmarks -- --no-print-directory

bench: benchmarks
	@bench/compare.py --build $(BUILD_DIR)

# Every test again in a build with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer.
sanitize: setup
	@cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DKAVRO_SANITIZE=ON >/dev/null
	@cmake --build $(SANITIZE_DIR) -j $(JOBS) -- --no-print-directory
	@cd $(SANITIZE_DIR) && ctest --output-on-failure -j $(JOBS)

# KAVRO in the desktop's menu: this build's program under its mark, for the current user.
desktop-entry: build
	@install -Dm644 $(BUILD_DIR)/kavro.desktop $(HOME)/.local/share/applications/kavro.desktop
	@install -Dm644 ui/brand/mark.svg $(HOME)/.local/share/icons/hicolor/scalable/apps/kavro.svg

clean:
	@rm -rf $(BUILD_DIR) $(SANITIZE_DIR)
