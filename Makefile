# The two commands of the README: `make run` and `make test`.
SHELL := /bin/bash
BUILD ?= build
DEMO ?= demo
JOBS ?= $(shell nproc)

PACKAGES := build-essential cmake ninja-build pkg-config \
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-charts-dev libqt6opengl6-dev qt6-serialport-dev \
  libsqlite3-dev sqlite3 libsodium-dev libssl-dev libqt6sql6-psql libxlsxwriter-dev libzip-dev libfreexl-dev libxvidcore-dev \
  postgresql fonts-noto-cjk poppler-utils qt6-translations-l10n python3-openpyxl

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps build demo run test clean

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing: $$missing"; \
	  $(SUDO) apt-get update && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y --no-install-recommends $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) -j $(JOBS)

# A demo program folder made from the built one; later runs update its programs and keep its data.
demo: build
	@./tools/make-demo $(BUILD)/app $(DEMO)

run: demo
	./tools/run-demo $(DEMO)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
