#!/usr/bin/env bash
# Proves the README's first command: runs scripts/run.sh under a virtual X
# server, waits for the window's caption to appear there, then sends SIGTERM
# and expects a clean end (status 0) within a few seconds.
#   scripts/check-window.sh            (xvfb-run starts the X server itself)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${TOBRIN_CHECK_WINDOW_INNER:-}" ]; then
  scripts/setup.sh
  export TOBRIN_CHECK_WINDOW_INNER=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

caption="tobrin utility v."
# A settings store of its own, so a developer's offline switch or service
# address never changes what this check sees.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_DATA_HOME="$home/data"
unset QT_QPA_PLATFORM

scripts/run.sh >"$home/run.log" 2>&1 &
pid=$!

# The first run on a fresh machine builds first; give it time, but not forever.
found=""
for _ in $(seq 1 1800); do
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "check-window: scripts/run.sh ended before the window came up:" >&2
    cat "$home/run.log" >&2
    wait "$pid" || true
    exit 1
  fi
  if xwininfo -root -tree 2>/dev/null | grep -qF "\"   $caption"; then
    found=yes
    break
  fi
  sleep 0.5
done
if [ -z "$found" ]; then
  echo "check-window: no window captioned \"$caption...\" after 15 minutes" >&2
  kill -KILL "$pid" 2>/dev/null || true
  exit 1
fi
echo "check-window: the window came up: $(xwininfo -root -tree | grep -F "$caption" | head -1 | sed 's/^ *//')"

kill -TERM "$pid"
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "check-window: the window did not end within 10 s of SIGTERM" >&2
  kill -KILL "$pid" 2>/dev/null || true
  exit 1
fi
status=0
wait "$pid" || status=$?
if [ "$status" -ne 0 ]; then
  echo "check-window: the window ended with status $status on SIGTERM" >&2
  cat "$home/run.log" >&2
  exit 1
fi
echo "check-window: clean end on SIGTERM"
