# The README's commands. Each one installs what is missing first.
.PHONY: deps build run test bench format clean

JOBS ?= $(shell nproc)
DEMO_HOME := $(CURDIR)/build/demo-home
DEMO_PORT ?= 12800

deps:
	bash scripts/install-deps.sh

build: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	ln -sfn release/bin build/bin

run: build
	bash scripts/demo.sh build/bin "$(DEMO_HOME)" $(DEMO_PORT)

test: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	ln -sfn release/bin build/bin
	ctest --preset release
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	ctest --preset fuzz

bench: build
	bash bench/run.sh build/release/bin

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
