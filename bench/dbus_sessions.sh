# SPDX-License-Identifier: MIT
# shellcheck shell=sh
# dbus_sessions.sh - what bench/nm_scenario.sh, bench/iwd_scenario.sh and
# bench/connman_scenario.sh share (sourced in the lab VM as /lab/dbus_sessions.sh, busybox sh): the
# stamp files' readers, the bus monitor, and the line each session ends with:
#
#   BENCH program=P case=fresh pair=N startup_us= join_us= report_us= deliver_us= route_us= seen_us= [monitor_us=]
#
# startup: process start to the network list complete; join: security type
# handed over (wifi-client) or the peer's first join command started, to the
# service's own "connected" stamp; report: that stamp to the program's word
# about it, as the kernel saw the program write it (or end); deliver: the
# bus daemon's handing that message on to the program's word; route: the
# service's send to the daemon's handing on; seen: the service's send to
# stamp's reading the word; monitor (only while the bus monitor runs, see
# below): to dbus-monitor's stamp of the connected signal.
#
# The service's own stamp is the kernel's time of the service's sending the
# message that says it is connected (see start_send_trace), found by its
# fixed header alone: the last (or first) message of the scenario's
# DECIDING_TYPE with a body of DECIDING_BODY bytes that the service sent
# between the join's start and the disconnect's (deciding_send). The bus monitor (dbus-monitor,
# which the daemon hands a copy of each message it matches) runs only
# during the unmeasured warm-up sessions, where each scenario's
# monitor_stamp SERIAL names the deciding message from the serial of the
# connected signal the monitor saw, and the run fails unless both name the
# same send; BENCH_MONITOR=1 keeps it, and that check, in every session (a
# variant to compare with). Times
# are CLOCK_REALTIME: the kernel's trace clock, stamp's (at a real-time
# priority above the programs measured) and dbus-monitor's.
B=/tmp/bench
IN=$B/in
SIGNALS=$B/signals.log
mkdir -p "$B"

