# make run   - set up, build and start atmap on the demo recording; installs
#              and builds only what the program needs (in build-run/, no
#              test or benchmark)
# make console - the same, in the terminal
# make test  - set up, build and run every test, also under ASan/UBSan,
#              and each fuzz target for a bounded time
# make fuzz  - run each fuzz target longer (FUZZ_SECONDS each)
# make bench - build and run the benchmarks
JOBS ?= $(shell nproc)
BUILD ?= build
RUN_BUILD ?= build-run
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
DEMO ?= demo
FUZZ_SECONDS ?= 600

.PHONY: all setup setup-run build build-run build-asan build-fuzz run console test bench fuzz clean

all: build

# The packages of the tests and tools too (a superset of setup-run's).
setup:
	@tools/setup.sh test

setup-run:
	@tools/setup.sh run

# The program and the demo's recording tool alone: no test, no benchmark
# (tests/CMakeLists.txt checks that this configuration compiles neither).
$(RUN_BUILD)/CMakeCache.txt: | setup-run
	cmake -S . -B $(RUN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DATMAP_BENCH=OFF

build-run: setup-run $(RUN_BUILD)/CMakeCache.txt
	cmake --build $(RUN_BUILD) -j $(JOBS) --target atmap synth

$(BUILD)/CMakeCache.txt: | setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DATMAP_WERROR=ON

$(ASAN_BUILD)/CMakeCache.txt: | setup
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DATMAP_SANITIZE=ON -DATMAP_WERROR=ON

# The fuzz targets: clang's libFuzzer, no desktop, no tests of their own build.
$(FUZZ_BUILD)/CMakeCache.txt: | setup
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DATMAP_FUZZ=ON \
	    -DATMAP_GUI=OFF -DBUILD_TESTING=OFF

# Warnings are errors here (and in CI), also in a folder configured before.
build: setup $(BUILD)/CMakeCache.txt
	cmake -S . -B $(BUILD) -DATMAP_WERROR=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

build-asan: setup $(ASAN_BUILD)/CMakeCache.txt
	cmake -S . -B $(ASAN_BUILD) -DATMAP_WERROR=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)

build-fuzz: setup $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

$(DEMO)/data/map/demo.dat: build-run
	mkdir -p $(DEMO)/data/map
	$(RUN_BUILD)/synth --out $@

run: build-run $(DEMO)/data/map/demo.dat
	tools/run-demo.sh $(RUN_BUILD)/atmap $(DEMO)

console: build-run $(DEMO)/data/map/demo.dat
	$(RUN_BUILD)/atmap --console --drive d=$(DEMO)

test: build build-asan build-fuzz
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)
	tools/fuzz.sh $(FUZZ_BUILD) 20 $(JOBS)

fuzz: build-fuzz
	tools/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) 3

bench: setup $(BUILD)/CMakeCache.txt
	cmake -S . -B $(BUILD) -DATMAP_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)
	$(BUILD)/bench/atmap_bench

clean:
	rm -rf $(BUILD) $(RUN_BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
