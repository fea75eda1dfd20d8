# SPDX-License-Identifier: MIT
# shellcheck shell=sh
# radios.sh - the lab's radio world (sourced by the scenario, busybox sh):
# mac80211_hwsim radios wlan0..wlan7; hostapd access points on wlan0..wlan4,
# wlan6 and wlan7; wpa_supplicant on wlan5 with a control directory,
# update_config=1, scan results that expire after 10 s, and one network of
# the user's own (LabHome, out of range), and an event monitor on its
# control socket.
#
#   radio  SSID       security                        channel  tx power  signal
#   wlan0  LabWPA2    WPA2-PSK CCMP                   1        20 dBm    -30 dBm
#   wlan6  LabPMF     WPA2-PSK CCMP, 802.11w required 2        18 dBm    -32 dBm
#   wlan3  LabShared  WPA2-PSK CCMP                   3        15 dBm    -35 dBm
#   wlan1  LabWPA     WPA-PSK CCMP                    6        10 dBm    -40 dBm
#   wlan7  LabMixed   WPA-PSK TKIP + WPA2-PSK CCMP    4         8 dBm    -42 dBm
#   wlan4  LabShared  WPA2-PSK CCMP                   9         5 dBm    -45 dBm
#   wlan2  Café&Co    WPA2-PSK CCMP                   11        0 dBm    -50 dBm
# hwsim receives at the sender's tx power - 50 dBm and refuses tx powers
# below 0 dBm, so every lab signal is -50 dBm or better (quality 100 when it
# is 2 x (dBm + 100), clamped); the powers differ so "strongest first" has
# one right order.
LAB_PASSPHRASE='correct horse battery'
# shellcheck disable=SC2034 # the scenarios' and checks.sh's
LAB_WRONG_PASSPHRASE='wrong horse battery'
# shellcheck disable=SC2034 # the scenarios' and the worlds'
CAFE=$(printf 'Caf\303\251&Co')       # UTF-8 bytes: e-acute is c3 a9
STA=wlan5
CTRL=/run/wpa_supplicant
STA_CONF=/tmp/wpa_supplicant.conf
STA_LOG=/tmp/wpa_supplicant.log
EVENTS=/tmp/wpa-events.log            # "[uptime] EVENT", from the monitor
STA_PID=/run/station/wpa_supplicant.pid
APS=/tmp/ap

cli() { wpa_cli -p "$CTRL" -i "$STA" "$@"; }
mac() { cat "/sys/class/net/$1/address"; }

# The module's init registers every radio's interface before modprobe returns
# (sysfs offers no inotify events to wait on anyway), so one look suffices.
start_radios() {
    modprobe mac80211_hwsim radios=8 && test -e /sys/class/net/wlan7
}

