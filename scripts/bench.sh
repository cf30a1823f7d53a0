#!/usr/bin/env bash
# Benchmarks: every figure is a ratio against a reference measured in the same run.
# The program's benchmarks need a display: without one, a virtual one is started.
#   scripts/bench.sh [NAME...]   only the benchmarks whose name contains one of the NAMEs
#                                (e.g. `scripts/bench.sh startup`); all of them without one
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}

xvfb_pid=
cleanup() { if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  . scripts/lib/display.sh
  start_virtual_display
  xvfb_pid=$virtual_display_pid
  echo "bench: no display; started a virtual one on $DISPLAY (Xvfb)"
fi
# Chromium refuses its sandbox as root; only then is it turned off.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

status=0
chosen() {
  [ $# -eq 1 ] && return 0
  local name=$1 want
  shift
  for want in "$@"; do
    case "$name" in *"$want"*) return 0 ;; esac
  done
  return 1
}

for b in "$build"/bench/*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  chosen "$(basename "$b")" "$@" || continue
  echo "== $(basename "$b")"
  "$b" || status=1
done
exit $status
