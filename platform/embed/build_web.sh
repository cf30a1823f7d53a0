#!/bin/sh
# Builds the web page (web/dist) and embeds it: called by the build with the
# web folder, the generator and the generated source. The page holds no
# community-server address: the shell hands it NIMBO_API_BASE_URL. The caller
# holds a lock on web/package.json, so two build folders never write web/dist
# at once.
set -eu
web=$1
embed=$2
out=$3
cd "$web"
if [ ! -d node_modules ]; then
  echo "build_web: $web/node_modules is missing; run scripts/setup.sh" >&2
  exit 1
fi
npm run build --silent
"$embed" assets "$web/dist" "$out"
