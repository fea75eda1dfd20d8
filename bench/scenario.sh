#!/bin/sh
# SPDX-License-Identifier: MIT
# bench/scenario.sh - the benchmark inside the lab VM (busybox sh, root; see
# bench/run): wifi-client and wpa_cli doing the same work on one
# wpa_supplicant and the lab's five access points, sessions alternated,
# BENCH_PAIRS pairs (default 7) of each case:
#
#   scan   the supplicant's scan results flushed first: both programs scan
#   fresh  the supplicant scanned just before: wifi-client may reuse the
#          results, wpa_cli asks for scan_results only
#
# Each case runs in worlds of several sizes (BENCH_WORLDS, default
# "0:8,50:8,1000:8,0:1,0:32": saved networks, then BSSes on the air): the
# saved networks besides LabHome are open ones not on the air, every seventh
# disabled; the air is LabWPA2 alone (1), the lab's five access points and
# three more BSSes (8), or those and 24 more (32), the extra ones several to
# a radio. The scan case runs in the first world only.
#
# A session is what a person does with the program: start, the network
# list, join LabWPA2 (WPA2-PSK, the derived key), disconnect, exit. wpa_cli
# runs interactively and is given the commands a script would give it: scan
# (scan case), scan_results once the results are in, then add_network,
# set_network for the fields wifi-client sets (ssid, key_mgmt, proto,
# pairwise, id_str, psk: the same network), select_network; once connected
# enable_network all (giving the others back, as wifi-client does) and
# save_config; disconnect; quit. wpa_cli hands over the passphrase, so the supplicant
# derives the key within the join as wifi-client does (wifi-client hands
# over only the key it derived). Each session starts from the same configuration (LabHome
# only, and the world's saved networks) with the interface disconnected.
# Once the list is shown, both programs are given BENCH_THINK seconds
# (default 1) before the join's input, as a person reads the list and types
# (wifi-client looks for an older profile meanwhile); the pause is left out
# of the whole session's figure.
#
# In each world and case an untimed pair comes first (pair 0), in which the
# supplicant logs every control request it receives and every reply it
# sends (-ddd): it counts the requests (a BENCH-COUNT line, and a
# BENCH-REQUESTS line that lists them by name), and is the warm-up. The
# timed pairs run with the supplicant logging at its default level (INFO),
# as it usually runs: logging each request to a file costs the supplicant
# more than the request itself under emulation, and would be charged to
# whichever program asks more. Address-space randomisation is off (see no_aslr).
#
# Every program runs under stamp, at a real-time priority that its program
# does not inherit, which stamps its input and output lines
# with the wall clock (stamp is started from a subshell that leaves it at
# once, so that its end sends this shell no SIGCHLD, which would break the
# open of a wait's FIFO); the supplicant logs with -t (the same clock), at
# -ddd (never the keys) in counting sessions. Per timed session it prints
# one line:
#
#   BENCH program=P case=C world=S:B pair=N startup_us= join_us= report_us= session_us=
#         hwm_kb= status_hwm_kb= rollup_rss_kb=
#
# and per counting session "BENCH-COUNT program=P case=C world=S:B requests=".
# Per timed pair of the first world, "BENCH-FLOOR pair=N startup_us= hwm_kb=
# ..." gives the start-up and memory of an empty C++ program
# (bench/empty_main.cpp, see floor.sh), the floor under wifi-client's.
#
# startup: process start to the network list complete; join: security type
# handed over (wifi-client) or add_network (wpa_cli) to CTRL-EVENT-CONNECTED
# in the supplicant's log; report: that event to the program's line about
# it; session: process start to end; requests: replies the supplicant sent from the session's start to its
# end; hwm: the peak resident memory after the join, the larger of VmHWM
# (status_hwm) and the resident set smaps_rollup counts then (rollup_rss;
# see memory_kb in floor.sh for why both). A BENCH-MODULES line names the service
# modules wifi-client has mapped then ("none" when it holds the service). For the first pair, BENCH-REQUESTS lines
# list the requests by name; with BENCH_DEBUG set, every session shows the
# supplicant's log and its own stamped lines around CTRL-EVENT-CONNECTED;
# with BENCH_SCHED set, the last pair's sessions show the scheduler's trace
# around the report (see start_sched_trace below);
# with BENCH_SMAPS set, every session shows where its resident memory is
# after the join (Rss and private dirty kB, permissions, file and range of
# each mapping).
# Exit status: the number of failed sessions and checks.
cd /lab || exit 125
. ./checks.sh
. ./radios.sh
trap '' PIPE

