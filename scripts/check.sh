#!/usr/bin/env bash
# The edit loop: runs what the files changed since the last commit touch
# (uncommitted and untracked files; SINCE=<commit> compares with another one).
#   web files:    the web unit tests that read them, their lint and the type
#                 check (scripts/lib/web-related.mjs finds the tests: those
#                 that reach the files through the paths that each file
#                 names, never fewer than Vitest's own related set); a shared web file (package.json, the lock file, the
#                 vite, vitest, eslint, tailwind or TypeScript config and what
#                 the configs import, index.html) or a deleted one: all web
#                 tests and the whole lint
#   native files: the build (ninja rebuilds what they reach), then CTest
#                 without the fuzz run and without this script's own test,
#                 which reads nothing but scripts/
#   both:         both
#   this script, its test (scripts/check_test.sh) or the finder of the web
#                 tests: that test, which needs no build
#   a local server's files (tests/community-server/, tests/media-server/):
#                 that server's own tests
# The web tests take the modules' transforms from Vitest's cache on disk
# (node_modules/.experimental-vitest-cache: each one under a hash of its
# text, the config and the versions), but not after a web file was added,
# removed or renamed, which can change where an unchanged module's import
# leads, nor after a shared web file (the TypeScript config, which the hash
# leaves out, is one); `make test` runs without it.
# Files that no unit suite reads (*.md, scripts/ but this script and its
# test, the real-program tests and the release feed they use, the
# benchmarks' scripts) run nothing; a file of no known kind runs the native
# and the whole web set. `make test` runs everything, the real program
# included. CHECK_PLAN=1 prints what would run and runs nothing
# (scripts/check_test.sh checks the rules so).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
since=${SINCE:-HEAD}

changed=$( { git diff --name-only --no-renames "$since" -- . && git ls-files --others --exclude-standard; } | sort -u)
deleted=$(git diff --name-only --no-renames --diff-filter=D "$since" -- .)

# What the web configs import by a relative path: shared like the configs.
web_config=(package.json package-lock.json tsconfig.json vite.config.ts vitest.setup.ts eslint.config.js tailwind.config.ts)
shared_web=" index.html ${web_config[*]} "
for config in "${web_config[@]}"; do
  [ -f "web/$config" ] || continue
  for dep in $(grep -oE "from '\./[^']+'" "web/$config" | sed -E "s/from '\.\/([^']+)'/\1/"); do
    shared_web+="$dep "
  done
done

is_deleted() { grep -qxF -- "$1" <<<"$deleted"; }
moved=$(git diff --name-only --no-renames --diff-filter=AD "$since" -- web && git ls-files --others --exclude-standard -- web)

