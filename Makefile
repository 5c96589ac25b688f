# The two commands of the README: `make run` and `make test`. `make bench` runs the benchmarks.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# Where `make install` puts the application: the user's own folders, no administrator rights.
PREFIX ?= $(HOME)/.local
LIBDIR = $(PREFIX)/lib/tobu

.PHONY: all deps configure build run install uninstall test bench format clean

all: build

deps:
	@scripts/install-deps

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The launcher entry points at this build, so Tobu shows among the applications and opens .md files.
run: build
	$(BUILD_DIR)/Orlamere/Orlamere --install-desktop-entry
	$(BUILD_DIR)/Orlamere/Orlamere

# The application and its companion side by side, the launcher entry, and the entry that starts
# Tobu in the background at login.
install: build
	install -d "$(LIBDIR)"
	install -m 755 $(BUILD_DIR)/Orlamere/Orlamere "$(LIBDIR)/Orlamere"
	install -m 755 $(BUILD_DIR)/companion/tobu "$(LIBDIR)/tobu"
	"$(LIBDIR)/Orlamere" --install-desktop-entry --autostart

uninstall:
	-"$(LIBDIR)/Orlamere" --remove-desktop-entry
	rm -f "$(LIBDIR)/Orlamere" "$(LIBDIR)/tobu"
	-rmdir "$(LIBDIR)"

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

bench: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benches
	@for b in $(BUILD_DIR)/bench/bench_*; do \
	  [ -x "$$b" ] || continue; echo "== $$b"; QT_QPA_PLATFORM=offscreen "$$b" || exit 1; done

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR)
