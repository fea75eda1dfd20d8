#!/bin/sh
# SPDX-License-Identifier: MIT
# bench/connman_scenario.sh - the benchmark on ConnMan inside the lab VM
# (busybox sh, root; see bench/run-dbus): wifi-client (WLAN_SERVICE=connman)
# and connmanctl doing the same work on the radio world of
# tests/lab/connman_scenario.sh (three access points with DHCP servers,
# ConnMan over wpa_supplicant on D-Bus), sessions alternated, BENCH_PAIRS
# pairs (default 7). Before each session ConnMan has just scanned
# (connmanctl scan wifi) and lists all three networks, so neither program
# scans.
#
# A session: start, the network list, join LabWPA2 (WPA2-PSK), disconnect,
# exit. connmanctl's: `connmanctl services`; then connmanctl interactive
# (its own agent: `agent on`, `connect <LabWPA2's service>`, the passphrase
# handed to its agent's prompt as soon as it asks, `quit`): ConnMan hands
# wpa_supplicant the passphrase, which derives the key within the join
# (wifi-client writes the key it derived to a provisioning file);
# `connmanctl disconnect <service>`. connmanctl's lines carry its readline
# prompt, so its words are looked for anywhere in a line. Each session starts with no
# User_Profile.config, no saved LabWPA2 service and the station disconnected;
# with BENCH_SAVED=N, N saved services of the user's besides, of networks
# not on the air. ConnMan says the service is connected first with its
# State "ready" signal, on which wifi-client decides, and answers Connect
# just after it; connmanctl waits for that answer ("Connected <service>" is
# its line about it). The service's own "connected" stamp is the kernel's
# time of ConnMan's sending that signal: of its signals with a 26-byte body
# (PropertyChanged "State", "ready"; the manager's own State "ready" is of
# that size too) the first in the join; in the warm-up dbus-monitor names it by
# its serial as well. So connmanctl's report holds ConnMan's way from the
# signal to the answer, as a person at its console waits for it.
# shows. Exit status: failed sessions and checks.
cd /lab || exit 125
. ./checks.sh
. ./radios.sh
. ./nm_world.sh                        # STA=wlan3, the bus, DHCP servers
. ./connman_world.sh
. ./dbus_sessions.sh
trap '' PIPE
PAIRS=${BENCH_PAIRS:-7}
export STAMP_MASK="$LAB_PASSPHRASE"   # stamp shows it as <secret> where a program echoes it
# shellcheck disable=SC2016
# the service's State "ready": the value line after the name line "State"
READY='/string "State"/ ? (k = 1) && 0 : k == 1 && /variant +string "ready"/'
# shellcheck disable=SC2034 # read by dbus_sessions.sh
DECIDING_TYPE=4 DECIDING_BODY=26 DECIDING_PICK=first  # PropertyChanged("State", <"ready">)
# ConnMan keeps no saved LabWPA2 (its settings may stay without the key, not a favourite)
forgot_labwpa2() {
    _s=$CM_DIR/$(service_of LabWPA2)/settings
    [ ! -e "$_s" ] || ! grep -q '^Favorite=true\|^Passphrase=' "$_s"
}
reset_station() {
    # the profile's provisioning file gone takes its service's key with it
    rm -f "$CM_DIR/User_Profile.config"
    not_linked || connmanctl disconnect "$SERVICE" >/dev/null 2>&1
    connmanctl config "$SERVICE" --remove >/dev/null 2>&1
    wait_on 20 "$IW_EVENTS" not_linked && wait_on 20 "$CM_DIR" forgot_labwpa2
}
prepare() { reset_station && scan_until "ConnMan's fresh results" 60 "$CM_LOG" "connmanctl scan wifi" sees_all >/dev/null; }

