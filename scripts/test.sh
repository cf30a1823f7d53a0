#!/usr/bin/env bash
# Runs every suite (C++ under CTest, the web unit tests, the real-program tests)
# and ends with one line that adds them up: "N passed, M failed".
#
# Each suite runs as a process group of its own. SIGINT, SIGTERM or SIGHUP to
# this script (Ctrl-C reaches it with make's group; of one to `make` alone,
# make passes a SIGTERM on and scripts/lib/recipe.sh a SIGINT or SIGHUP, and
# `setpriv --pdeathsig` in the Makefile sends a SIGTERM should make die) is
# passed on to the running suite's whole group, once: a SIGTERM within 2 s of
# one passed on is a copy that make and recipe.sh pass on beside the group's
# own. The
# suite stops as it does on that signal (the real-program run reports what
# ran and what did not, and ends at once on a second one), no further suite
# starts, and the line adds up what ran, the stop counted as one failure.
# The exit status is then 128 + the signal's number.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BUILD_DIR:-build}
results="$root/$build/test-results"
rm -rf "$results" && mkdir -p "$results"

total_pass=0
total_fail=0
add() { # suite passed failed
  echo "== $1: $2 passed, $3 failed"
  total_pass=$((total_pass + $2))
  total_fail=$((total_fail + $3))
}

stop=''        # the signal that stopped the run
stopped_at=0   # when it came, in microseconds
suite=''       # the running suite's process group
now_us() { echo "${EPOCHREALTIME/[.,]/}"; }
on_signal() {
  local sig=$1 now
  now=$(now_us)
  # make passes on the SIGTERM that its group got: that is the same stop
  # as the one this script got with the group.
  if [ "$sig" = TERM ] && [ "$stop" = TERM ] && ((now - stopped_at < 2000000)); then return; fi
  if [ -z "$stop" ]; then
    stop=$sig
    echo "scripts/test.sh: stopped by SIG$sig; no further suite starts" >&2
  fi
  stopped_at=$now
  [ -n "$suite" ] && kill -s "$sig" -- "-$suite" 2>/dev/null
}
trap 'on_signal INT' INT
trap 'on_signal TERM' TERM
trap 'on_signal HUP' HUP
going() { [ -z "$stop" ]; }

# Runs "$@" (a command or a function of this script) as the running suite:
# a process group of its own, waited for until it has ended, whatever signal
# comes meanwhile. The shell around it outlives a signal passed on to the
# group and waits for what it runs.
run() {
  set -m
  { trap true INT TERM HUP; "$@"; } &
  suite=$!
  set +m
  # A signal that came before the group was known.
  [ -n "$stop" ] && kill -s "$stop" -- "-$suite" 2>/dev/null
  while kill -0 "$suite" 2>/dev/null; do wait "$suite"; done
  wait "$suite"
  local status=$?
  suite=''
  return "$status"
}
# tee to FILE that keeps copying while its suite is being stopped, so that
# what the suite prints on its way out is kept too.
keep() {
  trap '' INT TERM HUP
  exec tee "$1"
}
# A node:test suite, counted from its TAP summary: tap NAME LOG PATHS...
tap() {
  local name=$1 log=$2 p f
  shift 2
  run tap_suite "$log" "$@"
  p=$(grep -E '^# pass [0-9]+' "$log" | tail -n 1 | awk '{print $3}')
  f=$(grep -E '^# fail [0-9]+' "$log" | tail -n 1 | awk '{print $3}')
  add "$name" "${p:-0}" "${f:-1}"
}
tap_suite() {
  local log=$1
  shift
  node --test --test-reporter=tap "$@" 2>&1 | keep "$log"
}

# C++: CTest. Its summary line reads "NN% tests passed, F tests failed out of T".
ctest_log="$results/ctest.log"
ctest_suite() { (cd "$build" && ctest --output-on-failure --parallel "$(nproc)" 2>&1) | keep "$ctest_log"; }
run ctest_suite
line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$ctest_log" | tail -n 1)
if [ -n "$line" ]; then
  failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  all=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
  add "C++" $((all - failed)) "$failed"
elif grep -q 'No tests were found' "$ctest_log"; then
  add "C++" 0 0
else
  add "C++" 0 1
fi

# Web lint (types, hooks, the folders' import directions): one check.
lint_suite() { cd web && npx eslint --max-warnings 0 .; }
if going && [ -f web/eslint.config.js ]; then
  if run lint_suite; then add "web lint" 1 0; else add "web lint" 0 1; fi
fi

# The test scripts' own checks (the web step's counts, the signals passed on).
if going && compgen -G "scripts/lib/*.test.mjs" >/dev/null; then
  tap "test scripts" "$results/scripts.tap" scripts/lib/
fi

# Web unit tests: counted from what each test reported as it ended, also
# when a file's worker or the whole step had to be stopped
# (scripts/lib/web-tests.mjs).
if going && [ -f web/package.json ] && grep -q '"test"' web/package.json; then
  run node scripts/lib/web-tests.mjs "$results"
  if read -r p f <"$results/web-counts" 2>/dev/null; then add "web" "$p" "$f"; else add "web" 0 1; fi
fi

# The local community server's own tests: node:test, counted from its TAP summary.
if going && compgen -G "tests/community-server/*.test.mjs" >/dev/null; then
  tap "community server" "$results/server.tap" tests/community-server/
fi

# The local media server's tests, likewise.
if going && compgen -G "tests/media-server/*.test.mjs" >/dev/null; then
  tap "media server" "$results/media-server.tap" tests/media-server/
fi

# Real program: node's test runner over the built program, counted from its TAP
# summary (each group and each of its checks is one test). A run cut short by
# its time limit still ends with a summary that counts each group that did not
# end as failed; should a run end with no summary at all, the results it gave
# are counted, and the missing end as one failure.
# The harness's own checks (lanes, limits, the summary of a run cut short).
if going && [ -f tests/e2e/run.mjs ] && compgen -G "tests/e2e/lib/*.test.mjs" >/dev/null; then
  tap "real-program harness" "$results/e2e-harness.tap" tests/e2e/lib/
fi
# Forced exit: the WebRTC peers of the voice groups leave timers behind them.
e2e_suite() { BUILD_DIR="$build" node --test-force-exit --test-reporter=tap tests/e2e/run.mjs 2>&1 | keep "$results/e2e.tap"; }
if going && [ -f tests/e2e/run.mjs ]; then
  run e2e_suite
  p=$(grep -E '^# pass [0-9]+' "$results/e2e.tap" | tail -n 1 | awk '{print $3}')
  f=$(grep -E '^# fail [0-9]+' "$results/e2e.tap" | tail -n 1 | awk '{print $3}')
  c=$(grep -E '^# cancelled [0-9]+' "$results/e2e.tap" | tail -n 1 | awk '{print $3}')
  if [ -z "$p" ]; then
    p=$(grep -cE '^ *ok [0-9]+ ' "$results/e2e.tap")
    f=$(( $(grep -cE '^ *not ok [0-9]+ ' "$results/e2e.tap") + 1 ))
  fi
  add "real program" "${p:-0}" "$(( ${f:-1} + ${c:-0} ))"
fi

# A stopped run counts the stop as one failure: the suites after it did not run.
[ -n "$stop" ] && add "stopped by SIG$stop" 0 1
echo "$total_pass passed, $total_fail failed"
[ -n "$stop" ] && exit $((128 + $(kill -l "$stop")))
[ "$total_fail" -eq 0 ]