# start_ap IFACE SSID CHANNEL WPA-VERSION TXPOWER-DBM [LINE...]: a WPA-PSK
# access point, with CCMP for WPA version 1 or 2 (version 3, both, names its
# ciphers in the extra hostapd configuration LINEs); the SSID goes in as hex
# so its bytes are exactly these. Under
# emulation hostapd's probe responses can come after the scan has left the
# channel; beacons come from the kernel, so a short beacon interval (25 TU)
# makes every scan see every access point. One channel each, for the same reason.
# hostapd runs in the foreground under bg_run, whose IFACE.status stop_ap
# waits on. Its log (line-buffered) gets a line at each change of the
# interface's state, the last being AP-ENABLED.
start_ap() {
    mkdir -p "$APS"
    _iface=$1 _ssid=$2 _channel=$3 _wpa=$4 _power=$5; shift 5
    {
        echo "interface=$_iface"
        echo "driver=nl80211"
        echo "ctrl_interface=/run/hostapd"
        echo "ssid2=$(hex "$_ssid")"
        echo "hw_mode=g"
        echo "channel=$_channel"
        echo "beacon_int=25"
        echo "wpa=$_wpa"
        echo "wpa_key_mgmt=WPA-PSK"
        case "$_wpa" in 2) echo "rsn_pairwise=CCMP" ;; 1) echo "wpa_pairwise=CCMP" ;; esac
        for _line in "$@"; do echo "$_line"; done
        echo "wpa_passphrase=$LAB_PASSPHRASE"
    } >"$APS/$_iface.conf"
    : >"$APS/$_iface.log"
    bg_run "$APS/$_iface" hostapd -t -f "$APS/$_iface.log" "$APS/$_iface.conf"
    lab_wait "hostapd on $_iface up" 60 "$APS/$_iface.log $APS/$_iface.status" ap_settled "$_iface" &&
        ap_enabled "$_iface" && iw dev "$_iface" set txpower fixed "$((_power * 100))"
}
ap_state() { hostapd_cli -p /run/hostapd -i "$1" status 2>&1 | sed -n 's/^state=//p'; }
ap_enabled() { [ "$(ap_state "$1")" = ENABLED ]; }
ap_ended() { bg_ended "$APS/$1"; }
ap_settled() {                        # IFACE: enabled or ended; what it is, when neither
    _as=$(ap_state "$1")
    [ "$_as" = ENABLED ] || ap_ended "$1" && return 0
    echo "hostapd on $1: state ${_as:-unknown}, its log's last line: $(tail -n 1 "$APS/$1.log")"
    return 1
}
ap_gone() {                           # IFACE: hostapd has ended
    ap_ended "$1" && return 0
    echo "hostapd on $1 (pid $(cat "$APS/$1.pid")) still runs, state $(ap_state "$1")"
    return 1
}
stop_ap() { kill "$(bg_pid "$APS/$1")" && lab_wait "hostapd on $1 stopped" 60 "$APS/$1.status" ap_gone "$1"; }

# The station's configuration already holds a network of the user's own,
# LabHome (out of range), which joins through wifi-client must leave enabled.
# Scan results expire after 10 s (the shortest the supplicant allows; its
# default is 180 s), so that the scenario can wait past it.
# wpa_supplicant -B returns once its control socket is bound; the wait wakes
# on entries appearing in the control directory all the same.
start_station() {
    mkdir -p "$CTRL" "$(dirname "$STA_PID")"
    printf 'ctrl_interface=DIR=%s\nupdate_config=1\nbss_expiration_age=10\n' "$CTRL" >"$STA_CONF"
    wpa_passphrase LabHome "$LAB_PASSPHRASE" | grep -v '^	#psk=' >>"$STA_CONF"
    run_station
}
run_station() {
    wpa_supplicant -B -Dnl80211 -i "$STA" -c "$STA_CONF" -t -f "$STA_LOG" -P "$STA_PID" &&
        lab_wait "wpa_supplicant answers on $CTRL/$STA" 60 "$CTRL" cli ping
}
# restart_station: as a package upgrade or systemctl restart does it: the
# supplicant ends (SIGTERM), and starts again on the configuration it saved.
# It removes its control socket, and its pid file last of all, as it ends
# (in a directory of its own, so that the logs' writes to /tmp wake no try).
station_gone() {
    [ ! -e "$CTRL/$STA" ] && [ ! -e "$STA_PID" ] && return 0
    echo "wpa_supplicant: control socket $(ls "$CTRL" | tr '\n' ' '), pid file $(cat "$STA_PID" 2>&1)"
    return 1
}
stop_station() {
    kill "$(cat "$STA_PID")" && lab_wait "wpa_supplicant stopped" 60 "$CTRL $(dirname "$STA_PID")" station_gone
}
restart_station() { stop_station && run_station; }

