#!/bin/sh
# SPDX-License-Identifier: MIT
# iwd_scenario.sh - runs inside the lab VM (busybox sh, root), see
# iwd_lab.sh: one wifi-client session with no WLAN_SERVICE setting while
# iwd (on a system bus of the VM's own) manages the station; standard output
# compared byte for byte, and the link and iwd's network files checked after
# each step. The steps: start-up and its listing; join LabWPA2; disconnect;
# join LabWPA as type 1; a wrong passphrase for LabWPA2; LabWPA2 again with
# the right one (iwd asks the client's Agent after a failed handshake); join
# Café&Co (a network file named by the SSID's hex); LabWPA2 as type 1 (iwd
# makes no WPA/WPA2 distinction: it joins with WPA2); exit. The profile is
# one network: each move to another SSID leaves iwd knowing that one alone.
# Exit status: the number of failed checks.
cd /lab || exit 125
. ./checks.sh
. ./radios.sh
. ./dialogue.sh
trap '' PIPE

. ./iwd_world.sh
STEP_S=70                              # bound of one step (30 s scan + 30 s join, and some)

linked_to() { iw dev "$STA" link | grep -qxF "	SSID: $1"; }       # SSID
not_linked() { iw dev "$STA" link | grep -qx 'Not connected.'; }
# file NAME holds the key derived from PASSPHRASE for SSID
file_has_key() {
    grep -qx "PreSharedKey=$(wpa_passphrase "$2" "$3" | sed -n 's/^	psk=//p')" "$IWD_DIR/$1"
}
network_files() {                      # iwd keeps hotspot/ too
    for _f in "$IWD_DIR"/*; do case $_f in *.psk | *.open | *.8021x) printf '%s ' "${_f##*/}" ;; esac; done
}
no_passphrase_in() { ! grep -qF "$LAB_PASSPHRASE" "$1" && ! grep -qF "$LAB_WRONG_PASSPHRASE" "$1"; }
join() {                               # SSID PASSPHRASE TYPE
    _n=$(net_index "$1")
    [ -n "$_n" ] || { fail "$1 is not in the listing"; return 1; }
    client_step "$STEP_S" '1\n%s\n%s\n%s\n' "$_n" "$2" "$3"
    log "answered in ${STEP_TIME}s"
}
step_check() {                         # WHAT EXPECTED-FILE
    if step_is "$2"; then pass "$1: output byte for byte"
    else fail "$1: output"; redact <"$CLIENT_ERR" | tail -n 5 | indent; fi
}
# no_attempt_within SECONDS: iwd's log shows no join starting for that long
no_attempt_within() {
    _m=$(($(wc -l <"$IWD_LOG") + 1))
    ! wait_on "$1" "$IWD_LOG" sh -c "tail -n +$_m $IWD_LOG | grep -q 'new state: connecting'"
}

log "=== radio world"
t=$(up)
iwd_radio_world || exit 1
pass "three access points up in $(since "$t")s"

log "=== system bus and iwd"
start_iwd || exit 1
check "iwd manages $STA ($PHY)" iwd_station_up

log "=== start-up: the listing (no WLAN_SERVICE: the automatic choice finds iwd)"
if ! client_start "$STEP_S" WPA_CTRL_DIR=/run/no-supplicant; then
    fail "wifi-client reached no menu (after ${STEP_TIME}s)"
    show_bytes "$STEP_OUT"; redact <"$CLIENT_ERR" | indent; tail -n 30 "$IWD_LOG" | redact | indent
    exit 1
fi
log "start-up took ${STEP_TIME}s"
check "start-up text byte for byte" startup_is
check "interface 0 is iwd's $STA" grep -qF "Interface 0:$STA (iwd" "$CLIENT_OUT"
names=$(listing_names) || { fail "listing lines"; show_bytes "$LISTING"; }
if [ "$names" = "$(printf 'LabWPA2\nLabWPA\n%s' "$CAFE")" ]; then
    pass "listing: LabWPA2, LabWPA, Café&Co, strongest first"
else
    fail "listing"; show_bytes "$LISTING"
fi

