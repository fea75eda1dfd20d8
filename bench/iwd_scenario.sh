#!/bin/sh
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
# starts with iwd knowing no LabWPA2 and the station disconnected. iwd's
# debug log runs through stamp (at a real-time priority), so each line is
# stamped as iwd writes it; the service's own "connected" stamp is its line
# "new state: connected", written when the station is connected, before
# iwd sends Connect's reply (what both programs wait for) and after it
# Station's PropertiesChanged with State "connected" (dbus-monitor's stamp
# of that signal is the cross-check, and comes after the reply). iwctl says
# nothing on success, so its report is its end. Exit status: failed
# sessions and checks.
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
    run_stamped "$B/iwctl-down-$2.st" iwctl station "$STA" disconnect || { session_fail "iwctl $2: disconnect"; return; }
    report_line iwctl "$1" "$2" "$_t0" "$_listed" "$_join" "$_report" "$CONNECTED"
}

# iwd, started by start_iwd, runs under stamp with its standard error (its log)
stamped_iwd() {
    mv /usr/libexec/iwd /usr/libexec/iwd.bin &&
        printf '#!/bin/sh\nexec chrt -f -R 40 stamp --stderr /usr/libexec/iwd.bin "$@"\n' >/usr/libexec/iwd &&
        chmod 755 /usr/libexec/iwd
}
service_stamp_after() {               # T
    awk -v t="$1" '
        function us(x,  p) { p = index(x, "."); return substr(x, 1, p - 1) * 1000000 + (("1" substr(x, p + 1)) - 1000000) }
        $2 == "out" && /new state: connected$/ && us($1) >= us(t) { print $1; exit }' "$IWD_LOG"
}
# iwd's log from 5 ms before its connected stamp after T to 5 ms after it
service_trace() {                     # T
    _s=$(service_stamp_after "$1")
    [ -n "$_s" ] && awk -v s="$_s" '
        function us(x,  p) { p = index(x, "."); return substr(x, 1, p - 1) * 1000000 + (("1" substr(x, p + 1)) - 1000000) }
        $2 == "out" && us($1) >= us(s) - 5000 && us($1) <= us(s) + 5000' "$IWD_LOG" | redact | cut -c 1-200
}

log "=== radio world and iwd"
iwd_radio_world || exit 1
stamped_iwd || { fail "iwd under stamp"; exit 1; }
start_iwd || exit 1
rt_bus_daemon || { fail "dbus-daemon at a real-time priority"; exit 1; }
start_signal_monitor "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',arg0='net.connman.iwd.Station'" ||
    { fail "dbus-monitor"; exit 1; }
KEY=$(wpa_passphrase LabWPA2 "$LAB_PASSPHRASE" | sed -n 's/^	psk=//p')
machine_line "iwd $(/usr/libexec/iwd.bin --version)"
pass "three access points, iwd on $STA"

# One join not measured first: the lab's first connection takes longer
# whichever program makes it.
prepare && iwctl_session warmup 0 >/dev/null || { fail "the warm-up join with iwctl"; exit 1; }

i=1
while [ "$i" -le "$PAIRS" ]; do
    if [ $((i % 2)) = 1 ]; then order="client iwctl"; else order="iwctl client"; fi
    for p in $order; do
        if ! prepare; then fail "preparing pair $i"; SESSION_FAILS=$((SESSION_FAILS + 1)); continue; fi
        if [ "$p" = client ]; then
            client_session fresh "$i" 3 "$CONNECTED" WLAN_SERVICE=iwd
        else
            iwctl_session fresh "$i"
        fi
    done
    log "pair $i of $PAIRS done"
    i=$((i + 1))
done

check "no passphrase or derived key in iwd's log" no_secret_in "$IWD_LOG"
check "no passphrase or derived key in the stamped sessions" no_secret_in "$B"/*.st
check "no passphrase or derived key on the programs' standard error" no_secret_in "$B"/*.err
log "wifi-client's standard error (last session):"; redact <"$B/client.err" | tail -n 5 | indent
log "=== end: $FAILS failed check(s), $SESSION_FAILS failed session(s)"
exit "$FAILS"
