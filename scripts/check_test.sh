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
mkdir -p scripts/lib web/frame/sub web/assets web/shared platform tests/community-server
cp "$here/check.sh" scripts/
cp "$here/lib/web-related.mjs" scripts/lib/
printf '{}\n' > web/package.json
printf "import { x } from './assets/x.ts';\nexport default x;\n" > web/vite.config.ts
for f in scripts/check_test.sh scripts/setup.sh web/assets/x.ts web/frame/a.ts web/frame/a.test.ts web/frame/a.css web/frame/sub/b.css platform/host.h \
  tests/community-server/server.mjs README.md web/README.md; do
  printf 'one\n' > "$f"
done
# The tests reach a.ts directly, through b.ts (which names a.css too) and by
# a dynamic import, lone.ts by an import from the web root; a page's path in
# a string is no import.
printf "import { a } from './a';\n" > web/frame/a.test.ts
printf "import './a.css';\nexport type { A } from './a.ts';\n" > web/frame/b.ts
printf "const b = await import('../b');\n" > web/frame/sub/c.test.tsx
printf 'one\n' > web/shared/lone.ts
printf "import '/shared/lone';\nconst page = '<script src=\"/frame/b.ts\"></script>';\n" > web/frame/sub/d.test.ts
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
echo two >> web/frame/a.ts|web transforms: cached|web lint: frame/a.ts|web tests: frame/a.test.ts frame/sub/c.test.tsx
echo two >> web/frame/b.ts|web transforms: cached|web lint: frame/b.ts|web tests: frame/sub/c.test.tsx
echo two >> web/frame/a.test.ts|web transforms: cached|web lint: frame/a.test.ts|web tests: frame/a.test.ts
echo two >> web/shared/lone.ts|web transforms: cached|web lint: shared/lone.ts|web tests: frame/sub/d.test.ts
echo two >> web/frame/sub/b.css|web transforms: cached|web tests: frame/a.test.ts frame/sub/c.test.tsx frame/sub/d.test.ts
echo two >> web/frame/a.css|web transforms: cached|web tests: frame/a.test.ts frame/sub/c.test.tsx
echo new > web/frame/new.ts|web transforms: fresh|web lint: frame/new.ts|web tests: none read them
echo two >> web/assets/x.ts|web transforms: fresh|web: all
echo two >> web/package.json|web transforms: fresh|web: all
git rm -q web/frame/a.ts|web transforms: fresh|web: all
git mv web/frame/b.ts web/frame/b2.ts|web transforms: fresh|web: all
echo two >> platform/host.h|native: build, CTest but the labels fuzz and edit-loop
echo two >> platform/host.h; echo two >> web/frame/a.ts|native: build, CTest but the labels fuzz and edit-loop|web transforms: cached|web lint: frame/a.ts|web tests: frame/a.test.ts frame/sub/c.test.tsx
echo two >> README.md; echo two >> web/README.md|
echo two >> tests/community-server/server.mjs|server: tests/community-server
echo new > other.txt|native: build, CTest but the labels fuzz and edit-loop|web transforms: fresh|web: all
echo two >> platform/host.h; git commit -qam step; SINCE=HEAD~1; export SINCE|native: build, CTest but the labels fuzz and edit-loop
echo '# two' >> scripts/check.sh|edit loop: its own test
echo '# two' >> scripts/check_test.sh|edit loop: its own test
echo '// two' >> scripts/lib/web-related.mjs|edit loop: its own test
echo '# two' >> scripts/setup.sh|
echo two >> platform/host.h; echo '# two' >> scripts/check.sh|native: build, CTest but the labels fuzz and edit-loop|edit loop: its own test
CASES
[ "$failures" -eq 0 ] && echo "all plans as expected"
exit "$failures"
