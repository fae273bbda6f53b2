# The two commands of the README: `make run` and `make test`.
BUILD      ?= build
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
GENERATOR  := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
CMAKE_ARGS ?=

.PHONY: all build run test test-sanitize test-tsan portable clean

all: build

$(BUILD)/.configured: CMakeLists.txt tests/CMakeLists.txt
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)
	@touch $@

build: $(BUILD)/.configured
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/vantelo

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Address and undefined-behaviour sanitizers over the whole suite.
test-sanitize:
	$(MAKE) test BUILD=build-asan CMAKE_ARGS="-DVANTELO_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=RelWithDebInfo"

# Thread sanitizer over the whole suite.
test-tsan:
	$(MAKE) test BUILD=build-tsan CMAKE_ARGS="-DVANTELO_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo"

# A build for machines without the host's instruction set.
portable:
	$(MAKE) build BUILD=build-portable CMAKE_ARGS="-DVANTELO_ARCH=portable"

clean:
	rm -rf build build-asan build-tsan build-portable