PAIRS=${BENCH_PAIRS:-7}
THINK=${BENCH_THINK:-1}
WORLDS=$(echo "${BENCH_WORLDS:-0:8,50:8,1000:8,0:1,0:32}" | tr ',' ' ')   # commas: from the kernel command line
B=/tmp/bench
IN=$B/in
SSID=LabWPA2
BASE_CONF=/tmp/bench-base.conf
mkdir -p "$B"

# The world's configuration: LabHome and SAVED open networks not on the air,
# every seventh disabled.
world_config() {                      # SAVED
    printf 'ctrl_interface=DIR=%s\nupdate_config=1\n' "$CTRL" >"$BASE_CONF"
    wpa_passphrase LabHome "$LAB_PASSPHRASE" | grep -v '^	#psk=' >>"$BASE_CONF"
    awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++)
        printf "network={\n\tssid=\"Saved%04d\"\n\tkey_mgmt=NONE\n%s}\n", i, i % 7 == 3 ? "\tdisabled=1\n" : "" }' >>"$BASE_CONF"
}
# The supplicant as the lab starts it, but logging every request, on the
# world's configuration as it was first written, and disconnected (it
# would scan for LabHome by itself otherwise).
start_bench_station() {
    mkdir -p "$CTRL" "$(dirname "$STA_PID")"
    cp "$BASE_CONF" "$STA_CONF"
    wpa_supplicant -B -Dnl80211 -i "$STA" -c "$STA_CONF" -t -ddd -f "$STA_LOG" -P "$STA_PID" &&
        lab_wait "wpa_supplicant answers on $CTRL/$STA" 60 "$CTRL" cli ping && cli disconnect >/dev/null &&
        { [ "$COUNTING" = 1 ] || cli log_level INFO >/dev/null; }
}
COUNTING=1
stop_bench_station() {
    [ -e "$STA_PID" ] || return 0
    stop_station
}

# The air: LabWPA2 alone (1 BSS), the lab's five access points and three
# more BSSes on wlan6 (8), or also 24 more on wlan6 and wlan7 (32). Sets
# SSIDS_UP and APS_UP, what a listing shows.
AIR_UP=""
extra_bsses() {                       # IFACE CHANNEL FIRST COUNT
    _first=$3 _count=$4
    set -- "$1" "Bench$(printf %02d "$_first")" "$2" 2 5 "wpa_passphrase=$LAB_PASSPHRASE" beacon_int=100
    _i=1
    while [ "$_i" -lt "$_count" ]; do
        set -- "$@" "bss=${1}_$_i" "ssid2=$(hex "Bench$(printf %02d $((_first + _i)))")" wpa=2 \
            wpa_key_mgmt=WPA-PSK rsn_pairwise=CCMP "wpa_passphrase=$LAB_PASSPHRASE" beacon_int=100
        _i=$((_i + 1))
    done
    start_ap "$@"
}
set_air() {                           # BSSES
    [ "$AIR_UP" = "$1" ] && return 0
    for _ap in wlan0 wlan1 wlan2 wlan3 wlan4 wlan6 wlan7; do
        if [ -e "$APS/$_ap.status" ] && [ ! -s "$APS/$_ap.status" ]; then stop_ap "$_ap" || return 1; fi
    done
    start_ap wlan0 LabWPA2 1 2 20 || return 1
    case "$1" in
        1) SSIDS_UP=1 ;;
        8|32)
            start_ap wlan1 LabWPA 6 1 10 && start_ap wlan2 "$CAFE" 11 2 0 &&
                start_ap wlan3 LabShared 3 2 15 && start_ap wlan4 LabShared 9 2 5 || return 1
            if [ "$1" = 8 ]; then
                extra_bsses wlan6 2 0 3 || return 1
                SSIDS_UP=7
            else
                extra_bsses wlan6 2 0 14 && extra_bsses wlan7 7 14 13 || return 1
                SSIDS_UP=31
            fi ;;
        *) return 1 ;;
    esac
    _before=$AIR_UP
    APS_UP=$1; AIR_UP=$1
    [ -n "$_before" ] || return 0
    # The kernel keeps what it saw of the air for 30 s: a scan that flushes
    # it, so that BSSes gone are not listed in this world.
    _t=0
    until iw dev "$STA" scan flush >/dev/null 2>&1; do
        _t=$((_t + 1)); [ "$_t" -lt 10 ] || return 1; sleep 1
    done
}