log "=== join LabWPA2 (WPA2-PSK)"
join LabWPA2 "$LAB_PASSPHRASE" 2 && step_check "join LabWPA2" connected.out
check "linked to LabWPA2" linked_to LabWPA2
check "LabWPA2.psk: the derived key" file_has_key LabWPA2.psk LabWPA2 "$LAB_PASSPHRASE"
check "LabWPA2.psk: no passphrase" no_passphrase_in "$IWD_DIR/LabWPA2.psk"
check "LabWPA2.psk: mode 0600" test "$(stat -c %a "$IWD_DIR/LabWPA2.psk")" = 600

log "=== disconnect"
client_step "$STEP_S" '2\n'
step_check "disconnect" disconnected.out
check "not linked" not_linked

log "=== join LabWPA with security type 1 (WPA-PSK)"
join LabWPA "$LAB_PASSPHRASE" 1 && step_check "join LabWPA" connected.out
check "linked to LabWPA" linked_to LabWPA

check "the earlier profile's network forgotten: LabWPA.psk alone ($(network_files))" \
    test "$(network_files)" = "LabWPA.psk "

log "=== wrong passphrase for LabWPA2"
join LabWPA2 "$LAB_WRONG_PASSPHRASE" 2 && step_check "wrong passphrase" connect-error.out
check "not linked" not_linked
check "the client said why" grep -q 'passphrase is probably wrong' "$CLIENT_ERR"
check "iwd tries nothing of its own for 10 s" no_attempt_within 10

log "=== LabWPA2 again with the right passphrase: iwd asks the Agent"
join LabWPA2 "$LAB_PASSPHRASE" 2 && step_check "join LabWPA2 after a failed one" connected.out
check "linked to LabWPA2" linked_to LabWPA2
# iwd writes a passphrase it got from an Agent into its own file, once
# connected and on its own time (it renames a new file into place). When
# iwd has read the file the store wrote again before the join asks (seen on
# a loaded emulated armhf guest), it joins with that file's key and asks no
# Agent: either way the key it has must be the derived one.
if settle 30 "$IWD_DIR" grep -q '^Passphrase=' "$IWD_DIR/LabWPA2.psk"; then
    pass "the key came through the Agent"
else
    log "iwd asked no Agent within 30 s: it joined with the network file"
    check "LabWPA2.psk: the derived key (iwd joined with the file)" file_has_key LabWPA2.psk LabWPA2 "$LAB_PASSPHRASE"
fi

log "=== join Café&Co: SSID bytes"
join "$CAFE" "$LAB_PASSPHRASE" 2 && step_check "join Café&Co" connected.out
check "linked to Café&Co" linked_to 'Caf\xc3\xa9&Co'
f="=$(hex "$CAFE").psk"
check "$f: the derived key" file_has_key "$f" "$CAFE" "$LAB_PASSPHRASE"

log "=== the profile is one network: iwd knows Café&Co's alone"
check "iwd's network files: =$(hex "$CAFE").psk alone ($(network_files))" \
    test "$(network_files)" = "=$(hex "$CAFE").psk "

log "=== join LabWPA2 as WPA-PSK (type 1): iwd makes no WPA/WPA2 distinction"
join LabWPA2 "$LAB_PASSPHRASE" 1 && step_check "LabWPA2 as WPA-PSK joins with WPA2" connected.out
check "linked to LabWPA2" linked_to LabWPA2
check "iwd's network files: LabWPA2.psk alone ($(network_files))" \
    test "$(network_files)" = "LabWPA2.psk "

log "=== exit"
st=$(client_exit 10)
check "choice 3: exit status 0 (got ${st:-none})" test "$st" = 0
check "nothing printed after the last menu" test ! -s "$STEP_OUT"
check "no passphrase on the client's standard error" no_passphrase_in "$CLIENT_ERR"
check "no passphrase in iwd's log" no_passphrase_in "$IWD_LOG"
log "the client's standard error:"; redact <"$CLIENT_ERR" | indent
[ "$FAILS" = 0 ] || { log "iwd's log:"; tail -n 40 "$IWD_LOG" | redact | indent; }

log "=== end: $FAILS failed check(s), $(since 0)s since boot"
exit "$FAILS"