# start_send_trace: the kernel's record of every message sent on a socket
# (a probe on the sendmsg and sendto system calls): the sending process, its
# time, and the fields of a D-Bus message's fixed header, the first 12 bytes
# of every message: its type (byte 1), its body's length (bytes 4-7) and its
# serial (bytes 8-11); nothing of the variable header or of what it carries.
# Only sends that begin as a D-Bus message (little-endian "l", a type from 1
# to 4, protocol version 1) are kept: the same bytes of what a program sends
# on another socket (netlink, the journal) never reach the trace. The trace
# clock is "tai", the realtime clock plus the TAI offset, which nothing sets
# in the VM (clock_check shows it is 0).
TRACEFS=/sys/kernel/tracing
SENDS=$B/sends.log
start_send_trace() {
    [ -d "$TRACEFS/events" ] || mount -t tracefs tracefs "$TRACEFS" || return 1
    echo tai >"$TRACEFS/trace_clock" || return 1
    # pt_regs: si at 104; user_msghdr: msg_iov at 16; iovec: iov_base at 0
    printf '%s\n' \
        'p:bench/dbus_sendmsg __x64_sys_sendmsg fd=+112(%di):s32 endian=+u0(+u0(+u16(+104(%di)))):u8 type=+u1(+u0(+u16(+104(%di)))):u8 version=+u3(+u0(+u16(+104(%di)))):u8 body=+u4(+u0(+u16(+104(%di)))):u32 serial=+u8(+u0(+u16(+104(%di)))):u32' \
        'p:bench/dbus_sendto __x64_sys_sendto fd=+112(%di):s32 endian=+u0(+104(%di)):u8 type=+u1(+104(%di)):u8 version=+u3(+104(%di)):u8 body=+u4(+104(%di)):u32 serial=+u8(+104(%di)):u32' \
        >"$TRACEFS/kprobe_events" || return 1
    for _e in dbus_sendmsg dbus_sendto; do
        echo 'endian == 108 && type >= 1 && type <= 4 && version == 1' >"$TRACEFS/events/bench/$_e/filter" || return 1
    done
    # and where wifi-client's time goes, for the last pair's trace
    printf '%s\n' 'r:bench/client_woken __x64_sys_ppoll' 'p:bench/client_recvmsg __x64_sys_recvmsg' \
        >>"$TRACEFS/kprobe_events" || return 1
    for _e in client_woken client_recvmsg; do
        echo 'comm == "wifi-client"' >"$TRACEFS/events/bench/$_e/filter" || return 1
    done
    # the programs' reports: a write to standard output (wifi-client, nmcli, connmanctl),
    # the end (iwctl says nothing on success)
    printf '%s\n' 'p:bench/report_write __x64_sys_write fd=+112(%di):s32' 'p:bench/report_exit __x64_sys_exit_group' \
        >>"$TRACEFS/kprobe_events" || return 1
    echo 'fd == 1 && (comm == "wifi-client" || comm == "nmcli" || comm == "connmanctl")' >"$TRACEFS/events/bench/report_write/filter" &&
        echo 'comm == "iwctl"' >"$TRACEFS/events/bench/report_exit/filter" || return 1
    # when it ran: the scheduler's switches to and from it
    # (BENCH_SCHED=1: every program's switches and wake-ups, for the trace)
    if [ "${BENCH_SCHED:-0}" = 1 ]; then
        echo 1 >"$TRACEFS/events/sched/sched_wakeup/enable" || return 1
    else
        echo 'prev_comm == "wifi-client" || next_comm == "wifi-client"' >"$TRACEFS/events/sched/sched_switch/filter" || return 1
    fi
    echo 1 >"$TRACEFS/events/sched/sched_switch/enable" || return 1
    echo 1 >"$TRACEFS/options/record-tgid" && echo 8192 >"$TRACEFS/buffer_size_kb" &&
        echo 1 >"$TRACEFS/events/bench/enable" && echo 1 >"$TRACEFS/tracing_on"
}
# clock_check: the trace clock minus the realtime clock, in microseconds, as
# a trace marker written right after reading the realtime clock (stamp's)
# shows it: the TAI offset is whole seconds, so less than 0.5 s off shows it is 0
clock_check() {
    echo "bench-clock $(stamp true | awk '$2 == "start" { print $1 }')" >"$TRACEFS/trace_marker"
    awk '/bench-clock/ { for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+\.[0-9]+:$/) t = substr($i, 1, length($i) - 1); m = $NF }
        END { split(t, a, "."); split(m, b, "."); print (a[1] - b[1]) * 1000000 + (("1" a[2]) - ("1" b[2])) }' "$TRACEFS/trace"
}
# start_measuring: the kernel's trace of messages sent, randomisation off,
# the trace clock checked against the realtime clock, and (BENCH_RT_BUS=1)
# the bus daemon at a real-time priority; the scenario ends on a failure
start_measuring() {
    start_send_trace || { fail "the kernel's trace of messages sent"; exit 1; }
    no_aslr || { fail "address-space randomisation off"; exit 1; }
    CLOCK_US=$(clock_check)
    log "trace clock minus realtime clock: $CLOCK_US us"
    [ "${CLOCK_US#-}" -lt 500000 ] 2>/dev/null || { fail "the trace clock is the realtime clock"; exit 1; }
    rt_bus_daemon || { fail "dbus-daemon at a real-time priority"; exit 1; }
}
# report_after T COMM: the time of COMM's first report (see above) after T
report_after() {
    awk -v t="$1" -v c="$2" '
        function us(x,  p) { p = index(x, "."); return substr(x, 1, p - 1) * 1000000 + (("1" substr(x, p + 1)) - 1000000) }
        / report_(write|exit): / {
            n = $1; sub(/-[0-9]+$/, "", n); if (n != c) next
            for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+\.[0-9]+:$/) x = substr($i, 1, length($i) - 1)
            if (us(x) >= us(t)) { print x; exit } }' "$SENDS"
}
# sends_of PID: the messages PID's threads sent, one "<time> <type> <serial> <fd> <body length>"
# line each (type 2 a method's reply, 4 a signal)
sends_of() {
    awk -v pid="$1" '/ dbus_send(msg|to): / {
        if (!match($0, /\( *[0-9]+\)/)) next
        g = substr($0, RSTART + 1, RLENGTH - 2); gsub(/ /, "", g); if (g != pid) next
        for (i = 1; i <= NF; i++) { if ($i ~ /^[0-9]+\.[0-9]+:$/) t = substr($i, 1, length($i) - 1); if ($i ~ /^type=/) y = substr($i, 6); if ($i ~ /^serial=/) s = substr($i, 8); if ($i ~ /^fd=/) f = substr($i, 4); if ($i ~ /^body=/) b = substr($i, 6) }
        print t, y, s, f, b }' "$SENDS"
}
# deciding_send FROM TO: "<time> <serial>" of the last (DECIDING_PICK=first:
# the first) message of type DECIDING_TYPE with a body of DECIDING_BODY bytes
# the service sent from FROM to before TO (the scenario's service_sends)
deciding_send() {
    service_sends | awk -v a="$1" -v b="$2" -v y="$DECIDING_TYPE" -v l="$DECIDING_BODY" -v f="${DECIDING_PICK:-last}" '
        function us(x,  p) { p = index(x, "."); return substr(x, 1, p - 1) * 1000000 + (("1" substr(x, p + 1)) - 1000000) }
        $2 == y && $5 == l && us($1) >= us(a) && us($1) < us(b) { if (f != "first" || r == "") r = $1 " " $3 } END { if (r != "") print r }'
}
# bus_forward T TYPE SERIAL: the time the bus daemon first handed on, at or
# after T, a message of that type and serial (the daemon keeps the sender's)
bus_forward() {
    sends_of "$(cat /run/dbus/pid)" | awk -v t="$1" -v y="$2" -v s="$3" '
        function us(x,  p) { p = index(x, "."); return substr(x, 1, p - 1) * 1000000 + (("1" substr(x, p + 1)) - 1000000) }
        $2 == y && $3 == s && us($1) >= us(t) { print $1; exit }'
}

