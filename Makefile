# The two commands of the README: `make run` and `make test`. `make bench` runs the benchmarks.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# Where `make install` puts the application: the user's own folders, no administrator rights.
PREFIX ?= $(HOME)/.local
LIBDIR = $(PREFIX)/lib/tobu

.PHONY: all deps configure build run install uninstall test run-tests bench format check-format check-threads \
        check-grammar check-callers \
        sanitize sanitize-configure sanitize-build run-sanitize run-fuzz tsan tsan-build run-tsan asserts asserts-build run-asserts clean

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

# The application, its diagram module and its companion side by side, the launcher entry, and the
# entry that starts Tobu in the background at login.
install: build
	install -d "$(LIBDIR)"
	install -m 755 $(BUILD_DIR)/Orlamere/Orlamere "$(LIBDIR)/Orlamere"
	install -m 755 $(BUILD_DIR)/Orlamere/tobu-plugin-runner "$(LIBDIR)/tobu-plugin-runner"
	install -m 644 $(BUILD_DIR)/Orlamere/tobu-diagrams.so "$(LIBDIR)/tobu-diagrams.so"
	install -m 644 $(BUILD_DIR)/Orlamere/tobu-reader.so "$(LIBDIR)/tobu-reader.so"
	install -m 755 $(BUILD_DIR)/companion/tobu "$(LIBDIR)/tobu"
	install -m 755 $(BUILD_DIR)/companion/tobu-sync-server "$(LIBDIR)/tobu-sync-server"
	install -m 755 $(BUILD_DIR)/companion/tobu-share "$(LIBDIR)/tobu-share"
	"$(LIBDIR)/Orlamere" --install-desktop-entry --autostart

uninstall:
	-"$(LIBDIR)/Orlamere" --remove-desktop-entry
	rm -f "$(LIBDIR)/Orlamere" "$(LIBDIR)/tobu-plugin-runner" "$(LIBDIR)/tobu-diagrams.so" "$(LIBDIR)/tobu-reader.so" "$(LIBDIR)/tobu" "$(LIBDIR)/tobu-sync-server" "$(LIBDIR)/tobu-share"
	-rmdir "$(LIBDIR)"

test: build run-tests

# The tests of the build as it is (CI times building and testing apart).
run-tests:
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# Each test program run whole, all its tests in one process, as CTest (which runs each test alone)
# doesn't: a test that leans on what an earlier one left behind fails here.
.PHONY: run-tests-whole
run-tests-whole:
	scripts/run-tests-whole $(BUILD_DIR) $(JOBS)

bench: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benches
	@for b in $(BUILD_DIR)/bench/bench_*; do \
	  [ -x "$$b" ] || continue; echo "== $$b"; QT_QPA_PLATFORM=offscreen "$$b" || exit 1; done

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

check-format: deps
	@scripts/check-format

# Every pool and thread is made through the one owner of background work.
check-threads:
	@scripts/check-threads

# Every list prefix and to-do box is read and written from the one Markdown grammar.
check-grammar:
	@scripts/check-grammar

# Every function of the product has a caller: what nothing calls is listed.
check-callers: deps
	@scripts/check-callers

# The tests under AddressSanitizer and UndefinedBehaviorSanitizer, in a build folder of their own:
# every area that reads what comes from outside (files, pages, calendars, the sync server, plug-ins,
# agents' views, the language model's answers, the notification server) with the layers below them,
# and the application, which takes drops, pastes, links and other instances' messages, with the
# companion's tests against it. The programs those tests start are built too, and the fuzz driver of
# the readers runs there (run-fuzz).
SANITIZE_DIR ?= build-sanitize
SANITIZE_AREAS ?= platform theme notes markdown search store agents formats todos reminders links plugins sync \
                  kitchen reader reminderimport Orlamere
SANITIZE_LABELS = $(SANITIZE_AREAS) companion
CHECK_PROGRAMS = tobu tobu-sync-server tobu-share
# -O1 is the sanitizers' usual level, and compiles far faster than the release build's -O3. Warnings
# as errors are the plain build's check: the sanitizers' instrumentation makes GCC's flow warnings
# (maybe-uninitialized and the like) misfire on correct code.
SANITIZE_FLAGS = -g1 -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
sanitize: sanitize-build run-sanitize

sanitize-configure: deps
	@[ -f $(SANITIZE_DIR)/build.ninja ] || cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DVELL_BUILD_BENCH=OFF -DVELL_WERROR=OFF -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" \
	  -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" \
	  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DVELL_TEST_TIMEOUT=900 $(CMAKE_FLAGS)

sanitize-build: sanitize-configure
	cmake --build $(SANITIZE_DIR) -j $(JOBS) --target $(addsuffix _tests,$(SANITIZE_AREAS)) $(CHECK_PROGRAMS) \
	  Orlamere tobu-sync-device vell-fuzz