# An interactive wpa_cli attached to the control socket gets every event as
# "<level>EVENT" (scan events go only to attached monitors, not to the log).
# wpa_cli reads its standard input only once it is attached, so the removal
# of a dummy network typed there makes an event this monitor gets: ready once
# it is in EVENTS. The sleep only holds wpa_cli's input open.
start_monitor() {
    : >"$EVENTS"
    _id=$(cli add_network | tail -n 1)
    { echo "remove_network $_id"; exec sleep 100000; } | wpa_cli -p "$CTRL" -i "$STA" 2>&1 |
        while IFS= read -r line; do
            case "$line" in *'<'[0-9]'>'*) echo "[$(up)] ${line#*<[0-9]>}" ;; esac
        done >>"$EVENTS" &
    lab_wait "event monitor attached" 60 "$EVENTS" grep -q CTRL-EVENT-NETWORK-REMOVED "$EVENTS"
}
event_mark() { echo $(($(wc -l <"$EVENTS") + 1)); }              # next event's line
events_since() { tail -n +"$1" "$EVENTS"; }                       # LINE

# bss_ssid_hex BSSID: the SSID bytes the station received from that access
# point, from the first information element (id 0) of its BSS entry
bss_ssid_hex() {
    cli bss "$1" | sed -n 's/^ie=//p' |
        awk '{ if (substr($0, 1, 2) != "00") exit 1
               n = index("0123456789abcdef", substr($0, 3, 1)) * 16 + index("0123456789abcdef", substr($0, 4, 1)) - 17
               print substr($0, 5, 2 * n) }'
}

# ---------------------------------------------------------------- station checks
status_has() { cli status | grep -qxF "$1"; }                      # KEY=VALUE
wpa_state() { cli status | sed -n 's/^wpa_state=//p'; }
# left alone: no connection, and not scanning or joining again by itself
left_disconnected() { case "$(wpa_state)" in DISCONNECTED|INACTIVE) return 0 ;; esac; return 1; }
# no_attempt_within SECONDS: the supplicant starts no authentication meanwhile
no_attempt_within() {
    _m=$(event_mark)
    ! wait_on "$1" "$EVENTS" sh -c "tail -n +$_m $EVENTS | grep -qE 'Trying to (authenticate|associate)'"
}

# saved_profile_is SSID PASSPHRASE PROTO: the saved configuration holds one
# network with id_str "User_Profile", for SSID, with the key derived from
# PASSPHRASE and SSID, WPA-PSK, PROTO, CCMP, management-frame protection
# when offered; the passphrase appears nowhere;
# LabHome is still there and enabled
saved_profile_is() {
    awk '/^network=\{/ { blk = ""; inb = 1; next }
         inb && /^\}/ { inb = 0; if (blk ~ /\tid_str="User_Profile"\n/) { n++; printf "%s", blk }; next }
         inb { blk = blk $0 "\n" }
         END { exit n != 1 }' "$STA_CONF" >/tmp/profile.conf ||
        { log "not exactly one network with id_str=\"User_Profile\""; return 1; }
    _ssid=$(sed -n 's/^	ssid=//p' /tmp/profile.conf)
    case "$_ssid" in \"*\") _ssid=$(hex "$(echo "$_ssid" | sed 's/^"\(.*\)"$/\1/')") ;; esac
    [ "$_ssid" = "$(hex "$1")" ] || { log "saved ssid is not $1"; return 1; }
    _psk=$(wpa_passphrase "$1" "$2" | sed -n 's/^	psk=//p')
    grep -qx "	psk=$_psk" /tmp/profile.conf ||
        { log "saved psk is not the key derived from passphrase and SSID"; return 1; }
    for _line in key_mgmt=WPA-PSK "proto=$3" pairwise=CCMP ieee80211w=1; do
        grep -qx "	$_line" /tmp/profile.conf || { log "no $_line"; return 1; }
    done
    ! grep -qF "$2" "$STA_CONF" || { log "the passphrase is in the saved configuration"; return 1; }
    awk '/^network=\{/ { blk = ""; inb = 1; next }
         inb && /^\}/ { inb = 0; if (blk ~ /\tssid="LabHome"\n/ && blk !~ /\tdisabled=1\n/) n++; next }
         inb { blk = blk $0 "\n" }
         END { exit n != 1 }' "$STA_CONF" || { log "LabHome is missing or disabled"; return 1; }
}
show_config() { redact <"$STA_CONF" | indent; }
