#!/bin/sh
# Builds the web page (web/dist) and embeds it: called by the build with the
# web folder, the generator, the generated source and the community-server
# address that the page falls back to outside the shell. The caller holds a
# lock on web/package.json, so two build folders never write web/dist at once.
set -eu
web=$1
embed=$2
out=$3
api=$4
cd "$web"
if [ ! -d node_modules ]; then
  echo "build_web: $web/node_modules is missing; run scripts/setup.sh" >&2
  exit 1
fi
NIMBO_API_BASE_URL="$api" npm run build --silent
"$embed" assets "$web/dist" "$out"
