#!/bin/sh
# SPDX-License-Identifier: MIT
# nm_scenario.sh - runs inside the lab VM (busybox sh, root; see nm_lab.sh):
# one wifi-client session with no WLAN_SERVICE setting at all, on
# NetworkManager (with udev, and wpa_supplicant on D-Bus only), driven step by
# step with standard output compared byte for byte. DHCP servers stand behind
# the access points, since a join succeeds only once the connection has an
# address. The steps: start-up and its listing (each SSID once); join LabWPA2;
# disconnect; join LabWPA as type 1; a wrong passphrase for LabWPA2 (not
# retried); LabWPA2 as type 1 (a mismatch told at once, nothing tried);
# LabWPA off the air until NetworkManager forgets it, back, and joined from the
# listing; NetworkManager restarted under the running client, then LabWPA2
# joined; LabSAE (WPA2-PSK beside WPA3-SAE), which NetworkManager 1.42 joins
# only with the passphrase itself: explained; exit. NetworkManager's stored connection is checked after each
# join. Exit status: the number of failed checks.
#
#   radio  SSID     security       channel  tx power  DHCP range
#   wlan0  LabWPA2  WPA2-PSK CCMP  1        20 dBm    192.168.50.0/24
#   wlan1  LabWPA   WPA-PSK CCMP   6        10 dBm    192.168.51.0/24
#   wlan2  LabWPA2  WPA2-PSK CCMP  11        5 dBm    192.168.52.0/24
#   wlan3  the station, the only device NetworkManager manages
#   wlan4  LabSAE   WPA2-PSK + SAE, PMF optional  3  15 dBm  (no DHCP)
cd /lab || exit 125
. ./checks.sh
. ./radios.sh
. ./dialogue.sh
. ./nm_world.sh
trap '' PIPE
DEVICE_EVENTS=/tmp/device-events.log   # nmcli device monitor: one line per state change
# The scan's bound is the client's default, 30 s; the join's is longer: a
# wrong passphrase takes NetworkManager a scan and the failed handshake
# before it answers, some 22 s here and past 30 s on a loaded two-core
# host, and the checks want its answer, not the client's timeout.
CONNECT_MS=60000
STEP_S=$((30 + CONNECT_MS / 1000 + 30))   # bound of one step of the dialogue

