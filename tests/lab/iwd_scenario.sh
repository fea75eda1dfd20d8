#!/bin/sh
# iwd_scenario.sh - runs inside the lab VM (busybox sh, root), see
# iwd_lab.sh: one wifi-client session with no WLAN_SERVICE setting while
# iwd (on a system bus of the VM's own) manages the station; standard output
# compared byte for byte, and the link and iwd's network files checked after
# each step. The steps: start-up and its listing; join LabWPA2; disconnect;
# join LabWPA as type 1; a wrong passphrase for LabWPA2; LabWPA2 again with
# the right one (iwd asks the client's Agent after a failed handshake); join
# Café&Co (a network file named by the SSID's hex); exit.
# Exit status: the number of failed checks.
cd /lab || exit 125
. ./checks.sh
. ./radios.sh
. ./dialogue.sh
trap '' PIPE

STEP_S=70                              # bound of one step (30 s scan + 30 s join, and some)
IWD_LOG=/tmp/iwd.log
IWD_DIR=/var/lib/iwd

linked_to() { iw dev "$STA" link | grep -qxF "	SSID: $1"; }       # SSID
not_linked() { iw dev "$STA" link | grep -qx 'Not connected.'; }
# file NAME holds the key derived from PASSPHRASE for SSID
file_has_key() {
    grep -qx "PreSharedKey=$(wpa_passphrase "$2" "$3" | sed -n 's/^	psk=//p')" "$IWD_DIR/$1"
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
bus_up() { [ -S /run/dbus/system_bus_socket ]; }
iwd_station_up() { grep -q 'new state:' "$IWD_LOG"; }
iwd_ended() { ! kill -0 "$IWD_PID" 2>/dev/null; }
# no_attempt_within SECONDS: iwd's log shows no join starting for that long
no_attempt_within() {
    _m=$(($(wc -l <"$IWD_LOG") + 1))
    ! wait_on "$1" "$IWD_LOG" sh -c "tail -n +$_m $IWD_LOG | grep -q 'new state: connecting'"
}

log "=== radio world"
for m in af_alg algif_hash algif_skcipher algif_aead ecb des_generic md4 sha512_generic \
    ecdh_generic pkcs8_key_parser; do modprobe -q "$m"; done
start_radios || { fail "six hwsim radios"; exit 1; }
t=$(up)
start_ap wlan0 LabWPA2 1 2 20 && start_ap wlan1 LabWPA 6 1 10 && start_ap wlan2 "$CAFE" 11 2 0 ||
    { fail "access points"; exit 1; }
pass "three access points up in $(since "$t")s"

log "=== system bus and iwd"
mkdir -p /run/dbus /etc/iwd "$IWD_DIR"; chmod 700 "$IWD_DIR"
echo 'netdev:x:101:' >>/etc/group          # named by iwd's bus policy
od -An -N16 -tx1 /dev/urandom | tr -d ' \n' >/etc/machine-id; echo >>/etc/machine-id
dbus-daemon --config-file=/lab/system_bus.conf --fork --print-pid >/run/dbus/pid &&
    wait_on 10 /run/dbus bus_up || { fail "dbus-daemon"; exit 1; }
printf '[General]\nEnableNetworkConfiguration=false\nUseDefaultInterface=true\n[DriverQuirks]\nDefaultInterface=*\n' \
    >/etc/iwd/main.conf
PHY=phy$(iw dev "$STA" info | sed -n 's/^	wiphy //p')   # iwd leaves the access points' radios alone
: >"$IWD_LOG"
/usr/libexec/iwd -d -p "$PHY" >"$IWD_LOG" 2>&1 &
IWD_PID=$!
wait_on 30 "$IWD_LOG" sh -c 'grep -q "new state:" /tmp/iwd.log || ! kill -0 '"$IWD_PID"
if iwd_ended; then fail "iwd ended"; tail -n 20 "$IWD_LOG" | indent; exit 1; fi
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

log "=== wrong passphrase for LabWPA2"
join LabWPA2 "$LAB_WRONG_PASSPHRASE" 2 && step_check "wrong passphrase" connect-error.out
check "not linked" not_linked
check "the client said why" grep -q 'passphrase is probably wrong' "$CLIENT_ERR"
check "iwd tries nothing of its own for 10 s" no_attempt_within 10

log "=== LabWPA2 again with the right passphrase: iwd asks the Agent"
join LabWPA2 "$LAB_PASSPHRASE" 2 && step_check "join LabWPA2 after a failed one" connected.out
check "linked to LabWPA2" linked_to LabWPA2
# iwd writes a passphrase it got from an Agent into its own file
check "the key came through the Agent" grep -q '^Passphrase=' "$IWD_DIR/LabWPA2.psk"

log "=== join Café&Co: SSID bytes"
join "$CAFE" "$LAB_PASSPHRASE" 2 && step_check "join Café&Co" connected.out
check "linked to Café&Co" linked_to 'Caf\xc3\xa9&Co'
f="=$(hex "$CAFE").psk"
check "$f: the derived key" file_has_key "$f" "$CAFE" "$LAB_PASSPHRASE"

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
