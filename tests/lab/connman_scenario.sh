#!/bin/sh
# SPDX-License-Identifier: MIT
# connman_scenario.sh - runs inside the lab VM (busybox sh, root), see
# connman_lab.sh: one wifi-client session with no WLAN_SERVICE setting while
# ConnMan (over wpa_supplicant on D-Bus, on a system bus of the VM's own)
# manages the station, DHCP servers behind the access points; standard
# output compared byte for byte, the link and ConnMan's state directory
# checked after each step. The steps: start-up and its listing (each
# network once); join LabWPA2 (WPA2-PSK); disconnect; join LabWPA (WPA-PSK,
# TKIP and CCMP) as type 1; a wrong passphrase for LabWPA2; LabWPA2 with the
# right one; Café&Co gone off the air, joined from the listing; exit; the
# user's own provisioning file and saved service byte for byte as before;
# then Wi-Fi switched off, which a second session reports and leaves off.
# Exit status: the number of failed checks.
cd /lab || exit 125
. ./checks.sh
. ./radios.sh
. ./nm_world.sh                        # STA=wlan3, the bus, DHCP servers
. ./connman_world.sh
. ./dialogue.sh
trap '' PIPE

SAVED=/tmp/saved-before                # copies of the user's own files
STEP_S=100                             # bound of one step (30 s scan + 60 s join, and some)

linked_to() { iw dev "$STA" link | grep -qxF "	SSID: $1"; }       # SSID
key_of() { wpa_passphrase "$1" "$2" | sed -n 's/^	psk=//p'; }   # SSID PASSPHRASE
no_passphrase_in() { ! grep -rqF "$LAB_PASSPHRASE" "$@" && ! grep -rqF "$LAB_WRONG_PASSPHRASE" "$@"; }
provisioning_files() { for _f in "$CM_DIR"/*.config; do printf '%s ' "${_f##*/}"; done; }
profile_has_key() {                    # SSID PASSPHRASE: the profile's file names the SSID with its key
    grep -qx "SSID = $(hex "$1")" "$CM_DIR/User_Profile.config" &&
        grep -qx "Passphrase = $(key_of "$1" "$2")" "$CM_DIR/User_Profile.config"
}
join() {                               # SSID PASSPHRASE TYPE
    _n=$(net_index "$1")
    [ -n "$_n" ] || { fail "$1 is not in the listing"; return 1; }
    client_step "$STEP_S" '1\n%s\n%s\n%s\n' "$_n" "$2" "$3"
    log "answered in ${STEP_TIME}s"
}
step_check() {                         # WHAT EXPECTED-FILE...
    _what=$1; shift
    if step_is "$@"; then pass "$_what: output byte for byte ($STEP_MATCH)"
    else fail "$_what: output"; redact <"$CLIENT_ERR" | tail -n 5 | indent; fi
}
# forgotten SSID: ConnMan keeps no saved service of SSID (removed, a
# service's settings may stay behind without the key and not a favourite);
# what it keeps, when it does
forgotten() {
    _s=$CM_DIR/$(service_of "$1")/settings
    [ ! -e "$_s" ] || ! grep -q '^Favorite=true\|^Passphrase=' "$_s" && return 0
    sed 's/^Passphrase=.*/Passphrase=<key>/' "$_s"
    return 1
}
forgotten_both() { forgotten LabWPA2 && forgotten LabWPA; }
connman_ended() { bg_ended "$CM_RUN"; }
connman_up() { on_bus net.connman || connman_ended; }

log "=== radio world: three access points with DHCP servers behind them"
connman_radio_world || exit 1

log "=== system bus, wpa_supplicant on D-Bus, ConnMan on $STA"
connman_bus_world || exit 1
# The user's own: a provisioning file and a saved service, both of networks
# out of range, which the client must leave as they are.
printf '[global]\nName = Office\n\n[service_office]\nType = wifi\nName = Office\nPassphrase = the users own office key\n' \
    >"$CM_DIR/Office.config"
HOME_SERVICE=$CM_DIR/$(service_of LabHome)
mkdir -p "$HOME_SERVICE"
printf '[%s]\nName=LabHome\nSSID=%s\nFavorite=true\nAutoConnect=true\nPassphrase=the users own home key\n' \
    "$(service_of LabHome)" "$(hex LabHome)" >"$HOME_SERVICE/settings"
chmod 600 "$CM_DIR/Office.config" "$HOME_SERVICE/settings"
mkdir -p "$SAVED"; cp -p "$CM_DIR/Office.config" "$HOME_SERVICE/settings" "$SAVED/"
: >"$CM_LOG"
bg_run "$CM_RUN" connmand -n -r -d -i "$STA" >>"$CM_LOG" 2>&1
lab_wait "ConnMan on the bus" 60 "$BUS_EVENTS $CM_RUN.status" connman_up || exit 1
if connman_ended; then fail "connmand ended (status $(cat "$CM_RUN.status"))"; tail -n 30 "$CM_LOG" | indent; exit 1; fi
scan_until "ConnMan sees the three networks" 100 "$CM_LOG" "connmanctl scan wifi" sees_all ||
    { fail "ConnMan's services"; connmanctl services | indent; tail -n 30 "$CM_LOG" | redact | indent; exit 1; }

log "=== start-up: the listing (no WLAN_SERVICE: the automatic choice finds ConnMan)"
if ! client_start "$STEP_S" WLAN_CONNECT_TIMEOUT_MS=60000; then
    fail "wifi-client reached no menu (after ${STEP_TIME}s)"
    show_bytes "$STEP_OUT"; redact <"$CLIENT_ERR" | indent; tail -n 30 "$CM_LOG" | redact | indent
    exit 1
