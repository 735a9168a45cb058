#!/usr/bin/env bash
# The manual pages and the shell completions against the program itself:
# both pages pass `mandoc -T lint` without a message and name its version,
# and every option that `tobrin-search --help` lists is in tobrin-search(1)
# and in the completions of bash, zsh and fish, which each shell reads
# without a syntax error; the programs the README runs from build/ exist and
# its list of fuzz targets is the fuzz script's. Given the window's program
# too, its --help and --version against tobrin(1), an argument it does not
# know refused, and its one line without a display; journal-serve's --help
# on standard output with status 0.
#   scripts/check-docs.sh PATH/TO/tobrin-search [PATH/TO/tobrin]   (ctest: "docs")
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:?usage: check-docs.sh PATH/TO/tobrin-search [PATH/TO/tobrin]}
window=${2:-}
fail=0
complain() {
  echo "check-docs: $*" >&2
  fail=1
}

for page in packaging/man/tobrin.1 packaging/man/tobrin-search.1; do
  if ! out=$(mandoc -T lint -W style "$page" 2>&1) || [ -n "$out" ]; then
    complain "$page is not clean for mandoc -T lint:"$'\n'"$out"
  fi
done

# The pages name the version the program reports ("tobrin-search 0.0.0.9").
version=$("$program" --version | sed -n 's/^tobrin-search //p')
for page in packaging/man/tobrin.1 packaging/man/tobrin-search.1; do
  grep -q "^\.TH .* \"tobrin $version\" " "$page" || complain "$page does not name version $version"
done

if [ -n "$window" ]; then
  [ "$("$window" --version)" = "tobrin $version" ] || complain "tobrin --version does not say tobrin $version"
  window_man=$(sed 's/\\-/-/g' packaging/man/tobrin.1)
  for option in $("$window" --help | sed -n 's/^  \(-[A-Za-z]\), \(--[a-z-]*\).*/\1 \2/p'); do
    grep -q -- "$option\\b" <<<"$window_man" || complain "tobrin(1) does not describe $option"
  done
  "$window" --help | grep -q '^  -h, --help' || complain "tobrin --help lists no options"
  status=0
  said=$(QT_QPA_PLATFORM=offscreen "$window" --bogus 2>&1 >/dev/null) || status=$?
  [ "$status" = 2 ] && grep -q "^tobrin: unknown option '--bogus'" <<<"$said" ||
    complain "tobrin --bogus ended with $status, saying: $said"
  # Without a display: one line saying so, and status 2 (not Qt's abort).
  status=0
  said=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$window" --bogus 2>&1 >/dev/null) ||
    status=$?
  [ "$status" = 2 ] && [ "$(wc -l <<<"$said")" = 1 ] && grep -q '^tobrin: no display' <<<"$said" ||
    complain "tobrin without a display ended with $status, saying: $said"
fi

completions=packaging/completions
bash -n "$completions/tobrin-search.bash" || complain "bash cannot read its completion"
zsh -n "$completions/_tobrin-search" || complain "zsh cannot read its completion"
fish -n "$completions/tobrin-search.fish" || complain "fish cannot read its completion"

# The options as the help lists them: "  -q, --quiet ...", "      --regex ...".
mapfile -t options < <("$program" --help | sed -n 's/^  \(-[A-Za-z], \|    \)\(--[a-z][a-z-]*\).*/\1\2/p' |
  tr -d ',' | tr ' ' '\n' | sed '/^$/d')
[ "${#options[@]}" -ge 4 ] || complain "found no options in tobrin-search --help"

# What each shell offers for "tobrin-search -".
bash_offers=$(bash -c 'source "$1"; COMP_WORDS=(tobrin-search -); COMP_CWORD=1
  _tobrin_search; printf "%s\n" "${COMPREPLY[@]}"' _ "$completions/tobrin-search.bash")
fish_offers=$(fish -c 'source $argv[1]; complete -C "tobrin-search -"; complete -C "tobrin-search --"' \
  "$completions/tobrin-search.fish" | cut -f1)
man_text=$(sed 's/\\-/-/g' packaging/man/tobrin-search.1)
for option in "${options[@]}"; do
  grep -qx -- "$option" <<<"$bash_offers" || complain "the bash completion does not offer $option"
  grep -qx -- "$option" <<<"$fish_offers" || complain "the fish completion does not offer $option"
  grep -q -- "$option\\b" "$completions/_tobrin-search" || complain "the zsh completion lacks $option"
  grep -q -- "$option\\b" <<<"$man_text" || complain "tobrin-search(1) does not describe $option"
done
# The programs the README runs from the build folder are where the build puts
# them (the build folder is two levels above this program: build/src/app/).
build_dir=$(cd "$(dirname "$program")/../.." && pwd)
while read -r path; do
  [ -e "$build_dir/$path" ] || complain "README.md names build/$path, which the build does not make"
done < <(grep -o 'build/\(src\|tests\)/[A-Za-z0-9_/-]*' README.md | sed 's|^build/||' | sort -u)
# journal-serve answers --help as the programs do.
if [ -x "$build_dir/tests/journal-serve" ]; then
  status=0
  said=$("$build_dir/tests/journal-serve" --help 2>/dev/null) || status=$?
  [ "$status" = 0 ] && grep -q '^Usage: journal-serve' <<<"$said" ||
    complain "journal-serve --help ended with $status, saying on standard output: $said"
fi
# The fuzz targets the README names are the ones scripts/fuzz.sh runs.
script_targets=$(sed -n 's/^TARGETS=(\(.*\))$/\1/p' scripts/fuzz.sh)
readme_targets=$(sed -n 's/.*scripts\/fuzz\.sh <\([a-z|]*\)|all>.*/\1/p' README.md | tr '|' ' ')
[ -n "$script_targets" ] && [ "$readme_targets" = "$script_targets" ] ||
  complain "README.md names the fuzz targets '$readme_targets', scripts/fuzz.sh runs '$script_targets'"
exit "$fail"