connmanctl_session() {                # CASE PAIR
    open_session connmanctl "$1" "$2"
    run_stamped "$ST" connmanctl services || { session_fail "connmanctl list $2"; return; }
    [ "$(st_out_count "$ST" '.*(LabWPA2|LabWPA |Caf)')" = 3 ] || { session_fail "connmanctl $2: not 3 networks listed"; return; }
    _t0=$(st_start "$ST")
    _listed=$(st_out_nth "$ST" '(LabWPA2|LabWPA |Caf)' 3)
    _c=$B/connmanctl-connect-$2.st
    rm -f "$IN"; mkfifo "$IN"; : >"$_c"
    ($STAMP --on 'Agent RequestInput' "$LAB_PASSPHRASE" connmanctl <"$IN" >"$_c" 2>>"$B/peer.err" &)
    exec 3>"$IN"
    printf 'agent on\n' >&3
    wait_on 30 "$_c" st_out_at_least "$_c" '.*Agent registered' 1 || { session_fail "connmanctl $2: agent"; return; }
    printf 'connect %s\n' "$SERVICE" >&3
    wait_on 60 "$_c" st_out_at_least "$_c" ".*Connected $SERVICE" 1 || { session_fail "connmanctl $2: connect"; return; }
    _join=$(st_in "$_c" 2)
    _report=$(st_out_first "$_c" "Connected $SERVICE")
    printf 'quit\n' >&3
    exec 3>&-
    wait_on 30 "$_c" st_ended "$_c" || { session_fail "connmanctl $2: did not end"; return; }
    _down=$B/connmanctl-down-$2.st
    run_stamped "$_down" connmanctl disconnect "$SERVICE" || { session_fail "connmanctl $2: disconnect"; return; }
    report_line connmanctl "$1" "$2" "$_t0" "$_listed" "$_join" "$_report" "$(st_start "$_down")" "$READY" || return
    if [ "$2" = "$PAIRS" ]; then sched_window connmanctl; fi
}

service_sends() { sends_of "$(bg_pid "$CM_RUN")"; }
# connmanctl listens for no signal of the service's: its cue is Connect's
# reply, ConnMan's first empty reply after the signal (the bus daemon hands
# that on, and "bus delivers" starts there)
cue_after() {
    service_sends | awk -v t="$1" '
        function us(x,  p) { p = index(x, "."); return substr(x, 1, p - 1) * 1000000 + (("1" substr(x, p + 1)) - 1000000) }
        $2 == 2 && $5 == 0 && us($1) >= us(t) { print 2, $3; exit }'
}
# the time ConnMan sent the signal of that serial
monitor_stamp() { service_sends | awk -v s="$1" '$2 == 4 && $3 == s { print $1; exit }'; }

log "=== radio world: three access points with DHCP servers behind them"
connman_radio_world || exit 1
SERVICE=$(service_of LabWPA2)

log "=== system bus, wpa_supplicant on D-Bus, ConnMan on $STA"
connman_bus_world || exit 1
# BENCH_SAVED (default 0) saved services of the user's besides, of networks
# not on the air, in ConnMan's state directory before it starts.
_i=0
while [ "$_i" -lt "${BENCH_SAVED:-0}" ]; do
    _s=$(service_of "Saved$_i")
    mkdir -p "$CM_DIR/$_s"
    printf '[%s]\nName=Saved%s\nSSID=%s\nFavorite=true\nAutoConnect=false\nPassphrase=saved network %s\n' \
        "$_s" "$_i" "$(hex "Saved$_i")" "$_i" >"$CM_DIR/$_s/settings"
    chmod 600 "$CM_DIR/$_s/settings"
    _i=$((_i + 1))
done
: >"$CM_LOG"
bg_run "$CM_RUN" connmand -n -r -i "$STA" >>"$CM_LOG" 2>&1
connman_up() { on_bus net.connman || bg_ended "$CM_RUN"; }
lab_wait "ConnMan on the bus" 60 "$BUS_EVENTS $CM_RUN.status" connman_up || exit 1
bg_ended "$CM_RUN" && { fail "connmand ended (status $(cat "$CM_RUN.status"))"; tail -n 30 "$CM_LOG" | indent; exit 1; }
[ "${BENCH_SAVED:-0}" = 0 ] || pass "$_i saved services besides"
scan_until "ConnMan sees the three networks" 100 "$CM_LOG" "connmanctl scan wifi" sees_all ||
    { fail "ConnMan's services"; connmanctl services | indent; exit 1; }
start_measuring
start_signal_monitor "type='signal',interface='net.connman.Service',member='PropertyChanged',path='/net/connman/service/$SERVICE'" ||
    { fail "dbus-monitor"; exit 1; }
KEY=$(wpa_passphrase LabWPA2 "$LAB_PASSPHRASE" | sed -n 's/^	psk=//p')
machine_line "ConnMan $(connmand --version)"
pass "three access points, ConnMan on $STA"

alternate_sessions connmanctl 3 "$READY" WLAN_SERVICE=connman
end_checks ConnMan "$CM_LOG"
