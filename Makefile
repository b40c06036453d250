# make run     - build the plug-in and the runner, then run the plug-in in the
#                host runner against the bundled BACnet device simulator on
#                loopback (three rounds); installs only what that needs
# make test    - build and run every test: unit, link checks, integration,
#                the sanitizer builds, the fuzz corpora, the armhf build's
#                tests under qemu-user, the package checks and the
#                simulator's tests under Debian's Node.js 18
# make cross [ARCH=armhf|arm64] - cross build (armhf when ARCH is not
#                given); unit tests, link checks and a runner round under
#                qemu-user
# make package [ARCH=amd64|armhf|arm64] - the Debian packages duzoriz,
#                duzoriz-host, libzozhost1, libzozhost-dev and duzoriz-dbg of
#                that architecture (native when not given), checked (lintian
#                too) and, as root on a native build, installed, run and
#                purged, in build/ARCH/packages (build/default/packages)
# make bench, make fuzz - benchmarks; longer fuzzing
# ARCH is a Debian architecture; aarch64 is another name for arm64. It is
# checked before anything is installed. Missing Debian packages (with the
# target architecture's for cross builds) and the simulator's npm packages
# are installed first.

MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc)
BUILD ?= build
SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)
NATIVE_ARCH := $(shell dpkg --print-architecture)
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr
# The sanitizer builds exist for their tests: line tables are all their
# reports need, and they compile faster than full debug information.
SANITIZER_FLAGS := -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DDUZORIZ_BUILD_BENCH=OFF
FUZZ_SECONDS ?= 60

# Debian packages: what make run needs (a compiler, CMake, go-md2man for the
# configure step, the plug-in's and the runner's headers and libraries), the
# tools every other build uses, the native build's, and a cross build's for
# Debian architecture $(1).
RUN_PACKAGES := cmake make g++ go-md2man libboost-dev libboost-program-options-dev libjsoncpp-dev
TOOL_PACKAGES := cmake make binutils dpkg-dev file strace go-md2man man-db
DEB_PACKAGES := g++ clang libclang-rt-14-dev \
	libboost-dev libboost-thread-dev libboost-date-time-dev libboost-program-options-dev \
	libjsoncpp-dev libgtest-dev libgmock-dev libbenchmark-dev
# What the tests need beyond the build: a browser and a font for the report
# page, a JSON schema validator for the site-file schema.
TEST_PACKAGES := chromium fonts-dejavu-core python3-jsonschema
cross_packages = g++-$(triplet_$(1)) binutils-$(triplet_$(1)) qemu-user \
	$(addsuffix :$(1),libc6 libstdc++6 libgcc-s1 libboost-dev libboost-program-options-dev \
		libjsoncpp-dev libgtest-dev)

# ARCH as Debian names it; the GNU triplet of a Debian architecture, ARCH's
# build tree and CMake arguments.
DEB_ARCH = $(if $(filter aarch64,$(ARCH)),arm64,$(ARCH))
triplet_armhf := arm-linux-gnueabihf
triplet_arm64 := aarch64-linux-gnu
is_native = $(filter $(NATIVE_ARCH),$(1))
arch_build = $(BUILD)/$(if $(call is_native,$(1)),default,$(1))
arch_flags = $(if $(call is_native,$(1)),,-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-$(1).cmake -DDUZORIZ_BUILD_BENCH=OFF)

# What deps installs: the tools, the native build's packages when a goal
# needs them (NATIVE_DEPS), the tests' own (TEST_DEPS), lintian for the
# package checks (PACKAGE_DEPS) and those of each architecture in CROSS_DEPS.
# Goals set these for themselves below, and make hands a goal's values on to
# its prerequisites, so deps, which runs once, installs all the goals need.
NATIVE_DEPS :=
TEST_DEPS :=
PACKAGE_DEPS :=
CROSS_DEPS :=
deps_foreign = $(filter-out $(NATIVE_ARCH),$(CROSS_DEPS))
deps_wanted = $(TOOL_PACKAGES) $(if $(NATIVE_DEPS),$(DEB_PACKAGES)) $(if $(TEST_DEPS),$(TEST_PACKAGES)) \
	$(if $(PACKAGE_DEPS),lintian) \
	$(sort $(foreach a,$(deps_foreign),$(call cross_packages,$(a))))

