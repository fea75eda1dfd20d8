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
# The users come first: the bus reads the policies' user names once, at its
# start, and polkitd, whose name only the user polkitd may own, would lose
# it and exit at the bus's next reload of them.
start_bus() {
    mkdir -p /run/dbus /var/lib/dbus
    echo 'netdev:x:101:' >>/etc/group
    [ ! -x "$POLKITD" ] || lab_users
    od -An -N16 -tx1 /dev/urandom | tr -d ' \n' >/etc/machine-id; echo >>/etc/machine-id
    cp /etc/machine-id /var/lib/dbus/machine-id
    dbus-daemon --config-file=/lab/system_bus.conf --fork --print-pid >/run/dbus/pid &&
        lab_wait "system bus up" 60 /run/dbus test -S /run/dbus/system_bus_socket || return 1
    : >"$BUS_EVENTS"
    dbus-monitor --system "type='signal',member='NameOwnerChanged'" >"$BUS_EVENTS" 2>&1 &
    # Each try connects to the bus, a name change the monitor shows once it listens.
    lab_wait "bus monitor listening" 60 "$BUS_EVENTS" bus_monitored
}

# polkit (only where nm_lab.sh brought it: not on an ARM guest): polkitd with
# Debian's policy and rules, no logind, so a user counts as neither local
# nor active (as over SSH); pam_unix behind polkit's setuid helper. labuser
# is in no group of its own; labadmin, in sudo, is the administrator
# Debian's rules name.
POLKITD=/usr/lib/polkit-1/polkitd
POLKIT_HELPER=/usr/lib/polkit-1/polkit-agent-helper-1
POLKIT_LOG=/tmp/polkitd.log
POLKIT_RULES=/etc/polkit-1/rules.d
LAB_USER_PASSWORD=lab-user-secret-4711
LAB_ADMIN_PASSWORD=lab-admin-secret-0815
has_polkit() { [ -x "$POLKITD" ] && [ -x /lab/bin/lab-tty ]; }
lab_users() {
    cat >>/etc/passwd <<'USERS'
polkitd:x:996:996:polkit:/nonexistent:/bin/sh
labuser:x:1001:1001::/tmp:/bin/sh
labadmin:x:1002:1002::/tmp:/bin/sh
USERS
    printf 'sudo:x:27:labadmin\npolkitd:x:996:\nlabuser:x:1001:\nlabadmin:x:1002:\n' >>/etc/group
    _u=$(echo "$LAB_USER_PASSWORD" | mkpasswd -m sha512 -P 0) && _a=$(echo "$LAB_ADMIN_PASSWORD" | mkpasswd -m sha512 -P 0) &&
        printf 'root:*:20000:0:99999:7:::\npolkitd:!*:20000::::::\nlabuser:%s:20000:0:99999:7:::\nlabadmin:%s:20000:0:99999:7:::\n' \
            "$_u" "$_a" >/etc/shadow && chmod 600 /etc/shadow
}
start_polkit() {
    # the image is root's: the helper's setuid bit, and rules polkitd may read
    chmod 4755 "$POLKIT_HELPER" && mkdir -p "$POLKIT_RULES" /var/lib/polkit-1 && chmod 755 /etc/polkit-1 "$POLKIT_RULES" ||
        return 1
    mkdir -p /etc/pam.d
    # polkit's helper checks the password against /etc/shadow; any other
    # service is refused, as PAM's fallback "other"
    printf 'auth required pam_unix.so\naccount required pam_unix.so\n' >/etc/pam.d/polkit-1
    printf 'auth required pam_deny.so\naccount required pam_deny.so\n' >/etc/pam.d/other
    : >"$POLKIT_LOG"
    # It changes to the user polkitd itself. Without --no-debug: its log says
    # when it has read the rules (again).
    "$POLKITD" >>"$POLKIT_LOG" 2>&1 &
    lab_wait "polkitd on the bus" 60 "$BUS_EVENTS" on_bus org.freedesktop.PolicyKit1
}
# polkit_rule JS: the administrator's rule for labuser's NetworkManager
# actions (none: no rule); done once polkitd has read the rules again
polkit_rule() {
    _n=$(grep -c 'Finished loading' "$POLKIT_LOG")
    if [ -n "$1" ]; then
        printf 'polkit.addRule(function(action, subject) {\n  if (action.id.indexOf("org.freedesktop.NetworkManager.") == 0 && subject.user == "labuser")\n    return %s;\n});\n' \
            "$1" >"$POLKIT_RULES/10-lab.rules.tmp" && mv "$POLKIT_RULES/10-lab.rules.tmp" "$POLKIT_RULES/10-lab.rules"
    else
        rm -f "$POLKIT_RULES/10-lab.rules"
    fi
    lab_wait "polkitd read the rules again" 30 "$POLKIT_LOG" rules_reloaded "$_n"
}
rules_reloaded() { [ "$(grep -c 'Finished loading' "$POLKIT_LOG")" -gt "$1" ]; }
bus_monitored() { on_bus org.freedesktop.DBus; grep -q NameOwnerChanged "$BUS_EVENTS"; }
on_bus() {                            # NAME: someone owns it
    dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:"$1" 2>/dev/null | grep -q 'boolean true'
}

