# make run  - build, then run the plug-in in the host runner against the
#             bundled BACnet device simulator on loopback (three rounds)
# make test - build and run every test: unit, link checks, integration,
#             the sanitizer builds and the fuzz corpora
# make bench, make fuzz - benchmarks; longer fuzzing
# Missing Debian packages and the simulator's npm packages are installed first.

MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc)
BUILD ?= build
SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)
DEB_PACKAGES := cmake make g++ clang libclang-rt-14-dev \
	libboost-dev libboost-thread-dev libboost-date-time-dev libboost-program-options-dev \
	libjsoncpp-dev libgtest-dev libgmock-dev libbenchmark-dev binutils
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo
FUZZ_SECONDS ?= 60

.PHONY: all deps build run test test-default test-asan test-tsan test-fuzz bench fuzz clean

all: build

deps:
	@missing=""; for p in $(DEB_PACKAGES); do \
		dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
		echo "installing:$$missing"; \
		$(SUDO) apt-get update && $(SUDO) apt-get install -y --no-install-recommends $$missing; \
	fi
	@command -v node >/dev/null || { echo "Node.js 20 and npm are needed for the simulator"; exit 1; }
	@[ -d sim/node_modules/@bacnet-js/client ] || (cd sim && npm ci --no-audit --no-fund)

$(BUILD)/default/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD)/default $(CMAKE_FLAGS) -DDUZORIZ_WERROR=ON

build: deps $(BUILD)/default/CMakeCache.txt
	cmake --build $(BUILD)/default -j $(JOBS)

run: build
	bash tools/run-example.sh $(BUILD)/default

test: test-default test-asan test-tsan test-fuzz

test-default: build
	cd $(BUILD)/default && ctest --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(BUILD)/asan $(CMAKE_FLAGS) -DDUZORIZ_SANITIZE=address,undefined
	cmake --build $(BUILD)/asan -j $(JOBS)
	cd $(BUILD)/asan && ctest --output-on-failure -j $(JOBS) -L 'unit|integration'

test-tsan: deps
	cmake -S . -B $(BUILD)/tsan $(CMAKE_FLAGS) -DDUZORIZ_SANITIZE=thread
	cmake --build $(BUILD)/tsan -j $(JOBS) --target duzoriz_concurrency duzoriz
	cd $(BUILD)/tsan && ctest --output-on-failure -j $(JOBS) -L concurrency

test-fuzz: deps
	cmake -S . -B $(BUILD)/fuzz $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=clang++ -DDUZORIZ_FUZZ=ON
	cmake --build $(BUILD)/fuzz -j $(JOBS)
	cd $(BUILD)/fuzz && ctest --output-on-failure -j $(JOBS) -L fuzz

fuzz: test-fuzz
	cd $(BUILD)/fuzz && for target in tests/fuzz/*_fuzz; do \
		name=$$(basename $$target _fuzz); \
		$$target -max_total_time=$(FUZZ_SECONDS) $(CURDIR)/tests/fuzz/corpus/$$name || exit 1; \
	done

bench: build
	cd $(BUILD)/default && for b in bench/*_bench; do $$b || exit 1; done
	bash bench/scale.sh $(BUILD)/default

clean:
	rm -rf $(BUILD)
