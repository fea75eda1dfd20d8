#!/bin/sh
# SPDX-License-Identifier: MIT
# scenario.sh - runs inside the lab VM (busybox sh, root), see lab.sh: one
# wifi-client session on the wpa_supplicant service, driven step by step;
# standard output compared byte for byte, and the supplicant's STATUS and
# saved configuration (once the client has saved it) checked after each step. The steps: start-up and its
# listing; join LabWPA2; disconnect; join LabWPA as type 1 (the second join);
# a wrong passphrase; join Café&Co; join LabShared; join LabPMF (management
# frames protected, required by the access point); LabWPA2 joined as type 1
# and LabMixed (TKIP in its WPA part) as type 1: mismatches; idle until the
# supplicant's scan results have expired, then join LabWPA2; the supplicant
# restarted under the running client, then join Café&Co; LabWPA's access
# point stopped, then joined; 1000 saved networks, two joins among them and
# the configuration checked to hold them as they were; exit; then a second
# session whose join is ended by SIGTERM while it waits, after which the
# saved file must be byte for byte as before and the running networks
# enabled and disabled as before. One session means one scan of the
# client's own at start-up; later ones come when a network is missing from
# the results (the supplicant also rescans on its own when a join finds its
# results stale).
# Exit status: the number of failed checks.
cd /lab || exit 125
. ./checks.sh
. ./radios.sh
. ./dialogue.sh
trap '' PIPE                          # a client that died fails a check, not the shell

SCAN_MS=30000                         # the service's bounds (a full scan here takes ~9 s)
CONNECT_MS=30000
STEP_S=$(((SCAN_MS + CONNECT_MS) / 1000 + 30))   # bound of one step of the dialogue

log "=== radio world"
start_radios || { fail "six hwsim radios"; exit 1; }
t=$(up)
start_ap wlan0 LabWPA2 1 2 20 && start_ap wlan1 LabWPA 6 1 10 &&
    start_ap wlan2 "$CAFE" 11 2 0 && start_ap wlan3 LabShared 3 2 15 &&
    start_ap wlan4 LabShared 9 2 5 && start_ap wlan6 LabPMF 2 2 18 ieee80211w=2 &&
    start_ap wlan7 LabMixed 4 3 8 wpa_pairwise=TKIP rsn_pairwise=CCMP ||
    { fail "access points"; redact <"$(ls -t "$APS"/*.log | head -n 1)" | indent; exit 1; }
pass "seven access points up in $(since "$t")s"
start_station || { fail "wpa_supplicant on $STA"; redact <"$STA_LOG" | indent; exit 1; }
start_monitor || { fail "event monitor"; exit 1; }
pass "wpa_supplicant on $STA, control sockets: $(ls "$CTRL" | tr '\n' ' ')"

scanned() {                           # IFACE SSID: its access point, with the exact SSID bytes
    check "the supplicant's scan holds $2 at $(mac "$1")" \
        test "$(bss_ssid_hex "$(mac "$1")")" = "$(hex "$2")"
}
sees_all_aps() {                      # what is missing from the supplicant's results, when any is
    _missing=
    for _ap in wlan0 wlan1 wlan2 wlan3 wlan4 wlan6 wlan7; do
        [ -n "$(cli bss "$(mac "$_ap")")" ] || _missing="$_missing $_ap"
    done
    [ -z "$_missing" ] && return 0
    echo "not in the supplicant's scan results:$_missing"; return 1
}
check_scanned() {
    scanned wlan0 LabWPA2; scanned wlan1 LabWPA; scanned wlan2 "$CAFE"
    scanned wlan3 LabShared; scanned wlan4 LabShared; scanned wlan6 LabPMF
    scanned wlan7 LabMixed
}