# NetworkManager ignores devices udev has not seen; it leaves the access
# points' radios alone and runs wpa_supplicant's D-Bus interface. udevadm
# settle waits on udev's queue itself, within its bound (-t).
start_nm() {
    mkdir -p /run/udev && /usr/lib/systemd/systemd-udevd --daemon --resolve-names=never &&
        udevadm trigger --action=add --subsystem-match=net --subsystem-match=rfkill \
            --subsystem-match=ieee80211 || return 1
    _t=$(up)
    udevadm settle -t 60 || { log "lab: udev's queue not empty within 60 s"; return 1; }
    log "lab: udev settled in $(since "$_t") s (bound 60 s)"
    wpa_supplicant -u -t -f /tmp/wpa_supplicant.log &
    lab_wait "wpa_supplicant on the bus" 60 "$BUS_EVENTS" on_bus fi.w1.wpa_supplicant1 || return 1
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
    run_nm && lab_wait "NetworkManager up, $STA disconnected" 90 "$NM_LOG $NM_RUN.status" nm_settles sta_disconnected &&
        nm_runs
}
# NetworkManager in the foreground under bg_run (NM_RUN.pid, NM_RUN.status);
# NM_PID is its pid.
NM_RUN=/tmp/nm
run_nm() { bg_run "$NM_RUN" NetworkManager --debug >>"$NM_LOG" 2>&1 && NM_PID=$(bg_pid "$NM_RUN"); }
# restart_nm: NetworkManager stopped (SIGTERM, as systemctl stops it) and
# started again on what it stored; its objects get new paths. Done once the
# station has settled. Its end wakes the wait through NM_RUN.status, its
# name leaving the bus through the bus monitor's lines.
restart_nm() {
    kill "$NM_PID" && lab_wait "NetworkManager ended and off the bus" 90 "$BUS_EVENTS $NM_RUN.status" nm_gone ||
        return 1
    run_nm && lab_wait "NetworkManager up again, $STA settled" 90 "$NM_LOG $NM_RUN.status" nm_settles sta_settled &&
        nm_runs
}
nm_gone() {
    bg_ended "$NM_RUN" && ! on_bus org.freedesktop.NetworkManager && return 0
    if bg_ended "$NM_RUN"; then echo "NetworkManager ended (status $(cat "$NM_RUN.status")), its name still on the bus"
    else echo "NetworkManager (pid $NM_PID) runs, state $(sed -n 's/^State:[[:space:]]*//p' "/proc/$NM_PID/status")"; fi
    return 1
}
# nm_settles PREDICATE: the station is as PREDICATE says, or NetworkManager
# has ended (which ends the wait; nm_runs then fails); what it is, when not
nm_settles() {
    bg_ended "$NM_RUN" || "$1" && return 0
    echo "$STA: $(sta_state)"
    return 1
}
nm_runs() { ! bg_ended "$NM_RUN" || { log "NetworkManager ended, status $(cat "$NM_RUN.status")"; return 1; }; }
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
nm_forgot() {                         # SSID: NetworkManager's results no longer hold it
    _ssids=$(nm_ssids)
    ! echo "$_ssids" | grep -qx "$1" && return 0
    echo "NetworkManager lists: $(echo "$_ssids" | tr '\n' ' ')"
    return 1
}
nm_rescan() { nmcli device wifi rescan ifname "$STA"; }
# forget_by_scans SSID: scans asked for until NetworkManager's results no
# longer hold SSID. It takes some 40 to 55 s and three or four scans here,
# on x86-64 and on emulated ARM alike.
forget_by_scans() {
    nm_forgot "$1" || SCAN_ROUND=15 scan_until "NetworkManager forgot $1" 180 "$NM_LOG" nm_rescan nm_forgot "$1"
}
sta_state() { nmcli -g GENERAL.STATE device show "$STA" 2>/dev/null; }
sta_disconnected() { case "$(sta_state)" in 30*) return 0 ;; esac; return 1; }
sta_connected() { case "$(sta_state)" in 100*) return 0 ;; esac; return 1; }
nm_bssids() { nmcli -g BSSID device wifi list ifname "$STA" --rescan no 2>/dev/null; }
sees_all_aps() {                      # NM_APS: a scenario's own count
    _seen=$(nm_bssids)
    [ "$(echo "$_seen" | grep -c .)" = "${NM_APS:-3}" ] && return 0
    echo "NetworkManager sees $(echo "$_seen" | grep -c .) of ${NM_APS:-3}: $(echo "$_seen" | tr '\n' ' ')"
    return 1
}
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