# ------------------------------------------------------------ stamp files
. ./stamp_files.sh
. ./end_checks.sh
. ./floor.sh

# Stamps are <seconds>.<6 digits>; us() reads the digits behind a "1" because
# busybox awk takes a number with a leading 0 for octal ("082011" is not 82011).
# the supplicant's log: first CTRL-EVENT-CONNECTED at or after a time
connected_after() {
    awk -v t="$1" '/CTRL-EVENT-CONNECTED/ { s = $1; sub(/:$/, "", s); if (us(s) >= us(t)) { print s; exit } }
        function us(x,  p) { p = index(x, "."); return substr(x, 1, p - 1) * 1000000 + (("1" substr(x, p + 1)) - 1000000) }' "$STA_LOG"
}
# replies sent between two times (each request gets one)
requests_between() {
    awk -v a="$1" -v b="$2" '/ctrl_sock-sendto/ { s = $1; sub(/:$/, "", s); if (us(s) >= us(a) && us(s) <= us(b)) n++ }
        END { print n + 0 }
        function us(x,  p) { p = index(x, "."); return substr(x, 1, p - 1) * 1000000 + (("1" substr(x, p + 1)) - 1000000) }' "$STA_LOG"
}
# the requests between two times by name, "NAME count" a line
requests_by_name() {
    awk -v a="$1" -v b="$2" '
        { s = $1; sub(/:$/, "", s); if (us(s) < us(a) || us(s) > us(b)) next }
        /Control interface command / { c = $0; sub(/.*Control interface command .\047?/, "", c); sub(/[ \047].*/, "", c); n[c]++ }
        /CTRL_IFACE monitor attached/ { n["ATTACH"]++ }
        /cannot receive messages/ { dropped = 1 }
        /CTRL_IFACE monitor detached/ { if (dropped) { n["(no request: a monitor the supplicant dropped)"]++; dropped = 0 } else n["DETACH"]++ }
        END { for (c in n) print c, n[c] }
        function us(x,  p) { p = index(x, "."); return substr(x, 1, p - 1) * 1000000 + (("1" substr(x, p + 1)) - 1000000) }' "$STA_LOG" | sort
}
delta_us() {                          # FROM TO: microseconds between two stamps
    awk -v a="$1" -v b="$2" 'function us(x,  p) { p = index(x, "."); return substr(x, 1, p - 1) * 1000000 + (("1" substr(x, p + 1)) - 1000000) }
        BEGIN { if (a == "" || b == "") exit 1; print us(b) - us(a) }'
}
# With BENCH_SCHED set, the kernel's trace of every switch and wake-up in
# the VM, of the programs' and the supplicant's system calls (numbers and
# arguments only) and of the programs' page faults, on the trace clock "tai" (the realtime clock: no TAI
# offset is set in the VM); sched_lines prints it from 0.3 ms before the
# connected event to 0.3 ms after the report, for the last pair.
TRACEFS=/sys/kernel/tracing
start_sched_trace() {
    [ -n "${BENCH_SCHED:-}" ] || return 0
    { [ -d "$TRACEFS/events" ] || mount -t tracefs tracefs "$TRACEFS"; } &&
        echo tai >"$TRACEFS/trace_clock" && echo 16384 >"$TRACEFS/buffer_size_kb" &&
        echo 'comm == "wifi-client" || comm == "wpa_cli" || comm == "wpa_supplicant"' \
            >"$TRACEFS/events/raw_syscalls/sys_enter/filter" &&
        echo 1 >"$TRACEFS/events/raw_syscalls/sys_enter/enable" &&
        echo 'comm == "wifi-client" || comm == "wpa_cli"' >"$TRACEFS/events/exceptions/page_fault_user/filter" &&
        echo 1 >"$TRACEFS/events/exceptions/page_fault_user/enable" &&
        echo 1 >"$TRACEFS/events/sched/sched_switch/enable" &&
        echo 1 >"$TRACEFS/events/sched/sched_wakeup/enable" && echo 1 >"$TRACEFS/tracing_on"
}
sched_lines() {                       # PROGRAM CONNECTED REPORT
    [ -n "${BENCH_SCHED:-}" ] || return 0
    awk -v a="$2" -v b="$3" '
        function us(x,  p) { p = index(x, "."); return substr(x, 1, p - 1) * 1000000 + (("1" substr(x, p + 1)) - 1000000) }
        { t = ""; for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+\.[0-9]+:$/) { t = substr($i, 1, length($i) - 1); break } }
        t != "" && us(t) >= us(a) - 300 && us(t) <= us(b) + 300 { print us(t) - us(a), $0 }' "$TRACEFS/trace" |
        cut -c1-220 | sed "s/^/BENCH-SCHED $1 /"
}
# the service modules a process has mapped, by file name, or "none"
mapped_modules() {
    _m=$(awk '$6 ~ /\/service-modules\// { n = $6; sub(/.*\//, "", n); print n }' "/proc/$1/maps" 2>/dev/null |
        sort -u | tr '\n' ',' | sed 's/,$//')
    echo "${_m:-none}"
}