# join SSID PASSPHRASE TYPE: menu choice 1 for the listed network SSID
join() {
    _n=$(net_index "$1")
    [ -n "$_n" ] || { fail "$1 is not in the listing"; return 1; }
    client_step "$STEP_S" '1\n%s\n%s\n%s\n' "$_n" "$2" "$3"
    log "answered in ${STEP_TIME}s (connect bound $((CONNECT_MS / 1000)) s)"
}
# The client saves a second after a step that changed the configuration
# (once for a store and the join after it), so the file may change yet.
profile_check() {                     # SSID PASSPHRASE PROTO
    if settle 10 "$(dirname "$STA_CONF")" saved_profile_is "$@"; then pass "saved configuration: one User_Profile, for $1, derived key, no passphrase; LabHome enabled"
    else fail "saved configuration for $1"; show_config; fi
}
completed_as() {                      # SSID KEY_MGMT
    status_has wpa_state=COMPLETED && status_has "ssid=$1" && status_has "key_mgmt=$2" &&
        status_has id_str=User_Profile
}
# The client reports on the supplicant's CTRL-EVENT-CONNECTED, sent as it
# reaches COMPLETED; on a loaded two-core host STATUS was seen back in
# 4WAY_HANDSHAKE right after it (a handshake run again), and the next
# COMPLETED sends the event again.
completed_check() {                   # SSID KEY_MGMT
    if settle 30 "$EVENTS" completed_as "$1" "$2"; then
        pass "STATUS: COMPLETED, $1, $2, id_str=User_Profile"
    else
        fail "STATUS after joining $1"; cli status | indent
    fi
}
not_completed() { ! status_has wpa_state=COMPLETED; }
either() { _f=$1; "$_f" "$2" || "$_f" "$3"; }        # FUNCTION ARG1 ARG2
no_passphrase_in() { ! grep -qF "$LAB_PASSPHRASE" "$1" && ! grep -qF "$LAB_WRONG_PASSPHRASE" "$1"; }
# the supplicant's scan results no longer hold access point IFACE (its log,
# at debug level, gets a line when an entry goes: wpa_cli's monitor drops
# the BSS-REMOVED events)
bss_gone() { [ -z "$(cli bss "$(mac "$1")")" ]; }
step_check() {                        # WHAT EXPECTED-FILE...
    _what=$1; shift
    if step_is "$@"; then pass "$_what: output byte for byte ($STEP_MATCH)"
    else fail "$_what: output"; redact <"$CLIENT_ERR" | tail -n 5 | indent; fi
}

log "=== start-up: the listing"
CLIENT_ENV="WLAN_SERVICE=wpa_supplicant WPA_CTRL_DIR=$CTRL WLAN_SCAN_TIMEOUT_MS=$SCAN_MS WLAN_CONNECT_TIMEOUT_MS=$CONNECT_MS"
# shellcheck disable=SC2086
if ! client_start "$STEP_S" $CLIENT_ENV; then
    fail "wifi-client reached no menu (after ${STEP_TIME}s, bound ${STEP_S}s)"
    show_bytes "$STEP_OUT"; redact <"$CLIENT_ERR" | indent
    client_exit 10 >/dev/null
    log "the radio world on its own, for comparison:"
    scan_until "the supplicant's scan holds the seven access points" 60 "$EVENTS" "cli scan" sees_all_aps
    check_scanned
    log "=== end: $FAILS failed check(s), $(since 0)s since boot"
    exit "$FAILS"
fi
log "start-up with its scan took ${STEP_TIME}s"
check "start-up text byte for byte" startup_is
if names=$(listing_names); then pass "listing lines: numbered from 0, signal strength 0 to 100, strongest first"
else fail "listing lines"; show_bytes "$LISTING"; fi
if [ "$names" = "$(printf 'LabWPA2\nLabPMF\nLabShared\nLabWPA\nLabMixed\n%s' "$CAFE")" ]; then
    pass "listing: LabWPA2, LabPMF, LabShared, LabWPA, LabMixed, Café&Co, each once, in the order of their signal"
else
    fail "listing: LabWPA2, LabPMF, LabShared, LabWPA, LabMixed, Café&Co, each once, in the order of their signal"
    show_bytes "$LISTING"; cli scan_results | indent
fi
check_scanned

log "=== join LabWPA2 (WPA2-PSK) with the right passphrase"
join LabWPA2 "$LAB_PASSPHRASE" 2 && step_check "join LabWPA2" connected.out
completed_check LabWPA2 WPA2-PSK
profile_check LabWPA2 "$LAB_PASSPHRASE" RSN

log "=== disconnect"
client_step "$STEP_S" '2\n'
step_check "disconnect" disconnected.out
check "STATUS: wpa_state no longer COMPLETED ($(wpa_state))" not_completed
profile_check LabWPA2 "$LAB_PASSPHRASE" RSN

log "=== join LabWPA with security type 1 (WPA-PSK); the second join"
join LabWPA "$LAB_PASSPHRASE" 1 && step_check "join LabWPA" connected.out
completed_check LabWPA WPA-PSK
profile_check LabWPA "$LAB_PASSPHRASE" WPA

