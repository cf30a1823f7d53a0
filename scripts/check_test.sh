#!/usr/bin/env bash
# What `make check` runs for a change (scripts/check.sh with CHECK_PLAN=1),
# over a small repository: one case a row, the change and the plan expected.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(mktemp -d)
trap 'rm -rf "$repo"' EXIT
cd "$repo"
git init -q .
git config user.email check@test
git config user.name check
mkdir -p scripts web/frame/sub web/assets platform tests/community-server
cp "$here/check.sh" scripts/
printf '{}\n' > web/package.json
printf "import { x } from './assets/x.ts';\nexport default x;\n" > web/vite.config.ts
for f in web/assets/x.ts web/frame/a.ts web/frame/a.test.ts web/frame/a.css web/frame/sub/b.css platform/host.h \
  tests/community-server/server.mjs README.md web/README.md; do
  printf 'one\n' > "$f"
done
git add -A && git commit -qm fixture

failures=0
# change | expected plan ("|" between lines)
while IFS='|' read -r change expected; do
  git reset -q --hard && git clean -qfd
  unset SINCE
  eval "$change"
  got=$(CHECK_PLAN=1 scripts/check.sh | paste -sd '|')
  if [ "$got" != "$expected" ]; then
    echo "FAIL: $change"
    echo "  expected: $expected"
    echo "  got:      $got"
    failures=$((failures + 1))
  fi
done <<'CASES'
true|
echo two >> web/frame/a.ts|web lint: frame/a.ts|web tests related to: frame/a.ts
echo two >> web/frame/sub/b.css|web tests related to: frame/a.test.ts
echo new > web/frame/new.ts|web lint: frame/new.ts|web tests related to: frame/new.ts
echo two >> web/assets/x.ts|web: all
echo two >> web/package.json|web: all
git rm -q web/frame/a.ts|web: all
echo two >> platform/host.h|native: build, CTest
echo two >> platform/host.h; echo two >> web/frame/a.ts|native: build, CTest|web lint: frame/a.ts|web tests related to: frame/a.ts
echo two >> README.md; echo two >> web/README.md|
echo two >> tests/community-server/server.mjs|server: tests/community-server
echo new > other.txt|native: build, CTest|web: all
echo two >> platform/host.h; git commit -qam step; SINCE=HEAD~1; export SINCE|native: build, CTest
CASES
[ "$failures" -eq 0 ] && echo "all plans as expected"
exit "$failures"