# ------------------------------------------------------------ between sessions
# Back to the starting point: the world's configuration as first written
# (wpa_cli's select_network leaves the others disabled, and both programs
# save), disconnected: the supplicant started again on it.
reset_station() { stop_bench_station && start_bench_station; }
# the id ADD_NETWORK gives next: the configuration's networks are numbered from 0
next_network_id() { grep -c '^network={' "$STA_CONF"; }
# A scan of the supplicant's own, finished before the session starts.
prescan() {
    printf 'scan\n' | timeout 60 stamp --on CTRL-EVENT-SCAN-RESULTS quit \
        wpa_cli -p "$CTRL" -i "$STA" >"$B/prescan.st" 2>&1 &&
        grep -q 'out .*CTRL-EVENT-SCAN-RESULTS' "$B/prescan.st"
}
prepare() {                           # CASE
    reset_station
    if [ "$1" = scan ]; then cli bss_flush 0 >/dev/null; else prescan; fi
}

# ------------------------------------------------------------ sessions
# stamp at a real-time priority, so that it reads a line as soon as the
# program writes it; the program it starts runs at the ordinary priority
# (reset on fork), as the supplicant and the access points do.
STAMP="chrt -f -R 40 stamp"

# QEMU's software emulation finds the code it has translated again by
# virtual address: with address-space randomisation every new process is
# translated afresh, and a program's first run of a code path costs more
# than the path itself. Randomisation is off in the VM (BENCH_ASLR=1 keeps
# it), and one unmeasured session of each program runs before the pairs,
# as real hardware translates nothing.
no_aslr() {
    [ "${BENCH_ASLR:-0}" = 1 ] || echo 0 >/proc/sys/kernel/randomize_va_space
}

