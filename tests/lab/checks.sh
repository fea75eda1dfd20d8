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

# Printed logs and configurations never show the lab's passphrases, keys or
# (in the NetworkManager lab) its users' passwords.
redact() {
    sed -e "s/$LAB_PASSPHRASE/<passphrase>/g" -e "s/$LAB_WRONG_PASSPHRASE/<passphrase>/g" \
        -e "s/${LAB_ADMIN_PASSWORD:-$LAB_PASSPHRASE}/<password>/g" -e "s/${LAB_USER_PASSWORD:-$LAB_PASSPHRASE}/<password>/g" \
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
    # Read and write: the open does not wait for inotifywait to open its end,
    # a wait that a signal (a background job ending) broke with EINTR, which
    # ended the scenario ("can't open /tmp/watch.fifo: Interrupted system
    # call", seen under emulation as the client exited).
    exec 8<>"$WATCH"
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
    wait_on "$@" && return 0
    waited_out "$@"
}
# waited_out SECONDS PATHS CMD...: after a wait that ran out, what it waited
# for and on what, and what CMD finds when tried once more (a predicate
# prints what it saw when false); CMD's status.
waited_out() {
    _obound=$1 _opaths=$2; shift 2
    log "waited $_obound s for: $* (tried on each change of $_opaths)"
    "$@" >/tmp/settle.out 2>&1; _orc=$?
    redact </tmp/settle.out | indent
    return $_orc
}
# await WHAT SECONDS PATHS CMD...: the check WHAT, passed once settle sees CMD hold
await() { _await=$1; shift; check "$_await" settle "$@"; }

# The lab's own steps (a service started, stopped or restarted, an access
# point up, the first look at the air) are no checks of the client: their
# bounds are far above what the step takes on an emulated ARM guest on a
# loaded host (tests/README.md gives the measured times), and each logs how
# long it took, so that the margin can be read from any console log.
# lab_wait WHAT SECONDS PATHS CMD...: wait_on, logging "lab: WHAT in N s
# (bound S s)"; when the bound passes, what it waited for and what CMD sees.
lab_wait() {
    _lwhat=$1 _lbound=$2; shift
    _lt=$(up)
    if wait_on "$@"; then
        log "lab: $_lwhat in $(since "$_lt") s (bound $_lbound s)"
        return 0
    fi
    log "lab: $_lwhat: not within $_lbound s"
    waited_out "$@"
}
# scan_until WHAT SECONDS PATHS SCAN CMD...: a service's view of the air:
# asks for a scan (the command SCAN) and waits for CMD, woken by changes of
# PATHS, asking again each SCAN_ROUND seconds (default 20) while CMD fails,
# until SECONDS have passed. A scan under emulation can miss an access
# point (its probe response came after the radio left the channel), so a
# view that lacks one is never waited on after one scan alone.
scan_until() {
    _uwhat=$1 _ubound=$2 _upaths=$3 _uscan=$4; shift 4
    now_ms; _uend=$((NOW_MS + _ubound * 1000)); _ut=$(up); _un=0
    while :; do
        _uout=$($_uscan 2>&1) || log "lab: $_uscan refused: $_uout"
        _un=$((_un + 1))
        now_ms; _uleft=$(((_uend - NOW_MS + 999) / 1000))
        [ "$_uleft" -le "${SCAN_ROUND:-20}" ] || _uleft=${SCAN_ROUND:-20}
        if wait_on "$_uleft" "$_upaths" "$@"; then
            log "lab: $_uwhat in $(since "$_ut") s, $_un scan(s) asked for (bound $_ubound s)"
            return 0
        fi
        now_ms; [ "$NOW_MS" -lt "$_uend" ] || break
        log "lab: $_uwhat: not yet after $(since "$_ut") s; asking for scan $((_un + 1))"
    done
    log "lab: $_uwhat: not within $_ubound s, $_un scan(s) asked for ($_uscan)"
    waited_out "$_ubound" "$_upaths" "$@"
}

# bg_run BASE CMD...: CMD in the background, under a subshell that writes
# its pid to BASE.pid and, once it has ended, its exit status to
# BASE.status: a wait for its end wakes on that write (a process that ends
# leaves no file event of its own, and kill -0 passes until it is reaped).
# The client's input (descriptor 3) stays the scenario's alone.
bg_run() {
    _bbase=$1; shift
    : >"$_bbase.pid"; : >"$_bbase.status"
    # BASE.ends: every run's status, one a line, kept across runs
    ("$@" </dev/null & echo "$!" >"$_bbase.pid"; wait "$!"; _st=$?
     echo "$_st" >>"$_bbase.ends"; echo "$_st" >"$_bbase.status") 3>&- &
}
bg_ended() { [ -s "$1.status" ]; }                     # BASE
bg_pid() {                                              # BASE: the pid, once written
    [ -s "$1.pid" ] || wait_on 30 "$1.pid" test -s "$1.pid"
    cat "$1.pid"
}

hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }   # TEXT -> lowercase hex bytes