native=0
# The CTest labels that the native path leaves out: the fuzz run, and the
# edit loop's own test, which reads only scripts/ and runs when they changed.
native_skip='fuzz|edit-loop'
loop=0
servers=()
web_all=0
web_modules=()   # changed web modules (for the related tests and the lint)
web_others=()    # other changed web files: the tests beside them and in the folders above
while IFS= read -r file; do
  [ -n "$file" ] || continue
  case "$file" in
    scripts/check.sh | scripts/check_test.sh | scripts/lib/web-related.mjs) loop=1 ;;
    *.md | scripts/* | Makefile | .gitignore | tests/e2e/* | tests/update-feed/* | bench/*.mjs) ;;
    tests/community-server/* | tests/media-server/*)
      server=$(cut -d/ -f1-2 <<<"$file")
      [[ " ${servers[*]} " == *" $server "* ]] || servers+=("$server")
      ;;
    web/*)
      rel=${file#web/}
      if [[ "$shared_web" == *" $rel "* ]] || is_deleted "$file"; then
        web_all=1
      else
        case "$rel" in
          *.ts | *.tsx | *.js | *.jsx | *.mjs | *.cjs) web_modules+=("$rel") ;;
          *) web_others+=("$rel") ;;
        esac
      fi
      ;;
    base/* | config/* | platform/* | updates/* | shell/* | cmake/* | bench/* | CMakeLists.txt) native=1 ;;
    *)
      native=1
      web_all=1
      ;;
  esac
done <<<"$changed"

if [ -n "$moved" ] || ((web_all)); then transforms=fresh; else transforms=cached; fi
web=0
if ((web_all)) || ((${#web_modules[@]})) || ((${#web_others[@]})); then web=1; fi
# The web tests that read the changed files: those that reach them through
# the paths the files name, and for the files other than modules also the
# tests that stand beside them or in a folder above, which are the ones that
# read them from disk.
related=("${web_modules[@]}" "${web_others[@]}")
for file in "${web_others[@]}"; do
  dir=$(dirname "$file")
  while :; do
    for t in "web/$dir"/*.test.ts "web/$dir"/*.test.tsx; do [ -f "$t" ] && related+=("$(realpath --relative-to=web "$t")"); done
    [ "$dir" = . ] && break
    dir=$(dirname "$dir")
  done
done
web_tests=()
if ((web && !web_all)); then
  found=$(node scripts/lib/web-related.mjs web "${related[@]}")
  [ -z "$found" ] || mapfile -t web_tests <<<"$found"
fi

# CHECK_PLAN=1: what would run, one line each, and nothing run.
if [ -n "${CHECK_PLAN:-}" ]; then
  ((native)) && echo "native: build, CTest but the labels ${native_skip//|/ and }"
  ((loop)) && echo "edit loop: its own test"
  for server in "${servers[@]}"; do echo "server: $server"; done
  ((web)) && echo "web transforms: $transforms"
  if ((web_all)); then
    echo "web: all"
  elif ((web)); then
    ((${#web_modules[@]})) && echo "web lint: ${web_modules[*]}"
    echo "web tests: ${web_tests[*]:-none read them}"
  fi
  exit 0
fi

if ((!native && !loop && !web && !${#servers[@]})); then
  echo "check: nothing that a suite reads has changed since $since (make check SINCE=<commit> compares with another one)"
  exit 0
fi

if ((native)); then
  echo "check: native files changed: build, then CTest"
  "${MAKE:-make}" --no-print-directory build
  (cd "$build" && ctest --output-on-failure --parallel "$(nproc)" --label-exclude "$native_skip")
fi

if ((loop)); then
  echo "check: the edit loop changed: its own test"
  bash scripts/check_test.sh
fi

for server in "${servers[@]}"; do
  echo "check: $server changed: its own tests"
  node --test "$server/"
done

if ((web)); then
  types_state="$(realpath -m "$build")/web-types.tsbuildinfo"
  mkdir -p "$(dirname "$types_state")"
  cd web
  # The type check and the lint run beside the tests; their output follows the tests'.
  logs=$(mktemp -d)
  trap 'rm -rf "$logs"' EXIT
  vitest=(node_modules/.bin/vitest run)
  [ "$transforms" = cached ] && vitest+=(--experimental.fsModuleCache)
  lint=(node_modules/.bin/eslint --max-warnings 0 --cache --cache-location node_modules/.cache/eslint/)
  if ((web_all)); then
    echo "check: a shared or deleted web file changed: the type check, the whole web lint and every web unit test"
    lint+=(.)
    tests=("${vitest[@]}")
  else
    echo "check: web files changed: ${web_modules[*]} ${web_others[*]}"
    echo "check: the type check, their lint and the web unit tests that read them"
    if ((${#web_modules[@]})); then lint+=(--no-warn-ignored "${web_modules[@]}"); else lint=(true); fi
    if ((${#web_tests[@]})); then
      # Whole paths: Vitest takes a name as a part of a path to match.
      tests=("${vitest[@]}" "${web_tests[@]/#/$PWD/}")
    else
      echo "check: no web unit test reads them"
      tests=(true)
    fi
  fi
  # The type check's incremental state is this copy's own: a node_modules
  # folder may be shared with other copies of the tree (hard links), whose
  # type checks would each leave it stale for the next one.
  node_modules/.bin/tsc --noEmit -p tsconfig.json --tsBuildInfoFile "$types_state" >"$logs/types" 2>&1 &
  types=$!
  "${lint[@]}" >"$logs/lint" 2>&1 &
  linting=$!
  status=0
  "${tests[@]}" || status=1
  if ! wait "$types"; then
    echo "check: the type check failed:"
    cat "$logs/types"
    status=1
  fi
  if ! wait "$linting"; then
    echo "check: the lint failed:"
    cat "$logs/lint"
    status=1
  fi
  exit "$status"
fi
