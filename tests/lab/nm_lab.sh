#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# nm_lab.sh - the radio lab on NetworkManager: lab.sh with nm_scenario.sh and
# what it needs in the VM (NetworkManager 1.42 with its Wi-Fi plugin and
# nmcli, dbus-daemon with dbus-send and dbus-monitor, systemd-udevd). These
# programs run only inside the VM.
# Usage: tests/lab/nm_lab.sh [lab.sh options, e.g. --client FILE --work DIR]
# (with --no-install the packages must be there already)
set -euo pipefail
LAB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
TREE=$(cd "$LAB_DIR/../.." && pwd)
PKGS=(network-manager udev dbus-daemon dbus-bin wpasupplicant)

# nm_adds ROOT: --add options for what the VM needs, from this machine's files
# (ROOT empty) or a guest's unpacked packages in ROOT (foreign_file).
nm_adds() {
    local root=$1 plugin='' f src
    for f in "$root"/usr/lib/*/NetworkManager/*/libnm-device-plugin-wifi.so; do [ -f "$f" ] && plugin=${f#"$root"}; done
    [ -n "$plugin" ] || { echo "lab: error: NetworkManager's Wi-Fi plugin not found" >&2; exit 125; }
    ADDS=()
    for f in /usr/sbin/NetworkManager /usr/bin/nmcli /usr/bin/dbus-daemon /usr/bin/dbus-send \
             /usr/bin/dbus-monitor /usr/bin/udevadm \
             /usr/share/dbus-1/system.d/org.freedesktop.NetworkManager.conf \
             /etc/dbus-1/system.d/wpa_supplicant.conf "$plugin" /usr/lib/systemd/systemd-udevd; do
        src=$f
        [ -z "$root" ] || src=$(foreign_file "$f") || die "no $f in the $ARCH packages"
        ADDS+=(--add "$src:$f")
    done
}

die() { echo "lab: error: $*" >&2; exit 125; }
note() { echo "lab: $*" >&2; }
# shellcheck source=tests/lab/foreign.sh
. "$LAB_DIR/foreign.sh"
ARCH=$(guest_arch "$@")
if [ "$ARCH" != "$(dpkg --print-architecture)" ]; then
    foreign_unpacked "$@" -- "${PKGS[@]}"
    nm_adds "$UROOT"
    exec bash "$LAB_DIR/lab.sh" --scenario "$LAB_DIR/nm_scenario.sh" "${ADDS[@]}" "$@"
fi

# Installing NetworkManager where systemd runs would start it on this machine
# and hand it the host's network: there it must be installed by hand.
# Elsewhere it is installed with a policy-rc.d that keeps the package's
# init script from starting it, unless the machine already has one.
missing=0
for pkg in "${PKGS[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing=1
done
if [ "$missing" = 1 ]; then
    if [ -d /run/systemd/system ] || [ "$(id -u)" != 0 ] || [[ " $* " == *" --no-install "* ]]; then
        echo "lab: error: install ${PKGS[*]} first (as root, without starting them)" >&2
        exit 125
    fi
    policy=/usr/sbin/policy-rc.d ours=0
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\n# no service starts while the radio lab installs its packages\nexit 101\n' \
            >"$policy"
        chmod 755 "$policy"; ours=1
    fi
    rc=0
    timeout 900 bash "$TREE/tools/install-deps" "${PKGS[@]}" >&2 || rc=$?
    [ "$ours" = 0 ] || rm -f "$policy"
    [ "$rc" = 0 ] || { echo "lab: error: installing ${PKGS[*]} failed" >&2; exit 125; }
fi

nm_adds ""
exec bash "$LAB_DIR/lab.sh" --scenario "$LAB_DIR/nm_scenario.sh" "${ADDS[@]}" "$@"
