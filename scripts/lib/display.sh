# Sourced by the scripts that need a display. start_virtual_display starts
# Xvfb on a display number it picks itself (-displayfd: no race with another
# server starting at the same moment), waits until it accepts clients, and
# exports DISPLAY. Its process id goes into virtual_display_pid. The wait is
# bounded but generous: a loaded machine can take many seconds.
start_virtual_display() {
  local numfile waited=0
  numfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$numfile" >/dev/null 2>&1 &
  virtual_display_pid=$!
  while ! grep -qE '^[0-9]+' "$numfile"; do
    if ! kill -0 "$virtual_display_pid" 2>/dev/null || [ "$waited" -ge 600 ]; then
      rm -f "$numfile"
      echo "the virtual display (Xvfb) did not start" >&2
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  export DISPLAY=":$(grep -oE '^[0-9]+' "$numfile")"
  rm -f "$numfile"
}