# Two checks stay off, for reports inside libraries we don't build. strstr: libspeechd reads the
# speech service's list of voices with strstr from each line to the end of the list, and the check
# measures the rest of the list at every call, which turns that one pass into a quarter of an hour
# in the cooking tests. Sized deletes: QtWebEngine's Chromium frees its objects with sizes other
# than they were made with; our own code has GCC's warning for the one way it could (deleting
# through a base without a virtual destructor), an error in the plain build.
run-sanitize:
	cd $(SANITIZE_DIR) && QT_QPA_PLATFORM=offscreen \
	  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:intercept_strstr=0:new_delete_type_mismatch=0 \
	  UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) \
	  -L '^($(shell echo $(SANITIZE_LABELS) | tr ' ' '|'))$$'

# The fuzz driver in the sanitizer build, for FUZZ_SECONDS shared by its targets, from a seed taken
# from the commit: each commit tries other inputs, and a run of one commit is made again by its
# seed. `scripts/fuzz TARGET SECONDS` runs longer, from a fresh seed.
FUZZ_SECONDS ?= 60
FUZZ_SEED ?= $(shell printf '%d' 0x$$(git rev-parse HEAD 2>/dev/null | cut -c1-12 || echo 1))
run-fuzz:
	JOBS=$(JOBS) FUZZ_BUILD=$(SANITIZE_DIR) scripts/fuzz all $(FUZZ_SECONDS) --seed $(FUZZ_SEED)

# The tests of the areas whose work runs on threads under ThreadSanitizer, in a build folder of
# their own; any report fails its test. Qt's libraries are not built with it: QMutex is seen
# through the annotations of its inline code, what runs inside Qt's libraries is left out
# (ignore_noninstrumented_modules), our hand-offs through Qt are made known where they are made
# (WorkerSync), programs QProcess starts get a copy of the memory, not a share of it, so that the
# sanitizer's bookkeeping of the child stays in the child (Workers.cpp), and the few races inside
# Qt's own inline code are named in cmake/tsan.supp.
TSAN_DIR ?= build-tsan
# The areas that read outside input run here too: their readers run on worker threads, and plug-ins'
# script and the sync engine hand work between threads. strstr isn't checked, as under the address
# sanitizer (run-sanitize says why). The test of two computers in network namespaces runs in the
# sanitizer build only: its device program is built from most of the application, which only that
# build compiles.
TSAN_AREAS ?= platform store search agents todos formats reminders links plugins sync kitchen reader reminderimport
TSAN_FLAGS = -g1 -fsanitize=thread -fno-omit-frame-pointer
tsan: tsan-build run-tsan

tsan-build: deps
	@[ -f $(TSAN_DIR)/build.ninja ] || cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DVELL_BUILD_BENCH=OFF -DVELL_WERROR=OFF -DCMAKE_CXX_FLAGS="$(TSAN_FLAGS)" \
	  -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" \
	  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DVELL_TEST_TIMEOUT=900 $(CMAKE_FLAGS)
	cmake --build $(TSAN_DIR) -j $(JOBS) --target $(addsuffix _tests,$(TSAN_AREAS)) $(CHECK_PROGRAMS)

run-tsan:
	cd $(TSAN_DIR) && QT_QPA_PLATFORM=offscreen \
	  TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 ignore_noninstrumented_modules=1 intercept_strstr=0 suppressions=$(CURDIR)/cmake/tsan.supp" \
	  ctest --output-on-failure -j $(JOBS) -L '^($(shell echo $(TSAN_AREAS) | tr ' ' '|'))$$' -LE '^netns$$'

# The same areas' tests (and those of the layers below them) with the invariants the code states
# checked: Q_ASSERT on (a release build defines QT_NO_DEBUG, which leaves it out), and assert().
ASSERTS_DIR ?= build-asserts
ASSERTS_AREAS ?= platform notes markdown search store todos agents formats reminders links plugins sync kitchen reader \
                 reminderimport
asserts: asserts-build run-asserts

asserts-build: deps
	@[ -f $(ASSERTS_DIR)/build.ninja ] || cmake -S . -B $(ASSERTS_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DVELL_BUILD_BENCH=OFF -DVELL_WERROR=OFF -DCMAKE_CXX_FLAGS="-g1 -DQT_FORCE_ASSERTS" \
	  -DCMAKE_CXX_FLAGS_RELEASE="-O1" $(CMAKE_FLAGS)
	cmake --build $(ASSERTS_DIR) -j $(JOBS) --target $(addsuffix _tests,$(ASSERTS_AREAS)) $(CHECK_PROGRAMS)

run-asserts:
	cd $(ASSERTS_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) \
	  -L '^($(shell echo $(ASSERTS_AREAS) | tr ' ' '|'))$$' -LE '^netns$$'

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(TSAN_DIR) $(ASSERTS_DIR)
