# SPDX-License-Identifier: MIT
# shellcheck shell=sh
# connman_world.sh - ConnMan's world in the lab VM (sourced after checks.sh,
# radios.sh and nm_world.sh; busybox sh): three access points (LabWPA2,
# LabWPA, Café&Co on wlan0..wlan2) with DHCP servers behind them, a system
# bus of the VM's own, wpa_supplicant on it and ConnMan's settings, before
# connmand starts. Used by connman_scenario.sh and the benchmark's
# bench/connman_scenario.sh.
CM_DIR=/var/lib/connman
# shellcheck disable=SC2034 # read by the scenarios
CM_LOG=/tmp/connman.log
# shellcheck disable=SC2034
CM_RUN=/tmp/connman                    # bg_run's CM_RUN.pid and CM_RUN.status
IW_EVENTS=/tmp/iw-events.log           # the station's link changes, for the waits

not_linked() { iw dev "$STA" link | grep -qx 'Not connected.'; }
service_of() { echo "wifi_${MAC}_$(hex "$1")_managed_psk"; }     # SSID
sees() { connmanctl services 2>/dev/null | grep -q "$(service_of "$1")"; }
sees_all() { sees LabWPA2 && sees LabWPA && sees "$CAFE"; }

# connman_radio_world: the radios, the access points and their DHCP servers;
# MAC is the station's address as ConnMan's service names hold it
connman_radio_world() {
    _t=$(up)
    modprobe mac80211_hwsim radios=4 && test -e "/sys/class/net/$STA" || { fail "four hwsim radios"; return 1; }
    start_ap wlan0 LabWPA2 1 2 20 && start_ap wlan1 LabWPA 6 1 10 "wpa_pairwise=TKIP CCMP" &&
        start_ap wlan2 "$CAFE" 11 2 5 || { fail "access points"; return 1; }
    start_dhcp wlan0 192.168.50 && start_dhcp wlan1 192.168.51 && start_dhcp wlan2 192.168.52 ||
        { fail "DHCP servers"; return 1; }
    pass "three access points up in $(since "$_t")s"
    MAC=$(tr -d ':' <"/sys/class/net/$STA/address")
}
# connman_bus_world: the system bus, the station's link events, wpa_supplicant
# on the bus, and ConnMan's settings: no online check (no internet here: a
# joined service stays "ready") and Wi-Fi on, as a user of the board has it
connman_bus_world() {
    start_bus || { fail "system bus"; return 1; }
    iw event -t >"$IW_EVENTS" 2>&1 &
    wpa_supplicant -u -t -f /tmp/wpa_supplicant.log &
    lab_wait "wpa_supplicant on the bus" 60 "$BUS_EVENTS" on_bus fi.w1.wpa_supplicant1 || return 1
    mkdir -p /etc/connman "$CM_DIR"; chmod 700 "$CM_DIR"
    printf '[General]\nEnableOnlineCheck=false\n' >/etc/connman/main.conf
    printf '[global]\nOfflineMode=false\n\n[WiFi]\nEnable=true\n' >"$CM_DIR/settings"
}