. ./stamp_files.sh
. ./end_checks.sh
. ./floor.sh

# Stamps are <seconds>.<6 digits>; the digits are read behind a "1" because
# busybox awk takes a number with a leading 0 for octal ("082011" is not 82011).
delta_us() {                          # FROM TO: microseconds between two stamps
    awk -v a="$1" -v b="$2" 'function us(x,  p) { p = index(x, "."); return substr(x, 1, p - 1) * 1000000 + (("1" substr(x, p + 1)) - 1000000) }
        BEGIN { if (a == "" || b == "") exit 1; print us(b) - us(a) }'
}

# start_signal_monitor MATCH: dbus-monitor on the system bus, one
# "signal time=<seconds>.<microseconds> ..." header per signal MATCH names,
# then its arguments; the monitor flushes after each. Its serial names the
# signal in the kernel's trace; its stamp is a cross-check only, so it runs
# at the ordinary priority, not ahead of the programs.
start_signal_monitor() {
    : >"$SIGNALS"
    dbus-monitor --system "$1" >"$SIGNALS" 2>&1 &
    SIGNAL_MONITOR=$!
    # it has subscribed once it printed its own NameLost/NameAcquired, or the first header
    wait_on 10 "$SIGNALS" grep -q . "$SIGNALS"
}
# stop_signal_monitor: after the warm-up, unless BENCH_MONITOR=1 keeps it
stop_signal_monitor() {
    [ "${BENCH_MONITOR:-0}" = 1 ] && return 0
    kill "$SIGNAL_MONITOR" || return 1
    wait "$SIGNAL_MONITOR" 2>/dev/null
    SIGNAL_MONITOR=
    log "bus monitor stopped: the measured sessions run without it"
}
# signal_after T AWK-CONDITION: the time and the serial of the first signal
# after T one of whose argument lines meets the condition (on $0; k may count
# lines, it is 0 at each signal)
signal_after() {
    awk -v t="$1" '
        function us(x,  p) { p = index(x, "."); return substr(x, 1, p - 1) * 1000000 + (("1" substr(x, p + 1)) - 1000000) }
        /^signal time=/ { s = $2; sub(/^time=/, "", s); for (i = 1; i <= NF; i++) if ($i ~ /^serial=/) n = substr($i, 8); k = 0; next }
        s != "" && us(s) >= us(t) && ('"$2"') { print s, n; exit }' "$SIGNALS"
}

has_signal_after() { [ -n "$(signal_after "$1" "$2")" ]; }

