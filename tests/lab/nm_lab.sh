#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# nm_lab.sh - the radio lab on NetworkManager: lab.sh with nm_scenario.sh and
# what it needs in the VM (NetworkManager 1.42 with its Wi-Fi plugin and
# nmcli, dbus-daemon with dbus-send and dbus-monitor, systemd-udevd; on a
# guest of this machine's architecture also polkitd 122 with Debian's rules,
# polkit's setuid helper and PAM's pam_unix, for the session of a user
# without privileges). These
# programs run only inside the VM: they are unpacked from their Debian
# packages (and the libraries they need) into the lab's cache, never
# installed here, where NetworkManager's service would start and take this
# machine's network (foreign.sh; for a guest of this machine's architecture
# too).
# Usage: tests/lab/nm_lab.sh [lab.sh options, e.g. --client FILE --work DIR]
# (with --no-install the packages must be unpacked in the cache already)
set -euo pipefail
LAB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
TREE=$(cd "$LAB_DIR/../.." && pwd)
PKGS=(network-manager udev dbus-daemon dbus-bin wpasupplicant)

# nm_adds ROOT: --add options for what the VM needs, from the guest's
# unpacked packages in ROOT (foreign_file); on a guest of this machine's
# architecture D-Bus's programs and wpa_supplicant's policy are this
# machine's (installed: they start nothing), since wpa_supplicant's
# libdbus is this machine's too and dbus-daemon wants its own version of it.
nm_adds() {
    local root=$1 plugin='' f src
    for f in "$root"/usr/lib/*/NetworkManager/*/libnm-device-plugin-wifi.so; do [ -f "$f" ] && plugin=${f#"$root"}; done
    [ -n "$plugin" ] || { echo "lab: error: NetworkManager's Wi-Fi plugin not found" >&2; exit 125; }
    ADDS=()
    for f in /usr/sbin/NetworkManager /usr/bin/nmcli /usr/bin/dbus-daemon /usr/bin/dbus-send \
             /usr/bin/dbus-monitor /usr/bin/udevadm \
             /usr/share/dbus-1/system.d/org.freedesktop.NetworkManager.conf \
             /etc/dbus-1/system.d/wpa_supplicant.conf "$plugin" /usr/lib/systemd/systemd-udevd; do
        case "$NATIVE:$f" in
            1:/usr/bin/dbus-*|1:/etc/dbus-1/system.d/wpa_supplicant.conf) src=$f ;;
            *) src=$(foreign_file "$f") || die "no $f in the $ARCH packages" ;;
        esac
        ADDS+=(--add "$src:$f")
    done
    [ "$NATIVE" = 1 ] || return 0
    # polkit, for the scenario's session as a user without privileges: too
    # slow under emulation, so on an ARM guest the scenario leaves it out.
    for f in /usr/lib/polkit-1/polkitd /usr/lib/polkit-1/polkit-agent-helper-1 \
             /usr/share/dbus-1/system.d/org.freedesktop.PolicyKit1.conf; do
        src=$(foreign_file "$f") || die "no $f in the $ARCH packages"
        ADDS+=(--add "$src:$f")
    done
    # the actions and rules of polkitd's and NetworkManager's packages
    ADDS+=(--add "$root/usr/share/polkit-1:/usr/share/polkit-1")
    for f in /usr/lib/$TRIPLET/security/pam_unix.so /usr/lib/$TRIPLET/security/pam_deny.so; do
        [ -f "$f" ] || die "no $f here (libpam-modules)"
        ADDS+=(--add "$f:$f")
    done
}

die() { echo "lab: error: $*" >&2; exit 125; }
note() { echo "lab: $*" >&2; }
# shellcheck source=tools/lab-packages
. "$TREE/tools/lab-packages"
if [[ " $* " != *" --no-install "* ]]; then
    timeout 1800 bash "$TREE/tools/install-deps" "${LAB_DBUS_PACKAGES[@]}" >&2 ||
        die "installing ${LAB_DBUS_PACKAGES[*]} failed"
fi
# shellcheck source=tests/lab/foreign.sh
. "$LAB_DIR/foreign.sh"
ARCH=$(guest_arch "$@")
NATIVE=0 unpacked=()
if [ "$ARCH" = "$(dpkg --print-architecture)" ]; then
    NATIVE=1 PKGS=(network-manager udev polkitd libpolkit-gobject-1-0)
fi
foreign_unpacked "$@" -- "${PKGS[@]}"
nm_adds "$UROOT"
[ "$NATIVE" = 0 ] || unpacked=(--unpacked "$UROOT")
# Status 75: NetworkManager crashed in the VM (the scenario says so, with
# its log), which is NetworkManager's fault, not the client's: again, up to
# three runs in all. On emulated arm64 guests NetworkManager 1.42 was seen
# to segfault while scanning right after a connection's update, in two runs
# in a row of one CI; any other failure ends it at once.
st=75 runs=0
while [ "$st" = 75 ] && [ "$runs" -lt 3 ]; do
    [ "$runs" = 0 ] || note "NetworkManager crashed in the VM: the lab once more"
    runs=$((runs + 1)) st=0
    bash "$LAB_DIR/lab.sh" --scenario "$LAB_DIR/nm_scenario.sh" "${unpacked[@]}" "${ADDS[@]}" "$@" || st=$?
done
exit "$st"
