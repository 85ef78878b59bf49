# make run  : install packages, build, write the default data, start the program
# make test : install packages, build, run every test (release, then under the sanitizers)
BUILD    ?= build
ASAN     ?= build-asan
JOBS     ?= $(shell nproc)
PACKAGES := build-essential cmake ninja-build ccache pkg-config git lld \
            libsdl2-dev libepoxy-dev libfreetype-dev libfontconfig-dev libjpeg62-turbo-dev \
            libogg-dev libvorbis-dev libsleef-dev libgtest-dev libcurl4-openssl-dev libsodium-dev \
            libgl1-mesa-dri libegl-mesa0 libegl1 \
            fonts-dejavu-core fonts-dejavu-extra fonts-wqy-microhei
# Only the fuzzers are built with clang.
FUZZ_PACKAGES := clang libclang-rt-14-dev

.PHONY: all deps fuzz-deps configure asan-configure build data run test test-asan fuzz soak clean

all: build

# Installs only what is missing, so repeated runs cost one dpkg query.
define install
	@missing=$$(for p in $(1); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  if [ "$$(id -u)" != 0 ]; then echo "run as root to install packages"; exit 1; fi; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing >/dev/null; \
	fi
endef

deps:
	$(call install,$(PACKAGES))

fuzz-deps: deps
	$(call install,$(FUZZ_PACKAGES))

configure: deps
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The default data set is rewritten only when the generator changed.
data: build
	$(BUILD)/kvz-mkdata --out $(BUILD)

run: data
	cd $(BUILD) && ./kvz $(ARGS)

# Every test in the release build (assertions on), then again under ASan and UBSan. The sanitizer
# build runs each fuzz harness over its seeds once in one plain program (fuzz/seed_runner.cpp), a test a
# harness. ctest runs a few tests of one suite to a process (cmake/kvz.cmake, kvz_test_groups): a ctest
# test named `Suite.*` is such a group, and its output names the GoogleTest test that failed.
# The multi-process tests race real programs against the clock on a machine of two cores: a test that
# fails is run once more, and a real failure fails both times.
# ctest is given two slots a core: a test that computes holds two; a race of real programs on the clock,
# which mostly waits, holds one (tests/CMakeLists.txt), so those run beside the others.
# The sanitizer build runs at the lowest priority beside the release build and its tests: it takes the
# CPU they leave, mostly while the races wait on the clock, and they hardly feel it. Its log goes to
# $(ASAN)/build.log; the sanitizer half then finds it built. It stays in make's session: the kernel
# shares the CPU evenly between sessions whatever their priority. Ninja ends its compilers when killed.
CTEST_SLOTS := $$(( 2 * $(JOBS) ))
test: configure asan-configure
	@nice -n 19 ninja -C $(ASAN) -j $(JOBS) > $(ASAN)/build.log 2>&1 & asan=$$!; \
	echo "sanitizer build under way beside the release half: $(ASAN)/build.log"; \
	cmake --build $(BUILD) -j $(JOBS) || { kill $$asan 2>/dev/null; wait $$asan; exit 1; }; \
	(cd $(BUILD) && ctest --output-on-failure -j $(CTEST_SLOTS) --timeout 600 --repeat until-pass:2); rc=$$?; \
	wait $$asan; built=$$?; tail -n 2 $(ASAN)/build.log; \
	[ $$built = 0 ] || { echo "the sanitizer build failed:"; grep -m 20 -B 2 -A 8 'FAILED\|error' $(ASAN)/build.log; exit 1; }; \
	exit $$rc
	$(MAKE) --no-print-directory test-asan

LSAN_OFF := SharedTexturesTest.BackgroundPicture|WorldDrawTest\.
# Run in the release half only: their time is the protocol's own waits (the master's 80 s keep-alive and
# 30 to 90 s back-off) and a whole online race of real programs, whose code the sanitizer half runs in
# the master-link, online-sync and replay tests. The late-join test needs a sanitized guest to catch up
# with a race under way: on two cores it falls too far behind and the host drops it, as it should a guest
# that slow.
RELEASE_ONLY := Soak\.|SessionRequests\.TheRegisteredHostStaysListed|OnlineSync\.AGuestAdmittedWhileTheRaceRuns
# The sanitizer build's tests read the data sets the release build's generator writes: the same bytes,
# without its knowledge laps running for minutes under the sanitizers (one test there compares the
# sanitized generator's own output with them). That generator is brought up to date first.
asan-configure: deps
	@grep -qsx 'KVZ_TEST_DATA_FROM:PATH=$(CURDIR)/$(BUILD)' $(ASAN)/CMakeCache.txt || \
	  cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVZ_SANITIZE=ON -DKVZ_TEST_DATA_FROM=$(CURDIR)/$(BUILD)

test-asan: asan-configure
	@[ ! -f $(BUILD)/build.ninja ] || cmake --build $(BUILD) -j $(JOBS) --target kvz-mkdata
	cmake --build $(ASAN) -j $(JOBS)
	# llvmpipe draws on the calling thread here: LeakSanitizer's exit pass trips over the thread-local
	# blocks of its rasterizer threads ("Tracer caught signal 11"). When its tracer still dies on a loaded
	# machine the test is run again; a real failure fails every time.
	# Mesa's shader disk cache stays on: the release half has filled it, and without it every drawing test
	# and every program a race starts compiles its shaders again (a third of their CPU here).
	# The background-picture and world-picture tests trip it every time on some machines: they run with
	# leak checks off (the race view tests draw the same world with them on).
	# A test whose only failure is that tracer's death after it passed is run again with leak checks off
	# (tools/asan_tracer_retry.sh); the other sanitizer checks stay on.
	cd $(ASAN) && export LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan.supp LP_NUM_THREADS=0 && \
	  { ctest --output-on-failure -j $(CTEST_SLOTS) --timeout 900 --repeat until-pass:3 -E '$(LSAN_OFF)|$(RELEASE_ONLY)' || \
	    $(CURDIR)/tools/asan_tracer_retry.sh; }
	cd $(ASAN) && LSAN_OPTIONS=detect_leaks=0 ctest --output-on-failure --timeout 900 -R '$(LSAN_OFF)'

# The online soak: a host with SOAK_AI AI drivers (at most 3) and SOAK_GUESTS guests of the real program
# race SOAK_LAPS laps on loopback, headless; results, sync checks and the first guest's replay must agree
# on every computer. SOAK_SECONDS bounds the whole run; the summary goes to the terminal.
SOAK_GUESTS  ?= 4
SOAK_LAPS    ?= 2
SOAK_AI      ?= 3
SOAK_SECONDS ?= 900
soak: build
	cd $(BUILD) && SOAK_GUESTS=$(SOAK_GUESTS) SOAK_LAPS=$(SOAK_LAPS) SOAK_AI=$(SOAK_AI) SOAK_SECONDS=$(SOAK_SECONDS) \
	  SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy KVZ_BUILD_DIR=$(CURDIR)/$(BUILD) \
	  setsid timeout -k 10 $$(( $(SOAK_SECONDS) + 120 )) tests/test_soak --gtest_color=no

# Seeds: fuzz/seeds/<target>/ plus build-fuzz/seeds/<target>/, written from a generated data set by
# the program's own writers. Scratch files stay under build-fuzz/.
FUZZ_ENV := LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan.supp SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=disk \
            KVZ_FUZZ_DATA=$(CURDIR)/build-fuzz/gen
fuzz: fuzz-deps
	@[ -f build-fuzz/build.ninja ] || CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVZ_FUZZ=ON -DKVZ_WERROR=OFF
	cmake --build build-fuzz -j $(JOBS) --target fuzzers
	$(FUZZ_ENV) build-fuzz/kvz-mkdata --small --out build-fuzz/gen > /dev/null
	rm -rf build-fuzz/seeds && $(FUZZ_ENV) build-fuzz/kvz-fuzzseeds --data build-fuzz/gen --out build-fuzz/seeds
	@for f in build-fuzz/fuzz/*; do [ -f "$$f" ] && [ -x "$$f" ] || continue; name=$$(basename $$f); echo "== $$f"; \
	  out=$(CURDIR)/build-fuzz; mkdir -p $$out/corpus/$$name; seeds=; \
	  for d in $(CURDIR)/fuzz/seeds/$$name $$out/seeds/$$name; do [ -d $$d ] && seeds="$$seeds $$d"; done; \
	  $(FUZZ_ENV) $$f -max_total_time=$${FUZZ_SECONDS:-60} -rss_limit_mb=2048 \
	    -artifact_prefix=$$out/$$name- $$out/corpus/$$name $$seeds || exit 1; done

clean:
	rm -rf $(BUILD) $(ASAN) build-fuzz