# With BENCH_RT_BUS=1 the bus daemon runs at a real-time priority, ahead of
# the service and the programs: a variant to compare with, not the default
# (it is the system's setting, not the programs').
rt_bus_daemon() {
    [ "${BENCH_RT_BUS:-0}" = 1 ] || return 0
    chrt -f -p 60 "$(cat /run/dbus/pid)" >/dev/null && log "dbus-daemon at a real-time priority"
}

# Under software emulation QEMU translates a program's code as it runs and
# finds its translations again by virtual address: with address-space
# randomisation every new process (each session's program) is translated
# afresh, on its way to the report too. Without it (the default here,
# BENCH_ASLR=1 keeps it) both programs' sessions after the first run on
# code already translated, as on real hardware there is nothing to
# translate at all.
no_aslr() {
    [ "${BENCH_ASLR:-0}" = 1 ] || echo 0 >/proc/sys/kernel/randomize_va_space
}

# stamp at a real-time priority too, so that it reads a line as soon as the
# program writes it; the program it starts runs at the ordinary priority
# (reset on fork), as the programs of the other side and the service do.
STAMP="chrt -f -R 40 stamp"

SESSION_FAILS=0
session_fail() {                      # WHAT
    fail "$1"
    SESSION_FAILS=$((SESSION_FAILS + 1))
    # shellcheck disable=SC3013 # busybox test has -nt
    for _f in "$B"/*.st; do [ "$_f" -nt "$B/session.mark" ] && { log "$_f:"; tail -n 8 "$_f" | redact | indent; }; done
    for _e in "$B"/*.err; do redact <"$_e" | tail -n 3 | indent; done
    exec 3>&- 2>/dev/null
    [ -n "${ST:-}" ] && kill "$(st_pid "$ST")" 2>/dev/null
    return 1
}
open_session() {                      # PROGRAM CASE PAIR
    : >"$TRACEFS/trace"
    ST=$B/$1-$2-$3.st
    : >"$B/session.mark"
    rm -f "$IN"; mkfifo "$IN"; : >"$ST"
}
# report_line PROGRAM CASE PAIR T0 T_LISTED T_JOIN T_REPORT T_DISCONNECT MONITOR-CONDITION:
# the session's BENCH line, with the service's stamp of the deciding message
# sent from T_JOIN to before T_DISCONNECT; while the bus monitor runs, that
# stamp must be the one the monitor's signal names; false when anything is missing
report_line() {
    cat "$TRACEFS/trace" >"$SENDS"
    _dec=$(deciding_send "$6" "$8")
    [ -n "$_dec" ] || {
        session_fail "$1 $3: no deciding message (type $DECIDING_TYPE, body $DECIDING_BODY) sent in the join"
        log "the service's sends (of $(grep -c dbus_send "$SENDS") traced):"; service_sends | tail -n 5 | indent
        grep -m 3 dbus_send "$SENDS" | indent; return 1
    }
    _svc=${_dec% *} _serial=${_dec#* } _monf=
    if [ -n "${SIGNAL_MONITOR:-}" ]; then
        # the monitor may still be writing it
        wait_on 10 "$SIGNALS" has_signal_after "$6" "$9"
        _mon=$(signal_after "$6" "$9")
        [ -n "$_mon" ] || { session_fail "$1 $3: no connected signal on the bus"; return 1; }
        _msvc=$(monitor_stamp "${_mon#* }")
        [ "$_msvc" = "$_svc" ] || {
            session_fail "$1 $3: the deciding message by its header ($_svc, serial $_serial) is not the one the bus monitor names (${_msvc:-none}, signal serial ${_mon#* })"
            log "the signals the bus monitor saw last:"; tail -n 24 "$SIGNALS" | indent
            return 1
        }
        _monf=" monitor_us=$(delta_us "$_svc" "${_mon% *}")"
    fi
    _fwd=$(bus_forward "$_svc" "$DECIDING_TYPE" "$_serial")
    # a message nobody listens for is not handed on: the scenario's cue_after
    # SERVICE-STAMP then names the program's own cue, "<type> <serial>"
    if [ -z "$_fwd" ] && command -v cue_after >/dev/null; then
        _cue=$(cue_after "$_svc")
        [ -n "$_cue" ] && _fwd=$(bus_forward "$_svc" "${_cue% *}" "${_cue#* }")
    fi
    [ -n "$_fwd" ] || { session_fail "$1 $3: the bus daemon's handing on of serial $_serial not traced"; return 1; }
    case "$1" in client) _comm=wifi-client ;; *) _comm=$1 ;; esac
    _out=$(report_after "$_svc" "$_comm")
    [ -n "$_out" ] || { session_fail "$1 $3: no report traced"; return 1; }
    echo "BENCH program=$1 case=$2 pair=$3 startup_us=$(delta_us "$4" "$5")" \
        "join_us=$(delta_us "$6" "$_svc") report_us=$(delta_us "$_svc" "$_out") deliver_us=$(delta_us "$_fwd" "$_out")" \
        "route_us=$(delta_us "$_svc" "$_fwd") seen_us=$(delta_us "$_svc" "$7")$_monf"
}

# sched_window PROGRAM: with BENCH_SCHED=1, every switch and wake-up in the
# VM around the deciding send of the session just reported
sched_window() {
    [ "${BENCH_SCHED:-0}" = 1 ] || return 0
    grep -E ' sched_(switch|wakeup): ' "$SENDS" | awk -v s="$_svc" '
        function us(x,  p) { p = index(x, "."); return substr(x, 1, p - 1) * 1000000 + (("1" substr(x, p + 1)) - 1000000) }
        { for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+\.[0-9]+:$/) t = substr($i, 1, length($i) - 1) }
        us(t) >= us(s) - 1500 && us(t) <= us(s) + 2500' | cut -c1-200 | sed "s/^/BENCH-SCHED $1 /"
}

# client_session CASE PAIR NETWORKS MONITOR-CONDITION ENV...: wifi-client
# under stamp: start-up and its list of NETWORKS networks, join LabWPA2
# (WPA2-PSK), disconnect, exit. With BENCH_STRACE=1 it runs under strace
# (its system calls in the trace; its figures are then strace's too).
client_session() {
    _case=$1 _pair=$2 _nets=$3 _cond=$4; shift 4
    open_session client "$_case" "$_pair"
    _trace=
    [ "${BENCH_STRACE:-0}" = 1 ] && _trace="strace -ttt -f -s 0 -o $B/client.strace"
    (env "$@" $STAMP $_trace wifi-client <"$IN" >"$ST" 2>"$B/client.err" &)
    exec 3>"$IN"
    wait_on 60 "$ST" st_out_at_least "$ST" '3\) Exit$' 1 || { session_fail "client $_pair: no menu"; return; }
    [ "$(st_out_count "$ST" 'SSID [0-9]+: ')" = "$_nets" ] ||
        { session_fail "client $_pair: not $_nets networks listed"; return; }
    _listed=$(st_out_first "$ST" '^Enter your choose:$')
    _n=$(awk '$2 == "out" && $3 == "SSID" && $5 == "LabWPA2" { sub(/:$/, "", $4); print $4; exit }' "$ST")
    _k=$(st_in_count "$ST")
    printf '1\n%s\n%s\n2\n' "$_n" "$LAB_PASSPHRASE" >&3
    wait_on 60 "$ST" st_out_at_least "$ST" '3\) Exit$' 2 || { session_fail "client $_pair: no menu after the join"; return; }
    _report=$(st_out_first "$ST" '^Connected successfully$')
    [ -n "$_report" ] || { session_fail "client $_pair: not connected"; return; }
    _join=$(st_in "$ST" $((_k + 4)))
    printf '2\n' >&3
    wait_on 30 "$ST" st_out_at_least "$ST" '3\) Exit$' 3 || { session_fail "client $_pair: no menu after disconnecting"; return; }
    _disc=$(st_in "$ST" $((_k + 5)))
    st_out_at_least "$ST" '^Disconnected successfully$' 1 || { session_fail "client $_pair: not disconnected"; return; }
    printf '3\n' >&3
    exec 3>&-
    wait_on 30 "$ST" st_ended "$ST" || { session_fail "client $_pair: did not end"; return; }
    report_line client "$_case" "$_pair" "$(st_start "$ST")" "$_listed" "$_join" "$_report" "$_disc" "$_cond" || return
    # where the last pair's session's time went: its stamps (output lines, input counted),
    # the service's sends around the join's end, the bus daemon's handing on of the deciding
    # message, wifi-client's system calls and switches, the signals, and (BENCH_STRACE=1) strace's
    if [ "$_pair" = "${PAIRS:-1}" ]; then
        sed 's/^/BENCH-TRACE /' "$ST"
        service_sends | awk -v s="$_svc" '
            function us(x,  p) { p = index(x, "."); return substr(x, 1, p - 1) * 1000000 + (("1" substr(x, p + 1)) - 1000000) }
            us($1) >= us(s) - 5000 && us($1) <= us(s) + 5000' | sed 's/^/BENCH-TRACE service sent /'
        sends_of "$(cat /run/dbus/pid)" | awk -v s="$_svc" '
            function us(x,  p) { p = index(x, "."); return substr(x, 1, p - 1) * 1000000 + (("1" substr(x, p + 1)) - 1000000) }
            us($1) >= us(s) && us($1) <= us(s) + 20000' | sed 's/^/BENCH-TRACE bus sent /'
        awk -v s="$_svc" '/ (client_|report_|sched_switch)/ { for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+\.[0-9]+:$/) t = substr($i, 1, length($i) - 1)
            sub(/^.*: (client_|bench\/)?/, ""); sub(/^.*sched_switch: /, "switch "); print t, $0 }' "$SENDS" | awk -v s="$_svc" '
            function us(x,  p) { p = index(x, "."); return substr(x, 1, p - 1) * 1000000 + (("1" substr(x, p + 1)) - 1000000) }
            us($1) >= us(s) - 2000 && us($1) <= us(s) + 20000' | sed 's/^/BENCH-TRACE client /'
        sched_window client
        [ -n "${SIGNAL_MONITOR:-}" ] && grep '^signal time=' "$SIGNALS" | sed 's/^/BENCH-TRACE /'
        [ -f "$B/client.strace" ] && awk -v a="$_join" -v b="$_report" '
            function us(x,  p) { p = index(x, "."); return substr(x, 1, p - 1) * 1000000 + (("1" substr(x, p + 1)) - 1000000) }
            { split($0, f, " "); t = f[2] } us(t) >= us(b) - 20000 && us(t) <= us(b) + 2000' "$B/client.strace" |
            redact | sed "s/^/BENCH-STRACE /"
    fi
}

# run_stamped FILE PROGRAM ARG...: PROGRAM under stamp, its stamps in FILE,
# without input; true when it ended with status 0 (bounded by 60 s)
run_stamped() {
    _f=$1; shift
    : >"$_f"
    ($STAMP "$@" </dev/null >"$_f" 2>>"$B/peer.err" &)
    wait_on 60 "$_f" st_ended "$_f" && [ "$(st_status "$_f")" = 0 ]
}

machine_line() {                      # SERVICE-VERSION
    echo "BENCH-MACHINE guest: $(uname -r), $(grep -c ^processor /proc/cpuinfo) vCPU," \
        "$(awk '/^MemTotal/ { print int($2 / 1024) " MiB" }' /proc/meminfo), $1"
}

# alternate_sessions PEER NETWORK EVENT SETTING: one join of each program not
# measured first (the lab's first connection takes longer whichever program
# makes it, and each program's code is then translated, see no_aslr), then
# $PAIRS pairs, each program first in every other pair. PEER names the
# scenario's PEER_session; the rest is client_session's.
alternate_sessions() {
    _peer=$1
    shift
    floor_session 0 && prepare && "${_peer}_session" warmup 0 >"$B/warmup.out" && prepare &&
        client_session warmup 0 "$@" >>"$B/warmup.out"
    _ok=$?
    grep -v '^BENCH' "$B/warmup.out"
    [ "$_ok" = 0 ] || { fail "the warm-up joins"; exit 1; }
    stop_signal_monitor || { fail "stopping the bus monitor"; exit 1; }
    _i=1
    while [ "$_i" -le "$PAIRS" ]; do
        floor_session "$_i"
        if [ $((_i % 2)) = 1 ]; then _order="client $_peer"; else _order="$_peer client"; fi
        for _p in $_order; do
            if ! prepare; then fail "preparing pair $_i"; SESSION_FAILS=$((SESSION_FAILS + 1)); continue; fi
            if [ "$_p" = client ]; then
                client_session fresh "$_i" "$@"
            else
                "${_peer}_session" fresh "$_i"
            fi
        done
        log "pair $_i of $PAIRS done"
        _i=$((_i + 1))
    done
}
