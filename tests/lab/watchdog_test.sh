#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# watchdog_test.sh - the lab's console watchdog (watchdog.sh) with stand-in
# VMs that write a log: one that goes silent is stopped with status 125 and
# one line; one that keeps writing but never shows the boot mark (--boot) is
# stopped with status 126 and one line; one that keeps writing, or ends,
# keeps its own status.
set -uo pipefail

WATCHDOG=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/watchdog.sh
command -v inotifywait >/dev/null || { echo "inotifywait missing (inotify-tools)"; exit 77; }
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
LOG=$TMP/console.log

# name | boot bound and mark ("-": none) | silence | stand-in VM (sh; $0 is
# the log) | status | stderr ("-": none)
cases=(
    "silent guest|-|1|echo boot >>\$0; echo \$\$ >\$0.pid; exec sleep 60|125|lab: the guest printed nothing on its console for 1 s: stopping the VM"
    "busy guest|-|2|for i in 1 2 3 4 5 6 7 8; do echo \$i >>\$0; sleep 0.4; done; exit 3|3|-"
    "guest ends|-|5|echo LAB-EXIT-STATUS=0 >>\$0|0|-"
    "watch off|-|0|sleep 1.5; exit 4|4|-"
    "stuck at boot|2 UP|5|echo \$\$ >\$0.pid; while :; do echo lockup >>\$0; sleep 0.4; done|126|lab: the guest did not reach UP within 2 s: stopping the VM"
    "silent at boot|2 UP|5|echo \$\$ >\$0.pid; exec sleep 60|126|lab: the guest did not reach UP within 2 s: stopping the VM"
    "boots in time|2 UP|5|echo UP >>\$0; for i in 1 2 3 4 5 6 7 8 9 10; do echo \$i >>\$0; sleep 0.4; done; exit 3|3|-"
)
# Whether process PID runs: one that has ended but waits for its parent, or
# for init, to reap it (a zombie, for as long as a busy init takes) does not.
running() { local state; read -r _ _ state _ 2>/dev/null <"/proc/$1/stat" && [ "$state" != Z ]; }

failed=0
for c in "${cases[@]}"; do
    IFS='|' read -r name boot silence vm want_rc want_err <<<"$c"
    : >"$LOG"; rm -f "$LOG.pid"
    opts=()
    [ "$boot" = - ] || { read -r bound mark <<<"$boot"; opts=(--boot "$bound" "$mark"); }
    bash "$WATCHDOG" "${opts[@]}" "$silence" "$LOG" sh -c "$vm" "$LOG" 2>"$TMP/err"
    rc=$?
    err=$(cat "$TMP/err")
    [ "$want_err" != - ] || want_err=
    problems=()
    [ "$rc" = "$want_rc" ] || problems+=("status $rc, want $want_rc")
    [ "$err" = "$want_err" ] || problems+=("stderr '$err', want '$want_err'")
    if [ -f "$LOG.pid" ] && running "$(cat "$LOG.pid")"; then
        problems+=("VM left running")
        kill "$(cat "$LOG.pid")"
    fi
    if [ ${#problems[@]} -gt 0 ]; then
        failed=1
        printf 'FAIL %s: %s\n' "$name" "${problems[*]}"
    else
        echo "ok   $name"
    fi
done
exit "$failed"
