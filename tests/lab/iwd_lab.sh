#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# iwd_lab.sh - the radio lab with iwd managing the station: lab.sh with
# iwd_scenario.sh, a system bus and iwd in the VM.
#
# Usage: tests/lab/iwd_lab.sh [lab.sh options]
#
# iwd and its library libell are unpacked from their Debian packages into
# the lab's cache, never installed on the host (iwd's service would take the
# host's Wi-Fi); dbus-daemon comes from the host. For a guest of another
# architecture (--arch), iwd and dbus-daemon are that architecture's, in the
# lab's unpacked packages (foreign.sh).
set -euo pipefail
LAB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
TREE=$(cd "$LAB_DIR/../.." && pwd)
CACHE=${LAB_CACHE:-${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/wifi-client-lab}
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
    [ "${args[$i]}" = --cache ] && CACHE=${args[$((i + 1))]}
done
die() { echo "iwd-lab: error: $*" >&2; exit 125; }
note() { echo "iwd-lab: $*" >&2; }
mkdir -p "$CACHE"

# shellcheck source=tests/lab/foreign.sh
. "$LAB_DIR/foreign.sh"
ARCH=$(guest_arch "$@")
# iwd and libell from their packages, unpacked (never installed) into IWD_ROOT;
# on a foreign guest dbus-daemon too.
if [ "$ARCH" != "$(dpkg --print-architecture)" ]; then
    foreign_unpacked "$@" -- iwd dbus-daemon
    IWD_ROOT=$UROOT LIBDIR=/usr/lib/$TRIPLET DBUS_DAEMON=$UROOT/usr/bin/dbus-daemon
else
    if [[ " $* " != *" --no-install "* ]]; then
        # shellcheck source=tools/lab-packages
        . "$TREE/tools/lab-packages"
        timeout 1800 bash "$TREE/tools/install-deps" "${LAB_DBUS_PACKAGES[@]}" >&2 ||
            die "installing ${LAB_DBUS_PACKAGES[*]} failed"
    fi
    IWD_ROOT=$CACHE/iwd LIBDIR=/usr/lib/x86_64-linux-gnu DBUS_DAEMON=/usr/bin/dbus-daemon
    exec 9>"$CACHE/.iwd.lock"
    flock -w 600 9 || die "$CACHE/.iwd.lock stayed locked for 10 minutes"
    if [ ! -f "$IWD_ROOT/.ok" ]; then
        DL=$CACHE/iwd-dl.$$
        rm -rf "$IWD_ROOT" "$DL"; mkdir -p "$DL"
        apt_run=(bash "$TREE/tools/apt-run")
        (cd "$DL" && "${apt_run[@]}" timeout 600 apt-get download -q iwd libell0) >&2 ||
            ("${apt_run[@]}" timeout 300 apt-get update -q && cd "$DL" &&
             "${apt_run[@]}" timeout 600 apt-get download -q iwd libell0) >&2 ||
            die "apt-get download iwd libell0 failed"
        for deb in "$DL"/*.deb; do dpkg-deb -x "$deb" "$IWD_ROOT"; done
        rm -rf "$DL"
        touch "$IWD_ROOT/.ok"
    fi
    exec 9>&-
fi
ELL=
for f in "$IWD_ROOT$LIBDIR"/libell.so.0*; do [ -f "$f" ] && ELL=$f; done
[ -n "$ELL" ] || die "no libell in $IWD_ROOT"
POLICY=/usr/share/dbus-1/system.d/iwd-dbus.conf
[ -f "$IWD_ROOT$POLICY" ] || POLICY=/etc/dbus-1/system.d/iwd-dbus.conf
exec bash "$LAB_DIR/lab.sh" --scenario "$LAB_DIR/iwd_scenario.sh" \
    --add "$IWD_ROOT/usr/libexec/iwd:/usr/libexec/iwd" \
    --add "$ELL:$LIBDIR/libell.so.0" \
    --add "$IWD_ROOT$POLICY:/usr/share/dbus-1/system.d/iwd-dbus.conf" \
    --add "$DBUS_DAEMON:/usr/bin/dbus-daemon" "$@"
