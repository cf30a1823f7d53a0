#!/usr/bin/env bash
# Runs every suite (C++ under CTest, the web unit tests, the real-program tests)
# and ends with one line that adds them up: "N passed, M failed".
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

# C++: CTest. Its summary line reads "NN% tests passed, F tests failed out of T".
ctest_log="$results/ctest.log"
(cd "$build" && ctest --output-on-failure --parallel "$(nproc)" 2>&1) | tee "$ctest_log"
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
if [ -f web/eslint.config.js ]; then
  if (cd web && npx eslint --max-warnings 0 .); then add "web lint" 1 0; else add "web lint" 0 1; fi
fi

# Web unit tests: Vitest writes a JSON report that we count from.
if [ -f web/package.json ] && grep -q '"test"' web/package.json; then
  (cd web && CI=true npx vitest run --reporter=default --reporter=json \
      --outputFile.json="$results/vitest.json")
  if [ -f "$results/vitest.json" ]; then
    read -r p f < <(node -e 'const r=require(process.argv[1]);
      const failedSuites=r.testResults.filter(s=>s.status==="failed"&&s.assertionResults.length===0).length;
      console.log(r.numPassedTests, r.numFailedTests+failedSuites)' "$results/vitest.json")
    add "web" "$p" "$f"
  else
    add "web" 0 1
  fi
fi

# The local community server's own tests: node:test, counted from its TAP summary.
if compgen -G "tests/community-server/*.test.mjs" >/dev/null; then
  node --test --test-reporter=tap tests/community-server/ 2>&1 | tee "$results/server.tap"
  p=$(grep -E '^# pass [0-9]+' "$results/server.tap" | tail -n 1 | awk '{print $3}')
  f=$(grep -E '^# fail [0-9]+' "$results/server.tap" | tail -n 1 | awk '{print $3}')
  add "community server" "${p:-0}" "${f:-1}"
fi

# The local media server's tests, likewise.
if compgen -G "tests/media-server/*.test.mjs" >/dev/null; then
  node --test --test-reporter=tap tests/media-server/ 2>&1 | tee "$results/media-server.tap"
  p=$(grep -E '^# pass [0-9]+' "$results/media-server.tap" | tail -n 1 | awk '{print $3}')
  f=$(grep -E '^# fail [0-9]+' "$results/media-server.tap" | tail -n 1 | awk '{print $3}')
  add "media server" "${p:-0}" "${f:-1}"
fi

# Real program: node's test runner over the built program, counted from its TAP
# summary (each group and each of its checks is one test). A run cut short by
# its time limit still ends with a summary that counts each group that did not
# end as failed; should a run end with no summary at all, the results it gave
# are counted, and the missing end as one failure.
if [ -f tests/e2e/run.mjs ]; then
  # The harness's own checks (lanes, limits, the summary of a run cut short).
  if compgen -G "tests/e2e/lib/*.test.mjs" >/dev/null; then
    node --test --test-reporter=tap tests/e2e/lib/ 2>&1 | tee "$results/e2e-harness.tap"
    p=$(grep -E '^# pass [0-9]+' "$results/e2e-harness.tap" | tail -n 1 | awk '{print $3}')
    f=$(grep -E '^# fail [0-9]+' "$results/e2e-harness.tap" | tail -n 1 | awk '{print $3}')
    add "real-program harness" "${p:-0}" "${f:-1}"
  fi
  # Forced exit: the WebRTC peers of the voice groups leave timers behind them.
  BUILD_DIR="$build" node --test-force-exit --test-reporter=tap tests/e2e/run.mjs 2>&1 | tee "$results/e2e.tap"
  p=$(grep -E '^# pass [0-9]+' "$results/e2e.tap" | tail -n 1 | awk '{print $3}')
  f=$(grep -E '^# fail [0-9]+' "$results/e2e.tap" | tail -n 1 | awk '{print $3}')
  c=$(grep -E '^# cancelled [0-9]+' "$results/e2e.tap" | tail -n 1 | awk '{print $3}')
  if [ -z "$p" ]; then
    p=$(grep -cE '^ *ok [0-9]+ ' "$results/e2e.tap")
    f=$(( $(grep -cE '^ *not ok [0-9]+ ' "$results/e2e.tap") + 1 ))
  fi
  add "real program" "${p:-0}" "$(( ${f:-1} + ${c:-0} ))"
fi

echo "$total_pass passed, $total_fail failed"
[ "$total_fail" -eq 0 ]
