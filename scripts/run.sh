#!/usr/bin/env bash
# Starts the local community server, the local media server for its voice
# rooms, and the program against them.
# Without a display (a headless machine) it starts a virtual one and says so.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  . scripts/lib/display.sh
  start_virtual_display
  pids+=("$virtual_display_pid")
  echo "run: no display; started a virtual one on $DISPLAY (Xvfb with openbox)"
  openbox >/dev/null 2>&1 &
  pids+=($!)
fi

port=${NIMBO_SERVER_PORT:-8787}
media_port=${NIMBO_MEDIA_PORT:-7880}
if [ -f tests/community-server/server.mjs ]; then
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    # Accounts and sessions survive between runs: the server keeps its state
    # and its token-signing keys in a folder of its own (mode 0700).
    state_dir="${XDG_DATA_HOME:-$HOME/.local/share}/nimbo-dev-server"
    mkdir -p "$state_dir" && chmod 700 "$state_dir"
    for key in secret voice-secret; do
      if [ ! -s "$state_dir/$key" ]; then
        (umask 077 && head -c 32 /dev/urandom | base64 > "$state_dir/$key")
      fi
    done
    # The media server of the voice rooms checks the community server's room
    # tokens with the same key (passed in the environment, not the command line).
    voice_secret=$(cat "$state_dir/voice-secret")
    if [ -f tests/media-server/server.mjs ]; then
      if ! (exec 3<>"/dev/tcp/127.0.0.1/$media_port") 2>/dev/null; then
        LIVEKIT_API_SECRET=$voice_secret node tests/media-server/server.mjs --port "$media_port" --speaking-from-audio &
        pids+=($!)
        echo "run: local media server on ws://127.0.0.1:$media_port"
      else
        echo "run: something already listens on 127.0.0.1:$media_port; voice tokens name it"
      fi
    fi
    NIMBO_COMMUNITY_SECRET=$(cat "$state_dir/secret") LIVEKIT_API_SECRET=$voice_secret \
      node tests/community-server/server.mjs --port "$port" --state "$state_dir/state.json" \
        --livekit-url "ws://127.0.0.1:$media_port" &
    pids+=($!)
    echo "run: local community server on http://127.0.0.1:$port"
  else
    echo "run: something already listens on 127.0.0.1:$port; using it"
  fi
fi

# The program's engine switches, the same whether this run started the
# servers or uses those of a run beside it: the voice rooms' media server
# is on loopback too.
if [ -f tests/media-server/server.mjs ]; then
  # The engine reaches a media server on loopback only with this switch.
  export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:-} --allow-loopback-in-peer-connection"
  # A machine without a microphone: NIMBO_FAKE_MICROPHONE=1 gives the
  # engine a fake one.
  if [ "${NIMBO_FAKE_MICROPHONE:-}" = 1 ]; then
    export QTWEBENGINE_CHROMIUM_FLAGS="$QTWEBENGINE_CHROMIUM_FLAGS --use-fake-device-for-media-stream"
  fi
fi
# The program asks the community server on the port above, unless it is
# given an address of its own.
export NIMBO_API_BASE_URL="${NIMBO_API_BASE_URL-http://127.0.0.1:$port}"

# Chromium refuses its sandbox as root; only then is it turned off.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

# The program runs as a child of this script, so that a signal to the script
# (or to make, which hands it on) ends it as closing its window does, and the
# servers with it; one that comes while it is being started ends it once it
# has started.
nimbo_pid='' stopping=''
trap 'stopping=1; [ -z "$nimbo_pid" ] || kill -TERM "$nimbo_pid" 2>/dev/null || true' TERM INT HUP
"$build/nimbo" &
nimbo_pid=$!
[ -z "$stopping" ] || kill -TERM "$nimbo_pid" 2>/dev/null || true
set +e
while :; do
  wait "$nimbo_pid"
  code=$?
  kill -0 "$nimbo_pid" 2>/dev/null || break
done
exit "$code"
