#!/usr/bin/env bash
# Builds the Debian package with CPack and holds it to Debian's rules:
# lintian with no error and no warning (overrides are justified in
# packaging/debian/lintian-overrides), the desktop entry through
# desktop-file-validate without even a hint, the AppStream metainfo through
# appstreamcli validate.
#   scripts/check-package.sh       (builds into build/, or $TOBRIN_BUILD_DIR)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
BUILD_DIR="${TOBRIN_BUILD_DIR:-build}"
fail=0

if ! out=$(desktop-file-validate packaging/tobrin.desktop 2>&1) || [ -n "$out" ]; then
  echo "check-package: desktop-file-validate packaging/tobrin.desktop:"$'\n'"$out" >&2
  fail=1
fi
# --no-net: no check may reach the internet.
if ! appstreamcli validate --no-net packaging/tobrin.metainfo.xml; then
  echo "check-package: appstreamcli rejects packaging/tobrin.metainfo.xml" >&2
  fail=1
fi

rm -f "$BUILD_DIR"/tobrin_*.deb
(cd "$BUILD_DIR" && cpack -G DEB >/dev/null)
deb=$(ls "$BUILD_DIR"/tobrin_*.deb)
echo "check-package: $deb"
dpkg-deb --contents "$deb" | awk '{print $6}'
# The changelog's latest entry is this very version.
version=$(dpkg-deb --field "$deb" Version)
if ! head -1 packaging/debian/changelog | grep -qF "tobrin ($version) "; then
  echo "check-package: packaging/debian/changelog has no entry for $version on top" >&2
  fail=1
fi
if ! lintian --fail-on error,warning "$deb"; then
  echo "check-package: lintian finds errors or warnings in $deb" >&2
  fail=1
fi
exit "$fail"
