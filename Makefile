# make run   installs what is missing, builds the three programs (no tests),
#            starts the stand-in server with its demo installation and opens
#            the tool against it
# make test  installs what is missing, builds and runs every test headless
# make bench  builds the benchmarks (bench/; no other target builds them;
#            each is run by hand from $(BUILD)/bench, its header says how)
# make test-sanitize  the same, with everything built with AddressSanitizer
#            (leak checks included) and UndefinedBehaviorSanitizer, in its
#            own build directory
# make test-nogui  builds with the GUI off and the toolkit hidden from
#            CMake, and runs the tests that come without it: names/, link/,
#            vurn-sim and vurn-cal need no toolkit
# make fuzz  builds the fuzz targets with clang, without the toolkit, and
#            runs each FUZZ_SECONDS
# make install  builds and installs under PREFIX (default /usr/local), below
#            DESTDIR when given
# make package  builds vurn-calibration_VERSION_ARCH.deb here, for /usr,
#            with Debian's build flags, in its own build directory
# make windows  cross-builds the three programs for 64-bit Windows (the
#            toolkit built once from Debian's source into a cache, see
#            scripts/build-wx-msw.sh) and puts the installer
#            vurn-calibration-VERSION-win64-setup.exe and the zip here
# make test-windows  runs the Windows build's tests under Wine, the window
#            against the stand-in, vurn-cal's round trip and the installer
#
# WERROR=ON with any of them makes every warning of the project's own code
# an error (CI sets it; off by default, for compilers that warn of more).
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
# clang builds this about twice as fast as g++ (which works too).
SANITIZE_CXX ?= clang++
FUZZ_BUILD ?= build-fuzz
NOGUI_BUILD ?= build-nogui
PACKAGE_BUILD ?= build-package
WINDOWS_BUILD ?= build-windows
PREFIX ?= /usr/local
FUZZ_SECONDS ?= 60
WERROR ?= OFF
JOBS ?= $(shell nproc)
FUZZ_TARGETS = fuzz_framer fuzz_cal_table fuzz_object_names fuzz_backup_file

.PHONY: all deps configure build programs bench test test-nogui test-sanitize run fuzz install package windows test-windows clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DVURN_WERROR=$(WERROR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX)

build: configure
	cmake --build $(BUILD) -j$(JOBS)

# What `make run` starts, without the tests.
programs: configure
	cmake --build $(BUILD) -j$(JOBS) --target vurn-calibration vurn-sim vurn-cal

bench: configure
	cmake --build $(BUILD) -j$(JOBS) --target bench

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS) --timeout 300

# Finding the toolkit is made to fail: a file that includes it anyway
# cannot compile (its headers are not on the compiler's default path).
NO_TOOLKIT = -DVURN_BUILD_GUI=OFF -DCMAKE_DISABLE_FIND_PACKAGE_wxWidgets=ON

test-nogui: deps
	cmake -S . -B $(NOGUI_BUILD) -DVURN_WERROR=$(WERROR) --no-warn-unused-cli -DCMAKE_BUILD_TYPE=RelWithDebInfo $(NO_TOOLKIT)
	cmake --build $(NOGUI_BUILD) -j$(JOBS)
	cd $(NOGUI_BUILD) && ctest --output-on-failure -j$(JOBS) --timeout 300

# The sanitizers' options are test properties: `ctest` in $(SANITIZE_BUILD)
# alone runs the same way.
test-sanitize:
	@scripts/install-deps.sh sanitize
	cmake -S . -B $(SANITIZE_BUILD) -DVURN_WERROR=$(WERROR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=$(SANITIZE_CXX) -DVURN_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD) -j$(JOBS)
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j$(JOBS) --timeout 300

run: programs
	scripts/run-demo.sh $(abspath $(BUILD))

fuzz:
	@scripts/install-deps.sh fuzz
	cmake -S . -B $(FUZZ_BUILD) -DVURN_WERROR=$(WERROR) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	      --no-warn-unused-cli -DVURN_BUILD_FUZZERS=ON -DVURN_BUILD_TESTS=OFF $(NO_TOOLKIT)
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target $(FUZZ_TARGETS)
	scripts/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD)

# The build type None leaves the flags to dpkg-buildflags alone.
package:
	@scripts/install-deps.sh package
	cmake -S . -B $(PACKAGE_BUILD) -DVURN_WERROR=$(WERROR) -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr -DVURN_BUILD_TESTS=OFF \
	      -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	      -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)"
	cmake --build $(PACKAGE_BUILD) -j$(JOBS)
	cd $(PACKAGE_BUILD) && cpack -D CPACK_OUTPUT_FILE_PREFIX=$(CURDIR)

# The toolkit and GoogleTest for Windows come from the cache (built on first
# use); the programs link both and the C++ runtime statically.
windows:
	@scripts/install-deps.sh windows
	wx=$$(scripts/build-wx-msw.sh $(JOBS)) && gtest=$$(scripts/build-gtest-msw.sh $(JOBS)) && \
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	      -DVURN_WX_MSW=$$wx -DVURN_GTEST_MSW=$$gtest -DVURN_WERROR=$(WERROR) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(WINDOWS_BUILD) -j$(JOBS)
	cd $(WINDOWS_BUILD) && cpack -D CPACK_OUTPUT_FILE_PREFIX=$(CURDIR)

test-windows: windows
	scripts/test-windows.sh $(abspath $(WINDOWS_BUILD)) $(CURDIR)/vurn-calibration-*-win64-setup.exe

clean:
	rm -rf $(BUILD) $(NOGUI_BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) $(PACKAGE_BUILD) $(WINDOWS_BUILD)