# stored_profile_is SSID PASSPHRASE PROTO: NetworkManager keeps one
# connection "User_Profile", in a keyfile of mode 600 only root may read,
# for SSID, WPA-PSK with PROTO and CCMP, the key derived from PASSPHRASE and
# SSID; no file holds the passphrase
stored_profile_is() {
    _files=$(grep -lx 'id=User_Profile' "$KEYFILES"/* 2>/dev/null)
    [ "$(echo "$_files" | grep -c .)" = 1 ] ||
        { log "not exactly one stored connection User_Profile: $(ls "$KEYFILES" | tr '\n' ' ')"; return 1; }
    [ "$(stat -c %a "$_files")" = 600 ] || { log "$_files is mode $(stat -c %a "$_files")"; return 1; }
    _psk=$(wpa_passphrase "$1" "$2" | sed -n 's/^	psk=//p')
    grep -qx "psk=$_psk" "$_files" || { log "the stored psk is not the derived key"; return 1; }
    for _line in key-mgmt=wpa-psk "proto=$3;" "pairwise=ccmp;" method=auto; do
        grep -qx "$_line" "$_files" || { log "no $_line in $_files"; return 1; }
    done
    _ssid=$(sed -n 's/^ssid=//p' "$_files")
    [ "$_ssid" = "$1" ] || { log "stored ssid is not $1"; return 1; }
    ! grep -rqF "$2" "$KEYFILES" || { log "a keyfile holds the passphrase"; return 1; }
}
profile_check() {                     # SSID PASSPHRASE PROTO
    if stored_profile_is "$@"; then pass "stored: one User_Profile for $1, $3, CCMP, derived key only, mode 600"
    else fail "stored connection for $1"; redact <"$(grep -lx 'id=User_Profile' "$KEYFILES"/* | head -n 1)" | indent; fi
}
joined_check() {                      # SSID
    if sta_connected && has_address && nmcli -g GENERAL.CONNECTION device show "$STA" | grep -qx User_Profile; then
        pass "$STA: connected with User_Profile to $1, address $(ip -4 addr show dev "$STA" | sed -n 's/.*inet \([0-9.]*\).*/\1/p')"
    else
        fail "$STA after joining $1: $(sta_state)"; nmcli device 2>&1 | indent
    fi
}
join() {                              # SSID PASSPHRASE TYPE
    _n=$(net_index "$1")
    [ -n "$_n" ] || { fail "$1 is not in the listing"; return 1; }
    client_step "$STEP_S" '1\n%s\n%s\n%s\n' "$_n" "$2" "$3"
    log "answered in ${STEP_TIME}s"
}
step_check() {                        # WHAT EXPECTED-FILE...
    _what=$1; shift
    if step_is "$@"; then pass "$_what: output byte for byte ($STEP_MATCH)"
    else fail "$_what: output"; redact <"$CLIENT_ERR" | tail -n 5 | indent; fi
}
no_attempt_within() {                 # SECONDS: the device starts no connection meanwhile
    _m=$(($(wc -l <"$DEVICE_EVENTS") + 1))
    ! wait_on "$1" "$DEVICE_EVENTS" sh -c "tail -n +$_m $DEVICE_EVENTS | grep -q 'connecting'"
}
no_passphrase_in() { ! grep -qF "$LAB_PASSPHRASE" "$1" && ! grep -qF "$LAB_WRONG_PASSPHRASE" "$1"; }

log "=== radio world"
NM_RADIOS=5 NM_APS=4
t=$(up)
nm_radio_world || exit 1
start_ap wlan4 LabSAE 3 2 15 "wpa_key_mgmt=WPA-PSK SAE" ieee80211w=1 || { fail "LabSAE"; exit 1; }
pass "four access points, three with DHCP servers, up in $(since "$t")s"
start_bus || { fail "system bus"; exit 1; }
if has_polkit; then
    check "polkitd with Debian's rules on the bus" start_polkit
fi
t=$(up)
if start_nm; then pass "NetworkManager manages $STA ($(sta_state)) after $(since "$t")s"
else fail "NetworkManager on $STA: $(sta_state)"; tail -n 30 "$NM_LOG" | redact | indent; exit 1; fi
: >"$DEVICE_EVENTS"
nmcli device monitor "$STA" >"$DEVICE_EVENTS" 2>&1 &
# NetworkManager's first scan may come before the access points answer: the
# client reuses a scan younger than 30 s, so one that sees them all comes first.
t=$(up)
if scan_until "NetworkManager's scan sees all four access points" 100 "$NM_LOG" nm_rescan sees_all_aps; then
    pass "NetworkManager sees the four access points ($(since "$t")s)"
else fail "NetworkManager's scan: $(nm_bssids | tr '\n' ' ')"; fi

log "=== start-up: the listing, with no WLAN_SERVICE"
if ! client_start "$STEP_S" WLAN_CONNECT_TIMEOUT_MS=$CONNECT_MS; then
    fail "wifi-client reached no menu (after ${STEP_TIME}s)"
    show_bytes "$STEP_OUT"; redact <"$CLIENT_ERR" | indent
    client_exit 10 >/dev/null
    nmcli device wifi list 2>&1 | indent
    exit "$FAILS"
fi
log "start-up took ${STEP_TIME}s"
check "start-up text byte for byte" startup_is
check "interface: $STA first, through NetworkManager" grep -q "Interface 0:$STA (Net" "$STEP_OUT"
if names=$(listing_names); then pass "listing lines: numbered from 0, signal 0 to 100, strongest first"
else fail "listing lines"; show_bytes "$LISTING"; fi
if [ "$(echo "$names" | sort | tr '\n' ' ')" = "LabSAE LabWPA LabWPA2 " ]; then
    pass "listing: LabWPA2, LabWPA and LabSAE, each once (LabWPA2 has two access points)"
else
    fail "listing: LabWPA2, LabWPA and LabSAE, each once"; show_bytes "$LISTING"
    nmcli -f SSID,BSSID,SIGNAL device wifi list --rescan no 2>&1 | indent
fi

log "=== join LabWPA2 (WPA2-PSK)"
join LabWPA2 "$LAB_PASSPHRASE" 2 && step_check "join LabWPA2" connected.out
joined_check LabWPA2
profile_check LabWPA2 "$LAB_PASSPHRASE" rsn

log "=== disconnect"
client_step "$STEP_S" '2\n'
step_check "disconnect" disconnected.out
# NetworkManager answers Disconnect before the device has left DEACTIVATING
await "$STA disconnected" 30 "$DEVICE_EVENTS" sta_disconnected || log "$STA: $(sta_state)"

log "=== join LabWPA with security type 1 (WPA-PSK)"
join LabWPA "$LAB_PASSPHRASE" 1 && step_check "join LabWPA" connected.out
joined_check LabWPA
profile_check LabWPA "$LAB_PASSPHRASE" wpa

log "=== wrong passphrase for LabWPA2"
join LabWPA2 "$LAB_WRONG_PASSPHRASE" 2 && step_check "wrong passphrase" connect-error.out
check "the reason on standard error" sh -c "tail -n 1 $CLIENT_ERR | grep -q 'passphrase is probably wrong'"
profile_check LabWPA2 "$LAB_WRONG_PASSPHRASE" rsn
# from FAILED, where the join ended, on NetworkManager's own time
await "left disconnected" 30 "$DEVICE_EVENTS" sta_disconnected || log "$STA: $(sta_state)"
t=$(up)
check "no new attempt for 12 s" no_attempt_within 12
check "still disconnected after $(since "$t")s ($(sta_state))" sta_disconnected

log "=== join LabWPA2 as WPA-PSK (type 1): it offers WPA2-PSK only"
err_mark
_m=$(($(wc -l <"$DEVICE_EVENTS") + 1))
join LabWPA2 "$LAB_PASSPHRASE" 1 && step_check "LabWPA2 as WPA-PSK" connect-error.out
check "told as a mismatch on standard error" \
    said "offers WPA2-PSK (CCMP), the profile asks for WPA-PSK with AES"
check "answered before any attempt (device events)" \
    sh -c "! tail -n +$_m $DEVICE_EVENTS | grep -q connecting"
profile_check LabWPA2 "$LAB_PASSPHRASE" wpa
check "still disconnected ($(sta_state))" sta_disconnected

log "=== LabWPA off the air until NetworkManager forgets it, back, then joined from the listing"
check "the supplicant drops an entry missing from one scan" supplicant_set BSSExpireCount uint32:1
check "LabWPA's hostapd stopped" stop_ap wlan1
t=$(up)
if forget_by_scans LabWPA; then pass "NetworkManager forgot LabWPA after $(since "$t")s"
else fail "NetworkManager still lists LabWPA after its scans"; nm_ssids | indent; fi
check "LabWPA's hostapd started again" start_ap wlan1 LabWPA 6 1 10
err_mark
join LabWPA "$LAB_PASSPHRASE" 1 && step_check "join LabWPA, missing from NetworkManager's results" connected.out
joined_check LabWPA
check "no 'latest scan' refusal on standard error" not_said "latest scan"
profile_check LabWPA "$LAB_PASSPHRASE" wpa

log "=== NetworkManager restarted under the running client, then join LabWPA2"
client_step "$STEP_S" '2\n'
step_check "disconnect" disconnected.out
t=$(up)
if restart_nm; then pass "NetworkManager restarted, $STA $(sta_state) after $(since "$t")s"
else fail "NetworkManager restart: $(sta_state)"; tail -n 20 "$NM_LOG" | redact | indent; fi
err_mark
join LabWPA2 "$LAB_PASSPHRASE" 2 && step_check "join LabWPA2 after the restart" connected.out
joined_check LabWPA2
check "no 'latest scan' refusal on standard error" not_said "latest scan"
profile_check LabWPA2 "$LAB_PASSPHRASE" rsn

log "=== join LabSAE: WPA2-PSK beside WPA3-SAE, which NetworkManager 1.42 joins with SAE"
err_mark
join LabSAE "$LAB_PASSPHRASE" 2 && step_check "LabSAE" connect-error.out
check "explained on standard error" said "offers WPA3-SAE beside WPA2-PSK"
check "left disconnected ($(sta_state))" sta_disconnected
profile_check LabSAE "$LAB_PASSPHRASE" rsn

log "=== exit"
st=$(client_exit 10)
check "choice 3: exit status 0 (got ${st:-none})" test "$st" = 0
check "nothing printed after the last menu" test ! -s "$STEP_OUT"
check "no passphrase on the client's standard error" no_passphrase_in "$CLIENT_ERR"
check "no passphrase in NetworkManager's log" no_passphrase_in "$NM_LOG"
log "the client's standard error:"; redact <"$CLIENT_ERR" | indent
[ "$FAILS" = 0 ] || { log "NetworkManager's log, last lines:"; tail -n 40 "$NM_LOG" | redact | indent; }

# A user without privileges and without a session (as over SSH) at a
# terminal: lab-tty runs the client as labuser on a pty, its standard
# output captured apart, and types a password only while the terminal's
# echo is off. polkit asks, through the client's own agent, for an
# administrator's password under Debian's policy, for nothing under a rule
# that says YES, and for labuser's own under AUTH_SELF_KEEP.
TTY_SCREEN=/tmp/tty.screen TTY_SECRETS=/tmp/tty.secrets
prompts() { grep -o 'password for [a-z]*: ' "$TTY_SCREEN" | wc -l; }
# fresh_scan: a scan of root's, waited for, so that the client's next
# listing reuses it instead of asking for one (which labuser may not do
# without a password either)
fresh_scan() { nmcli -g SSID device wifi list ifname "$STA" --rescan yes >/dev/null 2>&1; }
tty_start() {
    rm -f "$TTY_SECRETS"; mkfifo "$TTY_SECRETS"; : >"$TTY_SCREEN"
    fresh_scan
    CLIENT_LAUNCH="lab-tty 1001 1001 $TTY_SCREEN $TTY_SECRETS" client_start "$STEP_S" WLAN_CONNECT_TIMEOUT_MS=$CONNECT_MS &&
        startup_is
}
prompted_or_done() { step_done "$1" || [ "$(prompts)" -gt "$2" ]; }
# converse PASSWORD DELAY FORMAT ARG...: types a step's lines, answers each
# password prompt on the terminal with PASSWORD (the first DELAY seconds
# after it appeared) until the client is at its menu again. ASKED: the
# prompts of the step, as "password for USER: " lines.
converse() {
    _pw=$1 _delay=$2; shift 2
    _size=$(wc -c <"$CLIENT_OUT") _seen=$(prompts) _asked=$(prompts)
    fresh_scan
    # shellcheck disable=SC2059
    printf "$@" >&3
    while wait_on "$STEP_S" "$CLIENT_FILES $TTY_SCREEN" prompted_or_done "$_size" "$_asked" && ! step_done "$_size"; do
        _asked=$(prompts)
        if [ "$_delay" -gt 0 ]; then
            # and a scan then, as the step's began it: the listing after
            # the step has one younger than 30 s again
            log "a password prompt; the answer $_delay s later"; sleep "$_delay"; _delay=0
            fresh_scan
        fi
        printf '%s\n' "$_pw" >"$TTY_SECRETS"
    done
    client_wait "$STEP_S" "$_size"
    ASKED=$(grep -o 'password for [a-z]*: ' "$TTY_SCREEN" | tail -n +$((_seen + 1)))
}
asked_is() {                          # COUNT USER: the step's prompts
    [ "$(echo "$ASKED" | grep -c .)" = "$1" ] && ! echo "$ASKED" | grep . | grep -qv "password for $2: " && return 0
    log "asked: $(echo "$ASKED" | grep -c .) prompt(s): $(echo "$ASKED" | tr '\n' '|')"; return 1
}
unseen() { ! grep -qF "$LAB_ADMIN_PASSWORD" "$1" && ! grep -qF "$LAB_USER_PASSWORD" "$1"; }
tty_show() { log "the terminal showed:"; redact <"$TTY_SCREEN" | cat -A | indent; }
tty_exit() {                          # WHAT
    st=$(client_exit 10)
    check "$1: exit status 0 (got ${st:-none})" test "$st" = 0
    check "$1: no password on the terminal, standard output or error" sh -c \
        "! grep -qF '$LAB_ADMIN_PASSWORD' $TTY_SCREEN $CLIENT_OUT $CLIENT_ERR && ! grep -qF '$LAB_USER_PASSWORD' $TTY_SCREEN $CLIENT_OUT $CLIENT_ERR"
    [ "$FAILS" = 0 ] || { tty_show; log "standard error:"; redact <"$CLIENT_ERR" | indent; }
}
tty_failed() { fail "labuser's session reached no menu"; show_bytes "$STEP_OUT"; tty_show; client_exit 10 >/dev/null; }
# rule_session RESULT PASSWORD PROMPTS WHAT: under the administrator's rule
# that says RESULT for labuser, a join asks PROMPTS times for labuser's
# PASSWORD, the disconnect after it nothing
rule_session() {
    log "=== labuser at a terminal, a rule that says $1: $4"
    check "the administrator's rule: $1" polkit_rule "polkit.Result.$1"
    tty_start || { tty_failed; return; }
    converse "$2" 0 '1\n%s\n%s\n2\n' "$(net_index LabWPA2)" "$LAB_PASSPHRASE"
    step_check "labuser joins LabWPA2" connected.out
    check "asked $3 time(s), for labuser's password" asked_is "$3" labuser
    joined_check LabWPA2
    converse "$2" 0 '2\n'
    step_check "labuser disconnects" disconnected.out
    check "nothing asked" asked_is 0 labuser
    await "$STA disconnected" 30 "$DEVICE_EVENTS" sta_disconnected || log "$STA: $(sta_state)"
    tty_exit "labuser's session under $1"
}
if has_polkit; then
    log "=== labuser at a terminal, Debian's policy: labadmin's password"
    check "after root's session: disconnected ($(sta_state))" sta_disconnected
    if tty_start; then
        pass "labuser's session: start-up text byte for byte"
        _i=$(net_index LabWPA2)
        converse "$LAB_ADMIN_PASSWORD" 40 '1\n%s\n%s\n2\n' "$_i" "$LAB_PASSPHRASE"
        step_check "labuser joins LabWPA2, labadmin's password typed 40 s after the prompt" connected.out
        check "asked twice for labadmin's password (store, then control)" asked_is 2 labadmin
        joined_check LabWPA2
        profile_check LabWPA2 "$LAB_PASSPHRASE" rsn
        converse "$LAB_ADMIN_PASSWORD" 0 '2\n'
        step_check "labuser disconnects" disconnected.out
        check "asked once for labadmin's password" asked_is 1 labadmin
        await "$STA disconnected" 30 "$DEVICE_EVENTS" sta_disconnected || log "$STA: $(sta_state)"
        err_mark
        converse "not-the-password" 0 '1\n%s\n%s\n2\n' "$_i" "$LAB_PASSPHRASE"
        step_check "a wrong password: the join fails" connect-error.out
        check "asked once (the store's consent is kept)" asked_is 1 labadmin
        check "said so on standard error" said "the password is probably wrong"
        check "still disconnected ($(sta_state))" sta_disconnected
        tty_exit "labuser's session"
    else
        tty_failed
    fi

    rule_session YES "$LAB_ADMIN_PASSWORD" 0 "nothing asked"
    rule_session AUTH_SELF_KEEP "$LAB_USER_PASSWORD" 2 "labuser's own password (to store, to control; then kept)"
    check "the rule taken away" polkit_rule ''
    [ "$FAILS" = 0 ] || { log "polkitd's log:"; redact <"$POLKIT_LOG" | tail -n 30 | indent; }
fi

log "=== end: $FAILS failed check(s), $(since 0)s since boot"
# NetworkManager itself ended by a fault signal (SIGILL, SIGABRT, SIGBUS,
# SIGFPE, SIGSEGV: seen once, a segfault of NetworkManager's under an
# emulated arm64 guest on a loaded host, right after a connection update):
# not the client's doing; nm_lab.sh runs the lab once more on status 75.
if grep -qxE '13[2-6]|139' "$NM_RUN.ends" 2>/dev/null; then
    log "NetworkManager crashed (exit statuses $(tr '\n' ' ' <"$NM_RUN.ends")): a fault of NetworkManager's own"
    exit 75
fi
exit "$FAILS"
