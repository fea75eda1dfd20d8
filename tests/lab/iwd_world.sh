# SPDX-License-Identifier: MIT
# shellcheck shell=sh
# iwd_world.sh - iwd in the lab VM (sourced after checks.sh and radios.sh;
# busybox sh): the crypto modules iwd needs, the radios and three access
# points (LabWPA2, LabWPA, Café&Co on wlan0..wlan2), a system bus of the VM's
# own and iwd managing $STA alone. Used by iwd_scenario.sh and the
# benchmark's bench/iwd_scenario.sh.
IWD_LOG=/tmp/iwd.log
IWD_DIR=/var/lib/iwd
IWD_RUN=/tmp/iwd                      # bg_run's IWD_RUN.pid and IWD_RUN.status

bus_up() { [ -S /run/dbus/system_bus_socket ]; }
iwd_station_up() { grep -q 'new state:' "$IWD_LOG"; }
iwd_ended() { bg_ended "$IWD_RUN"; }
iwd_settled() {                       # the station up, or iwd ended; its log's last line when neither
    iwd_station_up || iwd_ended && return 0
    echo "iwd runs, no station state yet; its log's last line: $(tail -n 1 "$IWD_LOG")"
    return 1
}

iwd_radio_world() {
    for m in af_alg algif_hash algif_skcipher algif_aead ecb des_generic md4 sha512_generic \
        ecdh_generic pkcs8_key_parser; do modprobe -q "$m"; done
    start_radios || { fail "six hwsim radios"; return 1; }
    start_ap wlan0 LabWPA2 1 2 20 && start_ap wlan1 LabWPA 6 1 10 && start_ap wlan2 "$CAFE" 11 2 0 ||
        { fail "access points"; return 1; }
}

# The bus, then iwd on the station's radio only (it leaves the access points'
# radios alone), under bg_run.
start_iwd() {
    mkdir -p /run/dbus /etc/iwd "$IWD_DIR"; chmod 700 "$IWD_DIR"
    echo 'netdev:x:101:' >>/etc/group          # named by iwd's bus policy
    od -An -N16 -tx1 /dev/urandom | tr -d ' \n' >/etc/machine-id; echo >>/etc/machine-id
    dbus-daemon --config-file=/lab/system_bus.conf --fork --print-pid >/run/dbus/pid &&
        lab_wait "system bus up" 60 /run/dbus bus_up || { fail "dbus-daemon"; return 1; }
    printf '[General]\nEnableNetworkConfiguration=false\nUseDefaultInterface=true\n[DriverQuirks]\nDefaultInterface=*\n' \
        >/etc/iwd/main.conf
    PHY=phy$(iw dev "$STA" info | sed -n 's/^	wiphy //p')
    : >"$IWD_LOG"
    bg_run "$IWD_RUN" /usr/libexec/iwd -d -p "$PHY" >>"$IWD_LOG" 2>&1
    lab_wait "iwd manages $STA" 90 "$IWD_LOG $IWD_RUN.status" iwd_settled
    if iwd_ended; then fail "iwd ended (status $(cat "$IWD_RUN.status"))"; tail -n 20 "$IWD_LOG" | indent; return 1; fi
}
