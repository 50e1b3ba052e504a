# make run   installs what is missing, builds, starts the stand-in server with
#            its demo installation and opens the tool against it
# make test  installs what is missing, builds and runs every test headless
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build test run clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS) --timeout 300

run: build
	scripts/run-demo.sh $(abspath $(BUILD))

clean:
	rm -rf $(BUILD)
