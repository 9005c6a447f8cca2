# The README's two commands: `make run` and `make test`. Both install what is missing first.
# `make check` is the quick loop: the Linux build and its tests alone.
SHELL := /bin/bash
BUILD     ?= build
WINDOWS_BUILD ?= build-windows
JOBS      ?= $(shell nproc)
CMAKE_GEN := -G Ninja
CTEST     := ctest --output-on-failure --timeout 600 -j $(JOBS)
# ctest, then each skipped test with its reason; the exit status stays ctest's.
CTEST_REPORTED = $(CTEST) --test-output-size-passed 65536 --output-junit ctest-report.xml; \
                 status=$$?; $(CURDIR)/scripts/skipped-tests.sh ctest-report.xml; exit $$status

# The version of every artefact comes from the CMake project.
VERSION   := $(shell grep '^project' CMakeLists.txt | grep -o 'VERSION [0-9.]*' | cut -d' ' -f2)
DEB        = tarnel_$(VERSION)_$(shell dpkg --print-architecture).deb
# The one time in every delivery: the last commit's unless set (scripts/source-date-epoch.sh).
ifeq ($(origin SOURCE_DATE_EPOCH),undefined)
SOURCE_DATE_EPOCH := $(shell ./scripts/source-date-epoch.sh)
endif
export SOURCE_DATE_EPOCH
# For the winget and Scoop manifests: where the Windows deliveries will be published, and the
# program's page. The defaults are placeholders.
DOWNLOAD_URL ?= https://downloads.example.invalid/tarnel/$(VERSION)
HOMEPAGE     ?= https://tarnel.example.invalid
# Authenticode signing of the Windows deliveries: SIGN_PKCS12 names the key's PKCS#12 file, its
# password is read from the file SIGN_PASSWORD_FILE or the environment's SIGN_PASSWORD; a
# time-stamping server only when SIGN_TIMESTAMP_URL is given. No key, no signature.
SIGN_PKCS12        ?=
SIGN_PASSWORD_FILE ?=
SIGN_TIMESTAMP_URL ?=

.PHONY: all deps build run check test sanitize asan tsan bench fuzz stress screenshot clean \
        package package-check windows windows-package windows-test reproducible-check

all: build

deps:
	@./scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/app/qt/tarnel

# The Linux tests, no cross-build.
check: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen $(CTEST_REPORTED)

# The Linux tests, then the Windows build's under wine.
test: check windows-test

# The tests again under AddressSanitizer with UBSan, then under ThreadSanitizer.
sanitize: asan tsan

asan: deps
	cmake -S . -B build-asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DTARNEL_SANITIZE=address,undefined
	cmake --build build-asan -j $(JOBS)
	cd build-asan && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 $(CTEST_REPORTED)

tsan: deps
	cmake -S . -B build-tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DTARNEL_SANITIZE=thread
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && QT_QPA_PLATFORM=offscreen TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" $(CTEST_REPORTED)

# The receiver's stress suite at its full counts (`make test` runs it with bounded ones).
stress: build
	cd $(BUILD) && TARNEL_STRESS=full ctest --output-on-failure --verbose -L stress

# The Linux figures, then the Windows build's under wine (about a minute); the status is the
# Linux run's unless the Windows run failed.
bench: deps windows
	cmake -S . -B build-release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release
	cmake --build build-release -j $(JOBS) --target tarnel_bench
	status=0; build-release/bench/tarnel_bench || status=$$?; \
	  ./bench/win32/win_bench.sh $(WINDOWS_BUILD) || status=$$?; exit $$status

# The line cutter's fuzz target (clang, libFuzzer) for FUZZ_SECONDS over a copy of its seeds.
FUZZ_SECONDS ?= 300
fuzz: deps
	./scripts/fuzz-line-cutter.sh build-fuzz $(FUZZ_SECONDS)

# The main window as it looks after the greeting, drawn on a virtual X display (Xvfb, 96 dpi),
# and again at twice the pixel density.
screenshot: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target tarnel_screenshot
	mkdir -p docs
	QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" $(BUILD)/tests/app/qt/tarnel_screenshot docs/screenshot.png
	QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" $(BUILD)/tests/app/qt/tarnel_screenshot docs/screenshot@2x.png

# The Debian package, built with debhelper from a copy of the tree, as tarnel_<version>_<arch>.deb here,
# with its SHA256SUMS.
package:
	@./scripts/install-deps.sh package
	./scripts/build-package.sh $(VERSION) build-package $(JOBS)

# The package's checks: lintian, the desktop entry, the metainfo and the manual page, then an install
# on a clean root of the Debian release this machine runs (skipped, with the reason, where the package
# mirror cannot be reached).
package-check: package
	./scripts/check-package.sh $(DEB)
	./scripts/package-install-test.sh $(DEB)

# The Windows build, cross-compiled with MinGW-w64 (static, stripped), and its tests under wine.

$(WINDOWS_BUILD)/build.ninja: | deps
	cmake -S . -B $(WINDOWS_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake

# tarnel.exe carries SOURCE_DATE_EPOCH in its header: linked anew whenever that changes.
windows: deps $(WINDOWS_BUILD)/build.ninja
	@[ "$$(cat $(WINDOWS_BUILD)/source-date-epoch 2>/dev/null)" = "$(SOURCE_DATE_EPOCH)" ] || \
	  { rm -f $(WINDOWS_BUILD)/tarnel.exe; echo "$(SOURCE_DATE_EPOCH)" >$(WINDOWS_BUILD)/source-date-epoch; }
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# build-windows/tarnel-<version>-win64.zip and tarnel-<version>-setup.exe, their SHA256SUMS, and
# the winget and Scoop manifests in build-windows/manifests.
windows-package: windows
	DOWNLOAD_URL='$(DOWNLOAD_URL)' HOMEPAGE='$(HOMEPAGE)' SIGN_PKCS12='$(SIGN_PKCS12)' \
	  SIGN_PASSWORD_FILE='$(SIGN_PASSWORD_FILE)' SIGN_TIMESTAMP_URL='$(SIGN_TIMESTAMP_URL)' \
	  ./scripts/windows-package.sh $(WINDOWS_BUILD)

windows-test: windows-package
	./scripts/wine-ctest.sh $(WINDOWS_BUILD) --timeout 600 -j $(JOBS)

# tarnel.exe, the zip, the installer and the .deb built twice, in two clean copies of the tree at
# different paths, time zones, umasks and locales: the same SHA-256 each, or diffoscope's account.
reproducible-check:
	@./scripts/install-deps.sh package
	./scripts/reproducible-check.sh build-reproducible $(JOBS)

clean:
	rm -rf $(BUILD) build-asan build-tsan build-release build-fuzz build-package build-reproducible $(WINDOWS_BUILD)