SESSION_FAILS=0
session_fail() {                      # WHAT
    fail "$1"
    SESSION_FAILS=$((SESSION_FAILS + 1))
    tail -n 12 "$ST" | redact | indent
    for _e in "$B"/*.err; do redact <"$_e" | tail -n 3 | indent; done
    exec 3>&-
    kill "$(st_pid "$ST")" 2>/dev/null
    wait_on 10 "$ST" st_ended "$ST"
    return 1
}
open_session() {                      # PROGRAM CASE PAIR
    ST=$B/$1-$2-$3.st
    rm -f "$IN"; mkfifo "$IN"; : >"$ST"
}
report_session() {                    # PROGRAM CASE PAIR T_LISTED T_JOIN T_REPORT MEMORY
    _t0=$(st_start "$ST")
    _t1=$(awk '$2 == "end" { print $1 }' "$ST")
    _conn=$(connected_after "$5")
    if [ "$3" = 0 ]; then
        echo "BENCH-COUNT program=$1 case=$2 world=$WORLD requests=$(requests_between "$_t0" "$_t1")"
        echo "BENCH-REQUESTS program=$1 case=$2 world=$WORLD: $(requests_by_name "$_t0" "$_t1" | tr '\n' ',' | sed 's/,$//; s/,/, /g')"
        return
    fi
    echo "BENCH program=$1 case=$2 world=$WORLD pair=$3 startup_us=$(delta_us "$_t0" "$4")" \
        "join_us=$(delta_us "$5" "$_conn") report_us=$(delta_us "$_conn" "$6")" \
        "session_us=$(($(delta_us "$_t0" "$_t1") - THINK * 1000000)) $7"
    if [ -n "${BENCH_DEBUG:-}" ]; then
        log "around CTRL-EVENT-CONNECTED ($1 $2 $3):"
        awk -v t="$_conn" 'function us(x,  p) { p = index(x, "."); return substr(x, 1, p - 1) * 1000000 + (("1" substr(x, p + 1)) - 1000000) }
            { s = $1; sub(/:$/, "", s); d = us(s) - us(t); if (d >= -3000 && d <= 4000) print d, substr($0, length($1) + 2) }' "$STA_LOG" | redact | cut -c1-150 | indent
        grep -n "" "$ST" | awk -v t="$_conn" 'function us(x,  p) { p = index(x, "."); return substr(x, 1, p - 1) * 1000000 + (("1" substr(x, p + 1)) - 1000000) }
            { split($0, a, ":"); s = substr(a[2], 1, index(a[2], " ") - 1); d = us(s) - us(t); if (d >= -3000 && d <= 4000) print "stamp", d, substr($0, index($0, " ") + 1) }' | redact | cut -c1-120 | indent
    fi
    if [ "$3" = "$PAIRS" ]; then sched_lines "$1" "$_conn" "$6"; fi
}

client_session() {                    # CASE PAIR
    open_session client "$1" "$2"
    (WLAN_SERVICE=wpa_supplicant WPA_CTRL_DIR=$CTRL $STAMP wifi-client <"$IN" >"$ST" 2>"$B/client.err" &)
    exec 3>"$IN"
    wait_on 60 "$ST" st_out_at_least "$ST" '3\) Exit$' 1 || { session_fail "client $1 $2: no menu"; return; }
    [ "$(st_out_count "$ST" 'SSID [0-9]+: ')" = "$SSIDS_UP" ] || { session_fail "client $1 $2: not $SSIDS_UP networks listed"; return; }
    _listed=$(st_out_first "$ST" '^Enter your choose:$')
    _n=$(awk -v s="$SSID" '$2 == "out" && $3 == "SSID" && $5 == s { sub(/:$/, "", $4); print $4; exit }' "$ST")
    _k=$(st_in_count "$ST")
    sleep "$THINK"
    printf '1\n%s\n%s\n2\n' "$_n" "$LAB_PASSPHRASE" >&3
    wait_on 60 "$ST" st_out_at_least "$ST" '3\) Exit$' 2 || { session_fail "client $1 $2: no menu after the join"; return; }
    _memory=$(memory_kb "$(st_pid "$ST")")
    smaps_lines client "$(st_pid "$ST")"
    echo "BENCH-MODULES program=client case=$1 pair=$2 modules=$(mapped_modules "$(st_pid "$ST")")"
    _report=$(st_out_first "$ST" '^Connected successfully$')
    [ -n "$_report" ] || { session_fail "client $1 $2: not connected"; return; }
    _join=$(st_in "$ST" $((_k + 4)))
    printf '2\n' >&3
    wait_on 30 "$ST" st_out_at_least "$ST" '3\) Exit$' 3 || { session_fail "client $1 $2: no menu after disconnecting"; return; }
    st_out_at_least "$ST" '^Disconnected successfully$' 1 || { session_fail "client $1 $2: not disconnected"; return; }
    printf '3\n' >&3
    exec 3>&-
    wait_on 30 "$ST" st_ended "$ST" || { session_fail "client $1 $2: did not end"; return; }
    report_session client "$1" "$2" "$_listed" "$_join" "$_report" "$_memory"
}

BSSID_LINE='^([0-9a-f][0-9a-f]:){5}[0-9a-f][0-9a-f]	'
wpa_cli_session() {                   # CASE PAIR
    open_session wpa_cli "$1" "$2"
    _id=$(next_network_id)
    if [ "$1" = scan ]; then
        (STAMP_MASK=$LAB_PASSPHRASE $STAMP --on CTRL-EVENT-SCAN-RESULTS scan_results \
            wpa_cli -p "$CTRL" -i "$STA" <"$IN" >"$ST" 2>"$B/wpa_cli.err" &)
        exec 3>"$IN"
        printf 'scan\n' >&3
    else
        (STAMP_MASK=$LAB_PASSPHRASE $STAMP wpa_cli -p "$CTRL" -i "$STA" <"$IN" >"$ST" 2>"$B/wpa_cli.err" &)
        exec 3>"$IN"
        printf 'scan_results\n' >&3
    fi
    wait_on 60 "$ST" st_out_at_least "$ST" "$BSSID_LINE" "$APS_UP" ||
        { session_fail "wpa_cli $1 $2: not $APS_UP access points listed"; return; }
    _listed=$(st_out_nth "$ST" "$BSSID_LINE" "$APS_UP")
    _k=$(st_in_count "$ST")
    sleep "$THINK"
    printf 'add_network\nset_network %s ssid %s\nset_network %s key_mgmt WPA-PSK\nset_network %s proto RSN\nset_network %s pairwise CCMP\nset_network %s id_str %s\nset_network %s psk "%s"\nselect_network %s\n' \
        "$_id" "$(hex "$SSID")" "$_id" "$_id" "$_id" "$_id" "$(hex User_Profile)" "$_id" "$LAB_PASSPHRASE" "$_id" >&3
    wait_on 60 "$ST" st_out_at_least "$ST" '.*CTRL-EVENT-CONNECTED' 1 ||
        { session_fail "wpa_cli $1 $2: not connected"; return; }
    _memory=$(memory_kb "$(st_pid "$ST")")
    smaps_lines wpa_cli "$(st_pid "$ST")"
    _report=$(st_out_first "$ST" 'CTRL-EVENT-CONNECTED')
    _join=$(st_in "$ST" $((_k + 1)))
    printf 'enable_network all\nsave_config\n' >&3
    wait_on 30 "$ST" st_out_at_least "$ST" '.*OK$' 9 ||
        { session_fail "wpa_cli $1 $2: networks not given back and saved"; return; }
    printf 'disconnect\n' >&3
    wait_on 30 "$ST" st_out_at_least "$ST" '.*CTRL-EVENT-DISCONNECTED' 1 ||
        { session_fail "wpa_cli $1 $2: not disconnected"; return; }
    printf 'quit\n' >&3
    exec 3>&-
    wait_on 30 "$ST" st_ended "$ST" || { session_fail "wpa_cli $1 $2: did not end"; return; }
    report_session wpa_cli "$1" "$2" "$_listed" "$_join" "$_report" "$_memory"
}

# ------------------------------------------------------------ the run
log "=== radio world"
start_radios || { fail "six hwsim radios"; exit 1; }
WORLD=${WORLDS%% *}
set_air "${WORLD#*:}" || { fail "access points"; exit 1; }
world_config "${WORLD%:*}"
start_bench_station || { fail "wpa_supplicant on $STA"; exit 1; }
KEY=$(wpa_passphrase "$SSID" "$LAB_PASSPHRASE" | sed -n 's/^	psk=//p')
echo "BENCH-MACHINE guest: $(uname -r), $(grep -c ^processor /proc/cpuinfo) vCPU," \
    "$(awk '/^MemTotal/ { print int($2 / 1024) " MiB" }' /proc/meminfo)," \
    "$(wpa_supplicant -v | head -n 1), $(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)"
pass "the air of world $WORLD and wpa_supplicant up"
start_sched_trace || { fail "the kernel's scheduler trace"; exit 1; }
no_aslr || { fail "address-space randomisation off"; exit 1; }

FIRST_WORLD=$WORLD
for WORLD in $WORLDS; do
    log "=== world $WORLD: ${WORLD%:*} saved networks, ${WORLD#*:} BSSes"
    if ! set_air "${WORLD#*:}"; then fail "the air of world $WORLD"; SESSION_FAILS=$((SESSION_FAILS + 1)); continue; fi
    world_config "${WORLD%:*}"
    cases=fresh; [ "$WORLD" = "$FIRST_WORLD" ] && cases="scan fresh"
    i=0
    while [ "$i" -le "$PAIRS" ]; do
        COUNTING=0; [ "$i" = 0 ] && COUNTING=1
        if [ "$WORLD" = "$FIRST_WORLD" ]; then floor_session "$i"; fi
        for c in $cases; do
            # alternated, and each program first in every other pair
            if [ $((i % 2)) = 1 ]; then order="client wpa_cli"; else order="wpa_cli client"; fi
            for p in $order; do
                if ! prepare "$c"; then fail "preparing the $c case"; SESSION_FAILS=$((SESSION_FAILS + 1)); continue; fi
                "${p}_session" "$c" "$i"
            done
        done
        log "world $WORLD: pair $i of $PAIRS done"
        i=$((i + 1))
    done
done

end_checks "the supplicant" "$STA_LOG"