.PHONY: all arch deps run-deps build run test test-default test-asan test-tsan test-fuzz test-cross test-package \
	test-node18 cross package bench fuzz clean

all: build

# A package counts as installed only in the architecture asked for (the
# native one unless the name says :ARCH) or as Architecture: all; a bare
# `dpkg-query -W NAME` also matches another architecture's instance. apt-get
# and dpkg wait (bounded) while another package manager holds their lock.
LOCKED := $(SUDO) bash $(CURDIR)/cmake/debian/wait_for_lock.sh
# install_missing PACKAGES,ARCHITECTURES: installs those of PACKAGES that are
# missing, adding the foreign ARCHITECTURES first.
define install_missing
missing=""; for p in $(1); do \
	name=$${p%%:*}; arch=$${p#*:}; [ "$$arch" != "$$p" ] || arch=$(NATIVE_ARCH); \
	dpkg-query -W -f='$${Architecture} $${Status}\n' "$$name" 2>/dev/null \
		| grep -Eq "^($$arch|all) install ok installed$$" || missing="$$missing $$p"; \
done; \
if [ -n "$$missing" ]; then \
	for a in $(2); do \
		dpkg --print-foreign-architectures | grep -qx "$$a" || $(LOCKED) dpkg --add-architecture "$$a" || exit 1; \
	done; \
	echo "installing:$$missing"; \
	$(LOCKED) apt-get update && $(LOCKED) apt-get install -y --no-install-recommends $$missing; \
fi
endef

# The simulator's npm packages.
define simulator_deps
command -v node >/dev/null || { echo "Node.js 18 or later and npm are needed for the simulator"; exit 1; }; \
[ -d sim/node_modules/@bacnet-js/client ] || (cd sim && npm ci --no-audit --no-fund)
endef

deps: arch
	@$(call install_missing,$(deps_wanted),$(deps_foreign))
	@$(simulator_deps)

# make run's: only what running needs.
run-deps:
	@$(call install_missing,$(RUN_PACKAGES),)
	@$(simulator_deps)

# The architectures a goal takes (ARCHES), checked before deps changes
# anything.
ARCHES :=
arch:
	@[ -z "$(ARCHES)" ] || case " $(ARCHES) " in *" $(DEB_ARCH) "*) ;; \
		*) echo "ARCH=$(ARCH): expected one of $(ARCHES) (aarch64 is taken for arm64)"; exit 2 ;; esac

build test-default test-asan test-tsan test-fuzz bench fuzz test: NATIVE_DEPS = 1
test test-default test-asan test-tsan: TEST_DEPS = 1
test test-cross test-package: ARCH = armhf
cross: ARCH ?= armhf
test test-cross test-package cross: CROSS_DEPS = $(DEB_ARCH)
test test-cross test-package cross: ARCHES = armhf arm64
test test-package package: PACKAGE_DEPS = 1
package: ARCH ?= $(NATIVE_ARCH)
package: NATIVE_DEPS = $(call is_native,$(DEB_ARCH))
package: CROSS_DEPS = $(DEB_ARCH)
package: ARCHES = amd64 armhf arm64

# The default tree with everything; one make run configured builds its tests
# now (the objects it built are kept).
build: deps
	cmake -S . -B $(BUILD)/default $(CMAKE_FLAGS) -DDUZORIZ_WERROR=ON -DDUZORIZ_BUILD_TESTS=ON
	cmake --build $(BUILD)/default -j $(JOBS)

# The plug-in and the runner alone, in the default tree: configured without
# the tests when the tree is new, as it stands otherwise.
run: run-deps
	[ -f $(BUILD)/default/CMakeCache.txt ] || \
		cmake -S . -B $(BUILD)/default $(CMAKE_FLAGS) -DDUZORIZ_WERROR=ON -DDUZORIZ_BUILD_TESTS=OFF
	cmake --build $(BUILD)/default -j $(JOBS) --target duzoriz duzoriz-host
	bash tools/run-example.sh $(BUILD)/default

test: test-default test-asan test-tsan test-fuzz test-cross test-package test-node18

