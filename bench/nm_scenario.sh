#!/bin/sh
# SPDX-License-Identifier: MIT
# bench/nm_scenario.sh - the benchmark on NetworkManager inside the lab VM
# (busybox sh, root; see bench/run-dbus): wifi-client (WLAN_SERVICE=networkmanager)
# and nmcli doing the same work on the NetworkManager world of
# tests/lab/nm_world.sh, sessions alternated, BENCH_PAIRS pairs (default 7).
# Before each session NetworkManager has just scanned (nmcli ... --rescan yes),
# so both programs may list its results as they are.
#
# A session: start, the network list, join LabWPA2 (WPA2-PSK), disconnect,
# exit. nmcli's: `nmcli device wifi list ifname wlan3` (its default
# --rescan auto keeps results younger than 30 s); `nmcli connection add` of
# connection User_Profile (ssid, wpa-psk, rsn, ccmp, the passphrase: the
# supplicant derives the key within the join; wifi-client hands over the key
# it derived) and `nmcli connection up User_Profile`, run back to back; `nmcli
# device disconnect`. Each session starts with no User_Profile and the
# device disconnected; with BENCH_SAVED=N, N saved connections of the
# user's besides. The service's own "connected" stamp is the kernel's
# time of NetworkManager's sending the active connection's StateChanged to 2
# (ACTIVATED), the signal wifi-client decides on: of NetworkManager's signals
# with an 8-byte body (StateChanged's two numbers; ACTIVATING comes first)
# the last before the disconnect; in the warm-up dbus-monitor names it by
# its serial as well. nmcli's report is its "successfully activated" line.
# Exit status: failed sessions and checks.
cd /lab || exit 125
. ./checks.sh
. ./radios.sh
. ./nm_world.sh
. ./dbus_sessions.sh
trap '' PIPE
PAIRS=${BENCH_PAIRS:-7}
export STAMP_MASK="$LAB_PASSPHRASE"   # stamp shows it as <secret> where a program echoes it
ACTIVATED='$1 == "uint32" && ++k == 1 && $2 == 2'   # StateChanged's first argument (the state) is 2
# shellcheck disable=SC2034 # read by dbus_sessions.sh
DECIDING_TYPE=4 DECIDING_BODY=8                       # a signal of two uint32

nm_bss_count() { nmcli -g BSSID device wifi list ifname "$STA" --rescan "$1" 2>/dev/null | grep -c .; }
reset_station() {
    nmcli connection delete User_Profile >/dev/null 2>&1
    sta_disconnected || nmcli device disconnect "$STA" >/dev/null 2>&1
    wait_on 20 "$NM_LOG" sta_disconnected
}
prepare() { reset_station && [ "$(nm_bss_count yes)" = 3 ]; }

joined_or_failed() { st_ended "$2" || grep -q ' end [1-9]' "$1"; }   # ADD UP
BSS_LINE='([0-9A-F][0-9A-F]:){5}[0-9A-F][0-9A-F] '
nmcli_session() {                     # CASE PAIR
    open_session nmcli "$1" "$2"
    run_stamped "$ST" nmcli device wifi list ifname "$STA" || { session_fail "nmcli list $2"; return; }
    [ "$(st_out_count "$ST" ".*$BSS_LINE")" = 3 ] || { session_fail "nmcli $2: not 3 access points listed"; return; }
    _t0=$(st_start "$ST")
    _listed=$(st_out_nth "$ST" "$BSS_LINE" 3)
    nm_add=$B/nmcli-add-$2.st nm_up=$B/nmcli-up-$2.st
    : >"$nm_add"; : >"$nm_up"
    ($STAMP nmcli connection add type wifi con-name User_Profile ifname "$STA" \
         ssid LabWPA2 wifi-sec.key-mgmt wpa-psk wifi-sec.proto rsn wifi-sec.pairwise ccmp \
         wifi-sec.psk "$LAB_PASSPHRASE" </dev/null >"$nm_add" 2>>"$B/peer.err" &&
         $STAMP nmcli connection up User_Profile ifname "$STA" </dev/null >"$nm_up" 2>>"$B/peer.err" &)
    wait_on 60 "$nm_up $nm_add" joined_or_failed "$nm_add" "$nm_up"
    st_ended "$nm_up" && [ "$(st_status "$nm_up")" = 0 ] || { session_fail "nmcli $2: connection add/up"; return; }
    _join=$(st_start "$nm_add")
    _report=$(st_out_first "$nm_up" 'successfully activated')
    _down=$B/nmcli-down-$2.st
    run_stamped "$_down" nmcli device disconnect "$STA" || { session_fail "nmcli $2: disconnect"; return; }
    report_line nmcli "$1" "$2" "$_t0" "$_listed" "$_join" "$_report" "$(st_start "$_down")" "$ACTIVATED"
}

service_sends() { sends_of "$NM_PID"; }
# the time NetworkManager sent the signal of that serial
monitor_stamp() { service_sends | awk -v s="$1" '$2 == 4 && $3 == s { print $1; exit }'; }

log "=== radio world and NetworkManager"
nm_radio_world || exit 1
start_bus || { fail "system bus"; exit 1; }
start_nm || { fail "NetworkManager on $STA: $(sta_state)"; tail -n 30 "$NM_LOG" | redact | indent; exit 1; }
NM_PID=$(pidof NetworkManager)
start_measuring
start_signal_monitor "type='signal',interface='org.freedesktop.NetworkManager.Connection.Active',member='StateChanged'" ||
    { fail "dbus-monitor"; exit 1; }
# BENCH_SAVED (default 0) saved connections of the user's besides, for
# networks not on the air: finding the profile's connection among them.
_i=0
while [ "$_i" -lt "${BENCH_SAVED:-0}" ]; do
    nmcli connection add type wifi con-name "Saved$_i" ssid "Saved$_i" wifi-sec.key-mgmt wpa-psk \
        wifi-sec.psk "saved network $_i" connection.autoconnect no >/dev/null ||
        { fail "saved connection $_i"; exit 1; }
    _i=$((_i + 1))
done
[ "${BENCH_SAVED:-0}" = 0 ] || pass "$_i saved connections besides"
[ "$(nm_bss_count yes)" = 3 ] || { fail "NetworkManager sees the three access points"; exit 1; }
KEY=$(wpa_passphrase LabWPA2 "$LAB_PASSPHRASE" | sed -n 's/^	psk=//p')
machine_line "$(NetworkManager --version | sed 's/^/NetworkManager /')"
pass "three access points, NetworkManager on $STA"

alternate_sessions nmcli 2 "$ACTIVATED" WLAN_SERVICE=networkmanager
end_checks NetworkManager "$NM_LOG"