log "=== wrong passphrase for LabWPA2"
join LabWPA2 "$LAB_WRONG_PASSPHRASE" 2 && step_check "wrong passphrase" connect-error.out
profile_check LabWPA2 "$LAB_WRONG_PASSPHRASE" RSN
check "left disconnected ($(wpa_state))" left_disconnected
t=$(up)
check "no new attempt for 12 s (longer than the supplicant's 10 s back-off)" no_attempt_within 12
check "still disconnected after $(since "$t")s ($(wpa_state))" left_disconnected

log "=== join Café&Co: SSID bytes"
join "$CAFE" "$LAB_PASSPHRASE" 2 && step_check "join Café&Co" connected.out
completed_check 'Caf\xc3\xa9&Co' WPA2-PSK
check "STATUS: the bssid of Café&Co's access point" status_has "bssid=$(mac wlan2)"
profile_check "$CAFE" "$LAB_PASSPHRASE" RSN

log "=== join LabShared: one network, two access points"
join LabShared "$LAB_PASSPHRASE" 2 && step_check "join LabShared" connected.out
completed_check LabShared WPA2-PSK
check "STATUS: the bssid of one of LabShared's access points" \
    either status_has "bssid=$(mac wlan3)" "bssid=$(mac wlan4)"

log "=== join LabPMF: the access point requires management-frame protection (802.11w)"
join LabPMF "$LAB_PASSPHRASE" 2 && step_check "join LabPMF" connected.out
completed_check LabPMF WPA2-PSK
check "STATUS: management frames protected (mgmt_group_cipher)" \
    sh -c "wpa_cli -p $CTRL -i $STA status | grep -q '^mgmt_group_cipher=BIP'"
profile_check LabPMF "$LAB_PASSPHRASE" RSN

log "=== join LabWPA2 as WPA-PSK (type 1): it offers WPA2-PSK only"
err_mark
join LabWPA2 "$LAB_PASSPHRASE" 1 && step_check "LabWPA2 as WPA-PSK" connect-error.out
check "told as a mismatch on standard error" \
    said "offers WPA2-PSK (CCMP), the profile asks for WPA-PSK with AES"
profile_check LabWPA2 "$LAB_PASSPHRASE" WPA

log "=== join LabMixed as WPA-PSK (type 1): its WPA part offers TKIP only"
err_mark
join LabMixed "$LAB_PASSPHRASE" 1 && step_check "LabMixed as WPA-PSK" connect-error.out
check "told as a mismatch on standard error" \
    said "offers WPA-PSK (TKIP), WPA2-PSK (CCMP), the profile asks for WPA-PSK with AES"

log "=== idle past the supplicant's bss_expiration_age, then join LabWPA2"
client_step "$STEP_S" '2\n'
step_check "disconnect" disconnected.out
t=$(up)
cli log_level DEBUG >/dev/null
if wait_on 60 "$STA_LOG" bss_gone wlan0; then
    pass "LabWPA2's scan entry expired after $(since "$t")s idle"
else
    fail "LabWPA2's scan entry did not expire within 60 s"; cli bss "$(mac wlan0)" | indent
fi
cli log_level INFO >/dev/null
err_mark
join LabWPA2 "$LAB_PASSPHRASE" 2 && step_check "join LabWPA2 after the results expired" connected.out
completed_check LabWPA2 WPA2-PSK
check "nothing on standard error for this join" not_said "wifi-client"
profile_check LabWPA2 "$LAB_PASSPHRASE" RSN

log "=== wpa_supplicant restarted under the running client, then join Café&Co"
check "wpa_supplicant restarted on its saved configuration" restart_station
err_mark
join "$CAFE" "$LAB_PASSPHRASE" 2 && step_check "join Café&Co after the restart" connected.out
completed_check 'Caf\xc3\xa9&Co' WPA2-PSK
profile_check "$CAFE" "$LAB_PASSPHRASE" RSN

log "=== LabWPA's access point goes away after the listing"
check "LabWPA's hostapd stopped" stop_ap wlan1
join LabWPA "$LAB_PASSPHRASE" 1 && step_check "join the vanished LabWPA" connect-error.out no-bss-list.out
check "left disconnected ($(wpa_state))" left_disconnected
profile_check LabWPA "$LAB_PASSPHRASE" WPA