fi
log "start-up took ${STEP_TIME}s"
check "start-up text byte for byte" startup_is
check "interface 0 is ConnMan's $STA" grep -qF "Interface 0:$STA (Con" "$CLIENT_OUT"
names=$(listing_names) || { fail "listing lines"; show_bytes "$LISTING"; }
if [ "$(echo "$names" | sort)" = "$(printf '%s\nLabWPA\nLabWPA2' "$CAFE" | sort)" ]; then
    pass "listing: LabWPA2, LabWPA and Café&Co once each, strongest first"
else
    fail "listing"; show_bytes "$LISTING"
fi

log "=== join LabWPA2 (WPA2-PSK)"
join LabWPA2 "$LAB_PASSPHRASE" 2 && step_check "join LabWPA2" connected.out
check "linked to LabWPA2" linked_to LabWPA2
check "an address from LabWPA2's DHCP server" has_address
check "User_Profile.config: LabWPA2 with the derived key" profile_has_key LabWPA2 "$LAB_PASSPHRASE"
check "User_Profile.config: mode 0600" test "$(stat -c %a "$CM_DIR/User_Profile.config")" = 600
check "no passphrase in ConnMan's directory" no_passphrase_in "$CM_DIR"

log "=== disconnect"
client_step "$STEP_S" '2\n'
step_check "disconnect" disconnected.out
await "not linked" 20 "$IW_EVENTS" not_linked

log "=== join LabWPA (WPA-PSK, TKIP and CCMP) with security type 1"
join LabWPA "$LAB_PASSPHRASE" 1 && step_check "join LabWPA" connected.out
check "linked to LabWPA" linked_to LabWPA
check "User_Profile.config: LabWPA with the derived key" profile_has_key LabWPA "$LAB_PASSPHRASE"
await "the earlier profile's service removed: ConnMan keeps no LabWPA2" 20 "$CM_DIR" forgotten LabWPA2
check "provisioning files: the user's and the profile's ($(provisioning_files))" \
    test "$(provisioning_files)" = "Office.config User_Profile.config "

log "=== wrong passphrase for LabWPA2"
err_mark
join LabWPA2 "$LAB_WRONG_PASSPHRASE" 2 && step_check "wrong passphrase" connect-error.out
check "the client said why" said 'passphrase is probably wrong'
await "not linked" 20 "$IW_EVENTS" not_linked

log "=== LabWPA2 again with the right passphrase"
join LabWPA2 "$LAB_PASSPHRASE" 2 && step_check "join LabWPA2 after a failed one" connected.out
check "linked to LabWPA2" linked_to LabWPA2
check "User_Profile.config: LabWPA2 with the derived key" profile_has_key LabWPA2 "$LAB_PASSPHRASE"

log "=== Café&Co off the air, joined from the listing"
check "Café&Co's hostapd stopped" stop_ap wlan2
err_mark
join "$CAFE" "$LAB_PASSPHRASE" 2 && step_check "join Café&Co, gone" connect-error.out no-bss-list.out
if [ "$STEP_MATCH" = connect-error.out ]; then
    check "the client said the network was not found" said 'was not found on'
else
    check "the client said ConnMan lists it no more" said 'ConnMan lists no network'
fi
await "not linked" 20 "$IW_EVENTS" not_linked

log "=== exit"
st=$(client_exit 10)
check "choice 3: exit status 0 (got ${st:-none})" test "$st" = 0
check "nothing printed after the last menu" test ! -s "$STEP_OUT"

log "=== ConnMan's state directory afterwards"
check "the user's provisioning file byte for byte" cmp "$SAVED/Office.config" "$CM_DIR/Office.config"
check "the user's saved service byte for byte" cmp "$SAVED/settings" "$HOME_SERVICE/settings"
check "provisioning files: the user's and the profile's ($(provisioning_files))" \
    test "$(provisioning_files)" = "Office.config User_Profile.config "
check "User_Profile.config: Café&Co with the derived key" profile_has_key "$CAFE" "$LAB_PASSPHRASE"
check "ConnMan keeps none of the profile's earlier networks (LabWPA2, LabWPA)" forgotten_both
check "no passphrase in ConnMan's directory" no_passphrase_in "$CM_DIR"
check "no passphrase on the client's standard error" no_passphrase_in "$CLIENT_ERR"
check "no passphrase in ConnMan's log" no_passphrase_in "$CM_LOG"
log "the client's standard error:"; redact <"$CLIENT_ERR" | indent

log "=== Wi-Fi switched off: said, and left off"
connmanctl disable wifi >/dev/null 2>&1
client_start "$STEP_S" WLAN_CONNECT_TIMEOUT_MS=60000 || true
check "the client said Wi-Fi is switched off" grep -qF 'Wi-Fi is switched off in ConnMan' "$CLIENT_ERR"
client_exit 10 >/dev/null
check "Wi-Fi still off" sh -c "connmanctl technologies | grep -A4 'Type = wifi' | grep -q 'Powered = False'"
redact <"$CLIENT_ERR" | indent

[ "$FAILS" = 0 ] || { log "ConnMan's log:"; tail -n 60 "$CM_LOG" | redact | indent; }
log "=== end: $FAILS failed check(s), $(since 0)s since boot"
exit "$FAILS"
