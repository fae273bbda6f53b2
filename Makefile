# The two commands of the README: `make run` and `make test`.
BUILD      ?= build
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
GENERATOR  := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
CMAKE_ARGS ?=
# A compiler named on the command line (make CXX=clang++) is handed to the first configure.
ifeq ($(origin CXX),command line)
CMAKE_ARGS += -DCMAKE_CXX_COMPILER=$(CXX)
endif
# `make EXE=<path>` builds the release engine alone and copies it to <path>, as the
# distributed testing frameworks expect.
EXE        ?=
# The runs whose profile drives `make pgo`.
PGO_BUILD  ?= build-pgo
PGO_RUNS   ?= "bench" "bench 16 1 5 default perft"

.PHONY: all build run test test-sanitize test-tsan portable pgo format format-check clean

all: build

$(BUILD)/.configured: CMakeLists.txt tests/CMakeLists.txt
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)
	@touch $@

ifeq ($(EXE),)
build: $(BUILD)/.configured
	cmake --build $(BUILD) -j $(JOBS)
else
build: $(BUILD)/.configured
	cmake --build $(BUILD) -j $(JOBS) --target vantelo
	cp -f $(BUILD)/vantelo $(EXE)
endif

run: build
	./$(BUILD)/vantelo

test: build
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

# Address and undefined-behaviour sanitizers over the whole suite.
test-sanitize:
	$(MAKE) test BUILD=build-asan CMAKE_ARGS="-DVANTELO_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=RelWithDebInfo"

# Thread sanitizer over the whole suite.
test-tsan:
	$(MAKE) test BUILD=build-tsan CMAKE_ARGS="-DVANTELO_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo"

# A build for machines without the host's instruction set.
portable:
	$(MAKE) build BUILD=build-portable CMAKE_ARGS="-DVANTELO_ARCH=portable"

# Profile-guided build: an instrumented engine runs PGO_RUNS, then the engine is rebuilt in
# the same directory with the profile. The result is $(PGO_BUILD)/vantelo (and EXE if given).
pgo:
	rm -rf $(PGO_BUILD)/pgo
	cmake -S . -B $(PGO_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DVANTELO_PGO=generate $(CMAKE_ARGS)
	cmake --build $(PGO_BUILD) -j $(JOBS) --target vantelo
	for run in $(PGO_RUNS); do $(abspath $(PGO_BUILD))/vantelo $$run > /dev/null 2>&1 || exit 1; done
	cmake -S . -B $(PGO_BUILD) -DVANTELO_PGO=use
	cmake --build $(PGO_BUILD) -j $(JOBS) --target vantelo
	$(if $(EXE),cp -f $(PGO_BUILD)/vantelo $(EXE))

# Lays out src/, tests/ and tools/ by .clang-format; format-check fails when a file differs.
format:
	tools/format.sh

format-check:
	tools/format.sh --check

clean:
	rm -rf build build-asan build-tsan build-portable build-pgo
