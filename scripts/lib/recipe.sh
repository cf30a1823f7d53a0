#!/usr/bin/env bash
# Runs a recipe's command for the Makefile and passes on to it what make
# itself does not: scripts/lib/recipe.sh COMMAND [ARGS...], started by make
# directly (the recipe line has nothing for a shell to do, so make is its
# parent), through `setpriv --pdeathsig TERM`.
#
# GNU make passes a SIGTERM on to its children, but on a SIGINT or SIGHUP
# sent to make alone (an editor's stop, a tool that signals one process) it
# only waits for them, as if they had got the signal with its group: the
# command would run on, and make with it. make waits inside its handler of
# that signal, which keeps the signal blocked until make ends, so this
# script looks at make's blocked signals (/proc/PID/status) five times a
# second. A SIGINT or SIGHUP blocked without the rest of make's fatal
# signals (make blocks them all together, briefly, as it starts or reaps a
# job) is one that make got; it is passed on once, unless this script got
# it too, with make's group, as the command did (Ctrl-C, a signal to the
# group). A SIGTERM is passed on as it comes (make's own, the group's, or
# the one setpriv sends should make die); the scripts take its copies as
# one stop.
#
# The command runs in make's process group, so that the terminal's Ctrl-C
# reaches it as before; the exit status is the command's.
set -u
make_pid=$PPID

# A SIGTERM that comes while the command is being started reaches it once
# it has started.
child='' term=''
got_int='' got_hup=''
trap 'got_int=1' INT
trap 'got_hup=1' HUP
trap 'term=1; [ -z "$child" ] || kill -s TERM "$child" 2>/dev/null' TERM
# With no job control an asynchronous command would ignore SIGINT and
# SIGQUIT; the command gets them as make has them (and the default for
# the signals this script takes).
( trap - INT QUIT HUP TERM; exec "$@" ) &
child=$!
[ -z "$term" ] || kill -s TERM "$child" 2>/dev/null

# Bits of the mask: HUP 0, INT 1, QUIT 2, TERM 14, XCPU 23, XFSZ 24 (make's
# fatal signals).
HUP=$((1 << 0)) INT=$((1 << 1))
FATAL=$(( HUP | INT | (1 << 2) | (1 << 14) | (1 << 23) | (1 << 24) ))
mask=0
read_mask() {
  local key value
  mask=0
  while read -r key value; do
    if [ "$key" = SigBlk: ]; then
      mask=$(( 16#$value & FATAL ))
      return
    fi
  done 2>/dev/null <"/proc/$make_pid/status"
}

# A pipe that nothing writes to: a read on it with a time-out waits without
# starting a process.
exec {tick}<> <(:)
# make's signal is passed on at the look after the one that saw it: by then
# this script has taken the group's copy, if there was one.
seen=0 passed=0
while kill -0 "$child" 2>/dev/null; do
  read_mask
  if (( mask != FATAL )); then
    for sig in INT HUP; do
      bit=${!sig}
      (( mask & bit )) || continue
      (( passed & bit )) && continue
      if (( !(seen & bit) )); then seen=$(( seen | bit )); continue; fi
      passed=$(( passed | bit ))
      got=got_${sig,,}
      [ -z "${!got}" ] && kill -s "$sig" "$child" 2>/dev/null
    done
  fi
  read -r -t 0.2 -u "$tick" _
done
while :; do
  wait "$child"
  status=$?
  kill -0 "$child" 2>/dev/null || break
done
exit "$status"