test-default: build
	cd $(BUILD)/default && ctest --output-on-failure -j $(JOBS) -LE package

test-asan: deps
	cmake -S . -B $(BUILD)/asan $(CMAKE_FLAGS) -DDUZORIZ_SANITIZE=address,undefined $(SANITIZER_FLAGS)
	cmake --build $(BUILD)/asan -j $(JOBS)
	cd $(BUILD)/asan && ctest --output-on-failure -j $(JOBS) -L 'unit|concurrency|integration'

test-tsan: deps
	cmake -S . -B $(BUILD)/tsan $(CMAKE_FLAGS) -DDUZORIZ_SANITIZE=thread $(SANITIZER_FLAGS)
	cmake --build $(BUILD)/tsan -j $(JOBS) --target duzoriz_concurrency bacnet_shared_port_tests duzoriz
	cd $(BUILD)/tsan && ctest --output-on-failure -j $(JOBS) -L concurrency

test-fuzz: deps
	cmake -S . -B $(BUILD)/fuzz $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=clang++ -DDUZORIZ_FUZZ=ON
	cmake --build $(BUILD)/fuzz -j $(JOBS)
	cd $(BUILD)/fuzz && ctest --output-on-failure -j $(JOBS) -L fuzz

# The simulator's own tests under Debian 12's Node.js 18, whatever node the
# machine has. Exit 77 of the script is a skip (no Node.js 18 in the
# archive): shown, not a failure.
test-node18: deps
	bash tests/system/sim_node18.sh $(BUILD)/node18; status=$$?; \
	if [ $$status -eq 77 ]; then echo "test-node18: SKIPPED"; else exit $$status; fi

# The armhf build and its tests under qemu-user, then the packages of the
# native and the armhf build (both trees are built by then).
test-cross: cross

# The cross tree's packages are checked here as the native ones are, but
# built twice over for the byte comparison only by make package ARCH=...:
# the same rules make both trees' packages, and CI's time is bounded.
test-package: test-default test-cross
	cd $(BUILD)/default && ctest --output-on-failure -L package
	cd $(BUILD)/$(DEB_ARCH) && ctest --output-on-failure -L package -E package_reproducible

cross: deps
	cmake -S . -B $(BUILD)/$(DEB_ARCH) $(CMAKE_FLAGS) $(call arch_flags,$(DEB_ARCH))
	cmake --build $(BUILD)/$(DEB_ARCH) -j $(JOBS)
	cd $(BUILD)/$(DEB_ARCH) && ctest --output-on-failure -j $(JOBS) -L 'unit|concurrency|link|integration'

package: deps
	cmake -S . -B $(call arch_build,$(DEB_ARCH)) $(CMAKE_FLAGS) $(call arch_flags,$(DEB_ARCH))
	cmake --build $(call arch_build,$(DEB_ARCH)) -j $(JOBS)
	cd $(call arch_build,$(DEB_ARCH)) && ctest --output-on-failure -L package
	@ls -l $(call arch_build,$(DEB_ARCH))/packages/*.deb

fuzz: test-fuzz
	cd $(BUILD)/fuzz && for target in tests/fuzz/*_fuzz; do \
		name=$$(basename $$target _fuzz); \
		$$target -max_total_time=$(FUZZ_SECONDS) $(CURDIR)/tests/fuzz/corpus/$$name || exit 1; \
	done

# The Google Benchmark figures, then the gate of ratios and counts against
# bench/baseline.json (exit 1 on a regression), then the runner's round as
# its controller sees it, the scale figures and the shared local port beside
# a socket per device, each against its stored limit.
bench: build
	cd $(BUILD)/default && for b in bench/*_bench; do $$b || exit 1; done
	$(BUILD)/default/bench/round_cost --baseline bench/baseline.json
	bash bench/syscalls.sh $(BUILD)/default
	$(BUILD)/default/bench/runner_span --baseline bench/baseline.json \
		$(BUILD)/default/tools/duzoriz-host $(BUILD)/default/src/duzoriz.so
	bash bench/scale.sh $(BUILD)/default
	bash bench/shared_port.sh $(BUILD)/default

clean:
	rm -rf $(BUILD)
