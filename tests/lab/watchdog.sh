#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# watchdog.sh - runs a VM and stops it when its console falls silent.
#
# A stalled guest prints nothing; waiting for the VM's hard limit would cost
# the whole bound. Each write to LOG (the console log QEMU keeps) is an
# inotify event that restarts the wait; SEC seconds without one stop COMMAND.
#
# A guest can also hang on its way up while still printing (a kernel thread
# stuck, a soft lockup reported every half minute): --boot stops it when LOG
# has not shown MARK within BOOT seconds, so that the lab can boot once more.
#
# Usage: tests/lab/watchdog.sh [--boot BOOT MARK] SEC LOG COMMAND [ARG...]
#   SEC 0 turns the watch off. LOG must exist. COMMAND's stdin is /dev/null.
#
# Exit status: COMMAND's; 125 when the console stayed silent for SEC seconds;
# 126 when MARK was not seen within BOOT seconds.
set -uo pipefail

BOOT='' MARK=''
if [ "${1:-}" = --boot ]; then BOOT=$2 MARK=$3; shift 3; fi
[ $# -ge 3 ] || { echo "usage: watchdog.sh [--boot BOOT MARK] SEC LOG COMMAND [ARG...]" >&2; exit 125; }
SILENCE=$1 LOG=$2
shift 2
[ -f "$LOG" ] || { echo "lab: no console log: $LOG" >&2; exit 125; }
[ "$SILENCE" != 0 ] || { "$@" </dev/null; exit; }

CPID='' IPID='' LPID=''
# Where the watcher leaves its verdict before it stops the command, so that
# a command it stopped is never taken for one that ended on its own (on a
# loaded machine the wait below can return before the watcher has exited).
VERDICT=$(mktemp) || exit 125
# shellcheck disable=SC2317
stop() { for p in $LPID $CPID $IPID; do kill "$p" 2>/dev/null; done; rm -f "$VERDICT"; }
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# watches first, so the command's first writes are seen
exec {events}< <(exec inotifywait -m -q -e modify --format m "$LOG" 2>/dev/null)
IPID=$!
"$@" </dev/null &
CPID=$!
(
    rc=0
    while [ "$rc" = 0 ]; do
        t=$SILENCE
        if [ -n "$BOOT" ]; then          # wake for the boot bound too
            t=$((BOOT - SECONDS))
            [ "$t" -ge 1 ] || t=1
            [ "$t" -le "$SILENCE" ] || t=$SILENCE
        fi
        read -r -t "$t" -u "$events" _ || rc=$?
        # Until the mark is seen, each write, and the bound, is a look for it.
        if [ -n "$BOOT" ] && { [ "$rc" = 0 ] || { [ "$rc" -gt 128 ] && [ "$t" -lt "$SILENCE" ]; }; }; then
            if grep -a -q -F -- "$MARK" "$LOG"; then
                BOOT=''
            elif [ "$SECONDS" -ge "$BOOT" ]; then
                echo "lab: the guest did not reach $MARK within $BOOT s: stopping the VM" >&2
                echo 126 >"$VERDICT"
                kill "$CPID" 2>/dev/null
                exit 126
            fi
            rc=0
        fi
    done
    [ "$rc" -gt 128 ] || exit 0       # inotifywait ended: nothing to say
    echo "lab: the guest printed nothing on its console for $SILENCE s: stopping the VM" >&2
    echo 125 >"$VERDICT"
    kill "$CPID" 2>/dev/null
    exit 125
) &
LPID=$!
exec {events}<&-

wait "$CPID"
crc=$?
CPID=
if [ -s "$VERDICT" ]; then
    wait "$LPID"
    LPID=
    exit "$(cat "$VERDICT")"
fi
kill "$LPID" 2>/dev/null
wait "$LPID"
lrc=$?
LPID=
[ "$lrc" = 125 ] && exit 125
[ "$lrc" = 126 ] && exit 126
exit "$crc"