log "=== 1000 saved networks (every seventh disabled): two quick joins, then each as it was"
# network_states: "ssid disabled" for each of the user's networks in the saved file
network_states() {
    awk '/^network=\{/ { ssid = ""; dis = ""; own = 0; inb = 1; next }
         inb && /^\}/ { inb = 0; if (!own) print ssid dis; next }
         inb && /^\tssid=/ { ssid = $0 } inb && /^\tdisabled=1$/ { dis = " disabled" }
         inb && /^\tid_str="User_Profile"$/ { own = 1 }' "$STA_CONF"
}
saved_as_before() { network_states | cmp -s - /tmp/states.before && saved_profile_is "$CAFE" "$LAB_PASSPHRASE" RSN; }
awk 'BEGIN { for (i = 0; i < 1000; i++)
    printf "network={\n\tssid=\"Saved%04d\"\n\tkey_mgmt=NONE\n%s}\n", i, i % 7 == 3 ? "\tdisabled=1\n" : "" }' >>"$STA_CONF"
network_states >/tmp/states.before
check "wpa_supplicant restarted with $(grep -c disabled /tmp/states.before) of $(wc -l </tmp/states.before) networks disabled" restart_station
err_mark
join LabWPA2 "$LAB_PASSPHRASE" 2 && step_check "join LabWPA2 among 1000 saved networks" connected.out
join "$CAFE" "$LAB_PASSPHRASE" 2 && step_check "join Café&Co among 1000 saved networks" connected.out
completed_check 'Caf\xc3\xa9&Co' WPA2-PSK
if saved_as_before || wait_on 20 "$(dirname "$STA_CONF")" saved_as_before; then
    pass "saved configuration: the 1000 networks as they were, the profile for Café&Co"
else
    fail "saved configuration after two joins among 1000 networks"
    network_states | diff /tmp/states.before - | head -n 20 | indent
fi
check "nothing on standard error for these joins" not_said "wifi-client"

log "=== exit"
st=$(client_exit 10)
check "choice 3: exit status 0 (got ${st:-none})" test "$st" = 0
check "nothing printed after the last menu" test ! -s "$STEP_OUT"
check "no passphrase on the client's standard error" no_passphrase_in "$CLIENT_ERR"
check "no passphrase in the supplicant's log" no_passphrase_in "$STA_LOG"
log "the client's standard error:"; redact <"$CLIENT_ERR" | indent

log "=== a join ended by SIGTERM while it waits: the configuration as it was"
# SIGTERM, as a shutdown or a closed SSH session sends it: a program this
# shell starts in the background has SIGINT ignored, and the client leaves
# an ignored signal ignored (Ctrl-C at a terminal takes the same path).
# What the user's networks are in the running supplicant (disabled or not),
# as far as wpa_cli's reply holds them, the profile's two SSIDs left out:
# the store made before the join may have replaced the profile there; the
# saved file is compared whole.
running_states() {
    cli list_networks | awk -F '\t' 'NR > 1 && $2 != "LabWPA2" && $2 !~ /^Caf/ {
        print $2 ($4 ~ /DISABLED/ ? " disabled" : "") }'
}
others_disabled() { [ "$(cli list_networks | grep -c DISABLED)" -gt "$(grep -c disabled /tmp/running.before)" ]; }
cp "$STA_CONF" /tmp/conf.before
running_states >/tmp/running.before
# shellcheck disable=SC2086
if client_start "$STEP_S" $CLIENT_ENV; then
    # a wrong passphrase: the supplicant tries for a while
    printf '1\n%s\n%s\n2\n' "$(net_index LabWPA2)" "$LAB_WRONG_PASSPHRASE" >&3
    # SELECT_NETWORK has disabled the others: the join is waiting
    if wait_on 60 "$EVENTS" others_disabled; then
        kill -TERM "$(pidof wifi-client)"
        wait_on 30 "$CLIENT_FILES" client_ended
        check "ended by the signal (status $(cat "$CLIENT_STATUS"), want 143)" test "$(cat "$CLIENT_STATUS")" = 143
        check "the saved configuration byte for byte as before" cmp -s "$STA_CONF" /tmp/conf.before
        if running_states | cmp -s - /tmp/running.before; then
            pass "the running supplicant's networks enabled and disabled as before (the $(wc -l </tmp/running.before) others wpa_cli lists)"
        else
            fail "the running supplicant's networks after the interrupt"
            running_states | diff /tmp/running.before - | head -n 20 | indent
        fi
    else
        fail "the join began (the other networks disabled) within 60 s"
    fi
    exec 3>&-
else
    fail "wifi-client started again reached no menu"
fi
check "no passphrase on the client's standard error" no_passphrase_in "$CLIENT_ERR"

log "=== end: $FAILS failed check(s), $(since 0)s since boot"
exit "$FAILS"
