# make run   - set up, build and start atmap on the demo recording
# make test  - set up, build and run every test, also under ASan/UBSan
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
DEMO ?= demo

.PHONY: all setup build build-asan run console test bench clean

all: build

setup:
	@tools/setup.sh

$(BUILD)/CMakeCache.txt: | setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(ASAN_BUILD)/CMakeCache.txt: | setup
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DATMAP_SANITIZE=ON

build: setup $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

build-asan: setup $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)

$(DEMO)/data/map/demo.dat: build
	mkdir -p $(DEMO)/data/map
	$(BUILD)/synth --out $@

run: build $(DEMO)/data/map/demo.dat
	tools/run-demo.sh $(BUILD)/atmap $(DEMO)

console: build $(DEMO)/data/map/demo.dat
	$(BUILD)/atmap --console --drive d=$(DEMO)

test: build build-asan
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	$(BUILD)/bench/atmap_bench

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
