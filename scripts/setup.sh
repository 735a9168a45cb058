#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing tobrin need,
# and only those that are missing. Uses sudo when not run as root.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev            # Qt 6 Core, Network, Sql, Gui, Widgets, Test
  libqt6sql6-sqlite                 # Qt SQL's SQLite driver: Firefox cookie databases
  libxml2-dev                       # HTML parser of the page document
  libpcre2-dev                      # pattern engine of the pattern matcher
  libcpp-httplib-dev zlib1g-dev     # fixture journal server; the faults test makes gzip bodies
  libbenchmark-dev                  # benchmarks under bench/
  ripgrep                           # benchmarks only: bench/sidebyside.sh times rg over the cache
  clang libclang-rt-14-dev          # fuzzers and the sanitizer build
  clang-format                      # scripts/check-format.sh (Debian 12: version 14)
  xvfb xauth x11-utils              # a real window: screenshots, the window check in CI
  mandoc zsh fish                   # the docs test: manual pages linted, completions read
  lintian desktop-file-utils appstream dpkg-dev  # the package check: lintian, entry, metainfo
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "tobrin setup: installing ${missing[*]}"
  SUDO=()
  if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo); fi
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
