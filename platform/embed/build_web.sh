#!/bin/sh
# Builds the web page (web/dist) and embeds it: called by the build with the
# web folder, the generator and the generated source. The page holds no
# community-server address: the shell hands it NIMBO_API_BASE_URL. The caller
# holds a lock on web/package.json, so two build folders never write web/dist
# at once.
#
# The type check runs beside the bundling and embedding; the generated source
# takes its place only once both have passed, so a type error still fails the
# build and leaves it to run again.
set -eu
web=$1
embed=$2
out=$3
cd "$web"
if [ ! -d node_modules ]; then
  echo "build_web: $web/node_modules is missing; run scripts/setup.sh" >&2
  exit 1
fi
npm run typecheck --silent &
typecheck=$!
fresh="$out.new"
if ! { npm run bundle --silent && "$embed" assets "$web/dist" "$fresh"; }; then
  wait "$typecheck" || true
  rm -f "$fresh"
  exit 1
fi
if ! wait "$typecheck"; then
  rm -f "$fresh"
  exit 1
fi
mv -f "$fresh" "$out"
