# make run     - build, then run the plug-in in the host runner against the
#                bundled BACnet device simulator on loopback (three rounds)
# make test    - build and run every test: unit, link checks, integration,
#                the sanitizer builds, the fuzz corpora, the armhf build's
#                tests under qemu-user and the package checks
# make cross [ARCH=armhf|aarch64] - cross build (armhf when ARCH is not
#                given); unit tests, link checks and a runner round under
#                qemu-user
# make package [ARCH=amd64|armhf|aarch64] - the Debian packages duzoriz,
#                duzoriz-host, libzozhost1, libzozhost-dev and duzoriz-dbg of
#                that architecture (native when not given), checked (lintian
#                too) and, as root on a native build, installed, run and
#                purged, in build/ARCH/packages (build/default/packages)
# make bench, make fuzz - benchmarks; longer fuzzing
# Missing Debian packages (with the target architecture's for cross builds)
# and the simulator's npm packages are installed first.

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

# Debian packages: the tools every build uses, the native build's, and a
# cross build's for Debian architecture $(1).
TOOL_PACKAGES := cmake make binutils dpkg-dev file strace go-md2man man-db
DEB_PACKAGES := g++ clang libclang-rt-14-dev \
	libboost-dev libboost-thread-dev libboost-date-time-dev libboost-program-options-dev \
	libjsoncpp-dev libgtest-dev libgmock-dev libbenchmark-dev
cross_packages = g++-$(triplet_$(1)) binutils-$(triplet_$(1)) qemu-user \
	$(addsuffix :$(1),libc6 libstdc++6 libgcc-s1 libboost-dev libboost-program-options-dev \
		libjsoncpp-dev libgtest-dev)

# ARCH as Debian names it, the GNU triplet of a Debian architecture, ARCH's
# build tree and CMake arguments.
deb_arch_aarch64 := arm64
triplet_armhf := arm-linux-gnueabihf
triplet_arm64 := aarch64-linux-gnu
deb_arch = $(or $(deb_arch_$(1)),$(1))
is_native = $(filter $(NATIVE_ARCH),$(call deb_arch,$(1)))
arch_build = $(BUILD)/$(if $(call is_native,$(1)),default,$(1))
arch_flags = $(if $(call is_native,$(1)),,-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-$(1).cmake -DDUZORIZ_BUILD_BENCH=OFF)
check_arch = case "$(1)" in $(2)) ;; *) echo "ARCH=$(1): expected one of $(2)" | tr '|' ' '; exit 2 ;; esac

# What deps installs: the tools, the native build's packages when a goal
# needs them (NATIVE_DEPS), lintian for the package checks (PACKAGE_DEPS) and
# those of each architecture in CROSS_DEPS.
# Goals set these for themselves below, and make hands a goal's values on to
# its prerequisites, so deps, which runs once, installs all the goals need.
NATIVE_DEPS :=
PACKAGE_DEPS :=
CROSS_DEPS :=
deps_foreign = $(filter-out $(NATIVE_ARCH),$(foreach a,$(CROSS_DEPS),$(call deb_arch,$(a))))
deps_wanted = $(TOOL_PACKAGES) $(if $(NATIVE_DEPS),$(DEB_PACKAGES)) $(if $(PACKAGE_DEPS),lintian) \
	$(sort $(foreach a,$(deps_foreign),$(call cross_packages,$(a))))

.PHONY: all deps build run test test-default test-asan test-tsan test-fuzz test-cross test-package \
	cross package bench fuzz clean

all: build

# A package counts as installed only in the architecture asked for (the
# native one unless the name says :ARCH) or as Architecture: all; a bare
# `dpkg-query -W NAME` also matches another architecture's instance. apt-get
# and dpkg wait (bounded) while another package manager holds their lock.
LOCKED := $(SUDO) bash $(CURDIR)/cmake/debian/wait_for_lock.sh
deps:
	@missing=""; for p in $(deps_wanted); do \
		name=$${p%%:*}; arch=$${p#*:}; [ "$$arch" != "$$p" ] || arch=$(NATIVE_ARCH); \
		dpkg-query -W -f='$${Architecture} $${Status}\n' "$$name" 2>/dev/null \
			| grep -Eq "^($$arch|all) install ok installed$$" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
		for a in $(deps_foreign); do \
			dpkg --print-foreign-architectures | grep -qx "$$a" || $(LOCKED) dpkg --add-architecture "$$a" || exit 1; \
		done; \
		echo "installing:$$missing"; \
		$(LOCKED) apt-get update && $(LOCKED) apt-get install -y --no-install-recommends $$missing; \
	fi
	@command -v node >/dev/null || { echo "Node.js 20 and npm are needed for the simulator"; exit 1; }
	@[ -d sim/node_modules/@bacnet-js/client ] || (cd sim && npm ci --no-audit --no-fund)

$(BUILD)/default/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD)/default $(CMAKE_FLAGS) -DDUZORIZ_WERROR=ON

