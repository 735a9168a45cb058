#!/usr/bin/env bash
# Holds every C++ file of the tree to the root .clang-format, with the
# clang-format Debian 12 ships (version 14): another version formats some
# constructs differently, so a different one is refused rather than trusted.
#   scripts/check-format.sh         check, listing what drifts (CI)
#   scripts/check-format.sh --fix   reformat the drifting files in place
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
FORMAT="${CLANG_FORMAT:-clang-format}"
version=$("$FORMAT" --version)
case "$version" in
  *"version 14."*) ;;
  *) echo "check-format: needs clang-format 14 (Debian 12's), found: $version" >&2; exit 2 ;;
esac
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t files < <(find src tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
fi
if [ "${1:-}" = "--fix" ]; then
  "$FORMAT" -i "${files[@]}"
  exit 0
fi
if ! "$FORMAT" --dry-run -Werror "${files[@]}"; then
  echo "check-format: the files above drift from .clang-format; scripts/check-format.sh --fix mends them" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files as .clang-format wants them"
