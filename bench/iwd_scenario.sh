#!/bin/sh
# SPDX-License-Identifier: MIT
# bench/iwd_scenario.sh - the benchmark on iwd inside the lab VM (busybox sh,
# root; see bench/run-dbus): wifi-client (WLAN_SERVICE=iwd) and iwctl doing
# the same work on the iwd world of tests/lab/iwd_world.sh, sessions
# alternated, BENCH_PAIRS pairs (default 7). iwd keeps its own list of
# networks (it scans by itself); before each session it holds all three, so
# neither program scans.
#
# A session: start, the network list, join LabWPA2 (WPA2-PSK), disconnect,
# exit. iwctl's: `iwctl station wlan5 get-networks`; `iwctl --passphrase P
# station wlan5 connect LabWPA2` (iwctl's agent hands iwd the passphrase,
# iwd derives the key within the join; wifi-client writes the key it derived
# to iwd's network file); `iwctl station wlan5 disconnect`. Each session
# starts with iwd knowing no LabWPA2 and the station disconnected; with
# BENCH_SAVED=N it knows N other networks besides. Both
# programs learn that the station is connected from Connect's reply, which
# iwd sends just before Station's PropertiesChanged with State "connected":
# the service's own "connected" stamp is the kernel's time of iwd's sending
# that reply: of iwd's replies with an empty body, the last before the
# disconnect; in the warm-up it must also be the last reply iwd sent before
# that signal, whose serial dbus-monitor shows. iwctl says nothing on
# success, so its report is its end. Exit status: failed sessions and checks.
cd /lab || exit 125
. ./checks.sh
. ./radios.sh
. ./iwd_world.sh
. ./dbus_sessions.sh
trap '' PIPE
PAIRS=${BENCH_PAIRS:-7}
export STAMP_MASK="$LAB_PASSPHRASE"   # stamp shows it as <secret> where a program echoes it
# shellcheck disable=SC2016
CONNECTED='/variant +string "connected"/'
# shellcheck disable=SC2034 # read by dbus_sessions.sh
DECIDING_TYPE=2 DECIDING_BODY=0                       # a method's reply without arguments

iwd_network_count() {
    iwctl station "$STA" get-networks 2>/dev/null | grep -c -E 'LabWPA2|LabWPA |Caf'
}
not_linked() { iw dev "$STA" link | grep -qx 'Not connected.'; }
knows_no_labwpa2() { ! iwctl known-networks list 2>/dev/null | grep -q LabWPA2; }
reset_station() {
    rm -f "$IWD_DIR/LabWPA2.psk"
    not_linked || iwctl station "$STA" disconnect >/dev/null 2>&1
    wait_on 10 "$IWD_LOG" knows_no_labwpa2 && wait_on 10 "$IWD_LOG" not_linked
}
prepare() { reset_station && wait_on 30 "$IWD_LOG" sh -c "[ \$(iwctl station $STA get-networks 2>/dev/null | grep -c -E 'LabWPA2|LabWPA |Caf') = 3 ]"; }

iwctl_session() {                     # CASE PAIR
    open_session iwctl "$1" "$2"
    run_stamped "$ST" iwctl station "$STA" get-networks || { session_fail "iwctl list $2"; return; }
    [ "$(st_out_count "$ST" '.*(LabWPA2|LabWPA |Caf)')" = 3 ] || { session_fail "iwctl $2: not 3 networks listed"; return; }
    _t0=$(st_start "$ST")
    _listed=$(st_out_nth "$ST" '(LabWPA2|LabWPA |Caf)' 3)
    _c=$B/iwctl-connect-$2.st
    run_stamped "$_c" iwctl --passphrase "$LAB_PASSPHRASE" station "$STA" connect LabWPA2 ||
        { session_fail "iwctl $2: connect"; return; }
    _join=$(st_start "$_c")
    _report=$(st_end "$_c")
    _down=$B/iwctl-down-$2.st
    run_stamped "$_down" iwctl station "$STA" disconnect || { session_fail "iwctl $2: disconnect"; return; }
    report_line iwctl "$1" "$2" "$_t0" "$_listed" "$_join" "$_report" "$(st_start "$_down")" "$CONNECTED" || return
    if [ "$2" = "$PAIRS" ]; then sched_window iwctl; fi
}

service_sends() { sends_of "$(pidof iwd)"; }
# the time iwd sent Connect's reply: the last reply it sent before the
# signal of that serial
monitor_stamp() { service_sends | awk -v s="$1" '$2 == 2 { r = $1 } $2 == 4 && $3 == s { if (r != "") print r; exit }'; }

log "=== radio world and iwd"
iwd_radio_world || exit 1
# BENCH_SAVED (default 0) known networks of the user's besides, not on the
# air, in iwd's state directory before it starts.
mkdir -p "$IWD_DIR"
_i=0
while [ "$_i" -lt "${BENCH_SAVED:-0}" ]; do
    printf '[Security]\nPreSharedKey=%064d\n[Settings]\nAutoConnect=false\n' "$_i" >"$IWD_DIR/Saved$_i.psk"
    _i=$((_i + 1))
done
start_iwd || exit 1
[ "${BENCH_SAVED:-0}" = 0 ] ||
    pass "$(set -- "$IWD_DIR"/Saved*; [ -e "$1" ] || shift; echo $#) known networks besides"
start_measuring
start_signal_monitor "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',arg0='net.connman.iwd.Station'" ||
    { fail "dbus-monitor"; exit 1; }
KEY=$(wpa_passphrase LabWPA2 "$LAB_PASSPHRASE" | sed -n 's/^	psk=//p')
machine_line "iwd $(/usr/libexec/iwd --version)"
pass "three access points, iwd on $STA"

alternate_sessions iwctl 3 "$CONNECTED" WLAN_SERVICE=iwd
end_checks iwd "$IWD_LOG"