build run test-default test-asan test-tsan test-fuzz bench fuzz test: NATIVE_DEPS = 1
test test-cross test-package: ARCH = armhf
cross: ARCH ?= armhf
test test-cross test-package cross: CROSS_DEPS = $(ARCH)
test test-package package: PACKAGE_DEPS = 1
package: ARCH ?= $(NATIVE_ARCH)
package: NATIVE_DEPS = $(call is_native,$(ARCH))
package: CROSS_DEPS = $(ARCH)

build: deps $(BUILD)/default/CMakeCache.txt
	cmake --build $(BUILD)/default -j $(JOBS)

run: build
	bash tools/run-example.sh $(BUILD)/default

test: test-default test-asan test-tsan test-fuzz test-cross test-package

test-default: build
	cd $(BUILD)/default && ctest --output-on-failure -j $(JOBS) -LE package

test-asan: deps
	cmake -S . -B $(BUILD)/asan $(CMAKE_FLAGS) -DDUZORIZ_SANITIZE=address,undefined $(SANITIZER_FLAGS)
	cmake --build $(BUILD)/asan -j $(JOBS)
	cd $(BUILD)/asan && ctest --output-on-failure -j $(JOBS) -L 'unit|integration'

test-tsan: deps
	cmake -S . -B $(BUILD)/tsan $(CMAKE_FLAGS) -DDUZORIZ_SANITIZE=thread $(SANITIZER_FLAGS)
	cmake --build $(BUILD)/tsan -j $(JOBS) --target duzoriz_concurrency duzoriz
	cd $(BUILD)/tsan && ctest --output-on-failure -j $(JOBS) -L concurrency

test-fuzz: deps
	cmake -S . -B $(BUILD)/fuzz $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=clang++ -DDUZORIZ_FUZZ=ON
	cmake --build $(BUILD)/fuzz -j $(JOBS)
	cd $(BUILD)/fuzz && ctest --output-on-failure -j $(JOBS) -L fuzz

# The armhf build and its tests under qemu-user, then the packages of the
# native and the armhf build (both trees are built by then).
test-cross: cross

test-package: test-default test-cross
	cd $(BUILD)/default && ctest --output-on-failure -L package
	cd $(BUILD)/$(ARCH) && ctest --output-on-failure -L package

cross: deps
	@$(call check_arch,$(ARCH),armhf|aarch64)
	cmake -S . -B $(BUILD)/$(ARCH) $(CMAKE_FLAGS) $(call arch_flags,$(ARCH))
	cmake --build $(BUILD)/$(ARCH) -j $(JOBS)
	cd $(BUILD)/$(ARCH) && ctest --output-on-failure -j $(JOBS) -L 'unit|concurrency|link|integration'

package: deps
	@$(call check_arch,$(ARCH),amd64|armhf|aarch64)
	cmake -S . -B $(call arch_build,$(ARCH)) $(CMAKE_FLAGS) $(call arch_flags,$(ARCH))
	cmake --build $(call arch_build,$(ARCH)) -j $(JOBS)
	cd $(call arch_build,$(ARCH)) && ctest --output-on-failure -L package
	@ls -l $(call arch_build,$(ARCH))/packages/*.deb

fuzz: test-fuzz
	cd $(BUILD)/fuzz && for target in tests/fuzz/*_fuzz; do \
		name=$$(basename $$target _fuzz); \
		$$target -max_total_time=$(FUZZ_SECONDS) $(CURDIR)/tests/fuzz/corpus/$$name || exit 1; \
	done

# The Google Benchmark figures, then the gate of ratios and counts against
# bench/baseline.json (exit 1 on a regression), then the runner's round as
# its controller sees it and the scale figures, each against its stored
# limit.
bench: build
	cd $(BUILD)/default && for b in bench/*_bench; do $$b || exit 1; done
	$(BUILD)/default/bench/round_cost --baseline bench/baseline.json
	bash bench/syscalls.sh $(BUILD)/default
	$(BUILD)/default/bench/runner_span --baseline bench/baseline.json \
		$(BUILD)/default/tools/duzoriz-host $(BUILD)/default/src/duzoriz.so
	bash bench/scale.sh $(BUILD)/default

clean:
	rm -rf $(BUILD)
