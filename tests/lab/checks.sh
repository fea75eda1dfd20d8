# SPDX-License-Identifier: MIT
# shellcheck shell=sh
# checks.sh - logging, checks and bounded waits for the lab's scenario
# (sourced; busybox sh inside the VM). FAILS counts the failed checks.
FAILS=0

up()    { cut -d' ' -f1 /proc/uptime; }                     # seconds since boot
since() { awk -v a="$1" -v b="$(up)" 'BEGIN { printf "%.1f", b - a }'; }
log()   { echo "[$(up)] $*"; }
pass()  { log "PASS: $*"; }
fail()  { log "FAIL: $*"; FAILS=$((FAILS + 1)); }
check() { _what=$1; shift; if "$@"; then pass "$_what"; else fail "$_what"; fi; }   # WHAT CMD...
indent() { sed 's/^/    | /'; }

# Printed logs and configurations never show the lab's passphrases or keys.
redact() {
    sed -e "s/$LAB_PASSPHRASE/<passphrase>/g" -e "s/$LAB_WRONG_PASSPHRASE/<passphrase>/g" \
        -e 's/psk=[0-9a-fA-F]\{64\}/psk=<key>/g'
}

now_ms() {                           # NOW_MS: milliseconds since boot, without a fork
    read -r _up _ </proc/uptime
    NOW_MS=$((${_up%.*} * 1000 + (1${_up#*.} - 100) * 10))
}

# wait_on SECONDS PATHS CMD...: true as soon as CMD succeeds, false once
# SECONDS have passed. PATHS (space-separated files or directories) are
# watched with inotify, and CMD is tried again after each write to them or
# new or removed entry in them, never on a timer. The watch is in place before the
# first try, so a change between a try and the wait for the next one wakes
# that wait. Reads of the files make no events (the tries read them).
WATCH=/tmp/watch.fifo
wait_on() {
    now_ms; _wend=$((NOW_MS + $1 * 1000)); _wpaths=$2; shift 2
    _wev=; _wline=; _wrc=1
    rm -f "$WATCH"; mkfifo "$WATCH"
    # shellcheck disable=SC2086
    inotifywait -m -e modify,close_write,create,moved_to,delete $_wpaths >"$WATCH" 2>&1 3>&- &
    _wpid=$!
    exec 8<"$WATCH"
    while [ "$_wline" != "Watches established." ] && watch_event; do _wline=$_wev; done
    if [ "$_wline" = "Watches established." ]; then
        until "$@" >/dev/null 2>&1 && _wrc=0; do watch_event || break; done
    else
        log "no watch on $_wpaths: $_wline"
    fi
    exec 8<&-
    kill "$_wpid" 2>/dev/null; wait "$_wpid" 2>/dev/null
    rm -f "$WATCH"
    return $_wrc
}
# watch_event: the watch's next line in _wev, if one comes before the end
watch_event() {
    now_ms; _wleft=$((_wend - NOW_MS)); _wms=$((_wleft % 1000 + 1000))
    # shellcheck disable=SC3045
    [ "$_wleft" -gt 0 ] && read -r -t "$((_wleft / 1000)).${_wms#1}" -u 8 _wev
}

# settle SECONDS PATHS CMD...: wait_on for what a service writes or changes
# on its own time, after the step that asked for it has ended. When the
# bound passes it says what it waited for and on what, and CMD, tried once
# more, shows what it finds (its output is the waits' only until then).
settle() {
    _sbound=$1 _spaths=$2; shift 2
    wait_on "$_sbound" "$_spaths" "$@" && return 0
    log "waited $_sbound s for: $* (tried on each change of $_spaths)"
    "$@" >/tmp/settle.out 2>&1; _src=$?
    redact </tmp/settle.out | indent
    return $_src
}
# await WHAT SECONDS PATHS CMD...: the check WHAT, passed once settle sees CMD hold
await() { _await=$1; shift; check "$_await" settle "$@"; }

hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }   # TEXT -> lowercase hex bytes
