# SPDX-License-Identifier: MIT
# shellcheck shell=sh
# nm_world.sh - NetworkManager in the lab VM (sourced after checks.sh and
# radios.sh; busybox sh): the system bus, udev, wpa_supplicant on D-Bus only
# and NetworkManager managing $STA alone, DHCP servers behind the access
# points. Used by nm_scenario.sh and the benchmark's bench/nm_scenario.sh.
#
#   radio  SSID     security       channel  tx power  DHCP range
#   wlan0  LabWPA2  WPA2-PSK CCMP  1        20 dBm    192.168.50.0/24
#   wlan1  LabWPA   WPA-PSK CCMP   6        10 dBm    192.168.51.0/24
#   wlan2  LabWPA2  WPA2-PSK CCMP  11        5 dBm    192.168.52.0/24
#   wlan3  the station, the only device NetworkManager manages
STA=wlan3
KEYFILES=/etc/NetworkManager/system-connections
NM_LOG=/tmp/nm.log
BUS_EVENTS=/tmp/bus-names.log         # NameOwnerChanged signals, for waits on names

start_dhcp() {                        # IFACE NET: a DHCP server for NET.0/24 behind IFACE
    ip addr add "$2.1/24" dev "$1" && : >"/tmp/udhcpd-$1.leases" &&
        printf 'start %s.100\nend %s.150\ninterface %s\noption subnet 255.255.255.0\nlease_file %s\n' \
            "$2" "$2" "$1" "/tmp/udhcpd-$1.leases" >"/tmp/udhcpd-$1.conf" &&
        udhcpd "/tmp/udhcpd-$1.conf"
}

# The system bus, as Debian starts it (the policies name the netdev group).
start_bus() {
    mkdir -p /run/dbus /var/lib/dbus
    echo 'netdev:x:101:' >>/etc/group
    od -An -N16 -tx1 /dev/urandom | tr -d ' \n' >/etc/machine-id; echo >>/etc/machine-id
    cp /etc/machine-id /var/lib/dbus/machine-id
    dbus-daemon --config-file=/lab/system_bus.conf --fork --print-pid >/run/dbus/pid &&
        wait_on 10 /run/dbus test -S /run/dbus/system_bus_socket || return 1
    : >"$BUS_EVENTS"
    dbus-monitor --system "type='signal',member='NameOwnerChanged'" >"$BUS_EVENTS" 2>&1 &
    # Each try connects to the bus, a name change the monitor shows once it listens.
    wait_on 10 "$BUS_EVENTS" bus_monitored
}
bus_monitored() { on_bus org.freedesktop.DBus; grep -q NameOwnerChanged "$BUS_EVENTS"; }
on_bus() {                            # NAME: someone owns it
    dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:"$1" 2>/dev/null | grep -q 'boolean true'
}

# NetworkManager ignores devices udev has not seen; it leaves the access
# points' radios alone and runs wpa_supplicant's D-Bus interface.
start_nm() {
    mkdir -p /run/udev && /usr/lib/systemd/systemd-udevd --daemon --resolve-names=never &&
        udevadm trigger --action=add --subsystem-match=net --subsystem-match=rfkill \
            --subsystem-match=ieee80211 && udevadm settle -t 10 || return 1
    wpa_supplicant -u -t -f /tmp/wpa_supplicant.log &
    wait_on 10 "$BUS_EVENTS" on_bus fi.w1.wpa_supplicant1 || return 1
    mkdir -p "$KEYFILES" /etc/NetworkManager/conf.d /var/lib/NetworkManager /run/NetworkManager
    cat >/etc/NetworkManager/NetworkManager.conf <<'CONF'
[main]
plugins=keyfile
no-auto-default=*
dns=none
rc-manager=unmanaged
[keyfile]
unmanaged-devices=interface-name:wlan0;interface-name:wlan1;interface-name:wlan2;interface-name:wlan4
[device]
wifi.backend=wpa_supplicant
wifi.scan-rand-mac-address=no
[connectivity]
enabled=false
CONF
    : >"$NM_LOG"
    NetworkManager --debug >"$NM_LOG" 2>&1 &
    NM_PID=$!
    wait_on 20 "$NM_LOG" sta_disconnected
}
# restart_nm: NetworkManager stopped and started again on what it stored;
# its objects get new paths. Done once the station has settled.
restart_nm() {
    kill "$NM_PID" && wait_on 20 "$BUS_EVENTS" nm_gone || return 1
    NetworkManager --debug >>"$NM_LOG" 2>&1 &
    NM_PID=$!
    wait_on 30 "$NM_LOG" sta_settled
}
nm_gone() { ! kill -0 "$NM_PID" 2>/dev/null && ! on_bus org.freedesktop.NetworkManager; }
sta_settled() { sta_disconnected || sta_connected; }
# supplicant_set PROPERTY VALUE: a property of the station's interface in
# wpa_supplicant, through its D-Bus API as NetworkManager uses it
supplicant_set() {
    _p=$(dbus-send --system --print-reply --dest=fi.w1.wpa_supplicant1 /fi/w1/wpa_supplicant1 \
        fi.w1.wpa_supplicant1.GetInterface string:"$STA" | sed -n 's/.*object path "\(.*\)"/\1/p')
    [ -n "$_p" ] && dbus-send --system --print-reply --dest=fi.w1.wpa_supplicant1 "$_p" \
        org.freedesktop.DBus.Properties.Set string:fi.w1.wpa_supplicant1.Interface \
        string:"$1" variant:"$2" >/dev/null
}
nm_ssids() { nmcli -g SSID device wifi list ifname "$STA" --rescan no 2>/dev/null; }
nm_forgot() { ! nm_ssids | grep -qx "$1"; }   # SSID: NetworkManager's results no longer hold it
# forget_by_scans SSID: scans asked for (at most four) until NetworkManager's
# results no longer hold SSID
forget_by_scans() {
    for _i in 1 2 3 4; do
        nm_forgot "$1" && return 0
        nmcli device wifi rescan ifname "$STA" >/dev/null 2>&1
        wait_on 15 "$NM_LOG" nm_forgot "$1" && return 0
    done
    return 1
}
sta_state() { nmcli -g GENERAL.STATE device show "$STA" 2>/dev/null; }
sta_disconnected() { case "$(sta_state)" in 30*) return 0 ;; esac; return 1; }
sta_connected() { case "$(sta_state)" in 100*) return 0 ;; esac; return 1; }
nm_bssids() { nmcli -g BSSID device wifi list ifname "$STA" --rescan no 2>/dev/null; }
sees_all_aps() { [ "$(nm_bssids | grep -c .)" = "${NM_APS:-3}" ]; }   # NM_APS: a scenario's own count
has_address() { ip -4 addr show dev "$STA" | grep -q 'inet 192\.168\.5'; }

# nm_radio_world: the four radios (NM_RADIOS: more, for a scenario's own
# access points from wlan4 up), the three access points and their DHCP servers
nm_radio_world() {
    modprobe mac80211_hwsim radios="${NM_RADIOS:-4}" && test -e /sys/class/net/$STA || { fail "four hwsim radios"; return 1; }
    start_ap wlan0 LabWPA2 1 2 20 && start_ap wlan1 LabWPA 6 1 10 && start_ap wlan2 LabWPA2 11 2 5 ||
        { fail "access points"; return 1; }
    start_dhcp wlan0 192.168.50 && start_dhcp wlan1 192.168.51 && start_dhcp wlan2 192.168.52 ||
        { fail "DHCP servers"; return 1; }
}
