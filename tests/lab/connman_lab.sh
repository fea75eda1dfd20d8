#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# connman_lab.sh - the radio lab with ConnMan managing the station over
# wpa_supplicant: lab.sh with connman_scenario.sh, a system bus, the
# supplicant on D-Bus and connmand in the VM.
#
# Usage: tests/lab/connman_lab.sh [lab.sh options]
#
# connmand (and connmanctl, for the lab's own looks) are unpacked from
# Debian's connman package into the lab's cache, never installed on the
# host: installing it starts its service, which takes every interface of
# the host. dbus-daemon and wpa_supplicant's bus policy come from the host.
# x86-64 guests only.
set -euo pipefail
LAB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
TREE=$(cd "$LAB_DIR/../.." && pwd)
CACHE=${LAB_CACHE:-${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/wifi-client-lab}
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
    [ "${args[$i]}" = --cache ] && CACHE=${args[$((i + 1))]}
    [ "${args[$i]}" = --arch ] && [ "${args[$((i + 1))]}" != "$(dpkg --print-architecture)" ] &&
        { echo "connman-lab: only on this machine's architecture" >&2; exit 77; }
done
die() { echo "connman-lab: error: $*" >&2; exit 125; }
mkdir -p "$CACHE"

if [[ " $* " != *" --no-install "* ]]; then
    # shellcheck source=tools/lab-packages
    . "$TREE/tools/lab-packages"
    timeout 1800 bash "$TREE/tools/install-deps" "${LAB_DBUS_PACKAGES[@]}" >&2 ||
        die "installing ${LAB_DBUS_PACKAGES[*]} failed"
fi
ROOT=$CACHE/connman
exec 9>"$CACHE/.connman.lock"
flock -w 600 9 || die "$CACHE/.connman.lock stayed locked for 10 minutes"
if [ ! -f "$ROOT/.ok" ]; then
    DL=$CACHE/connman-dl.$$
    rm -rf "$ROOT" "$DL"; mkdir -p "$DL"
    apt_run=(bash "$TREE/tools/apt-run")
    (cd "$DL" && "${apt_run[@]}" timeout 600 apt-get download -q connman) >&2 ||
        ("${apt_run[@]}" timeout 300 apt-get update -q && cd "$DL" &&
         "${apt_run[@]}" timeout 600 apt-get download -q connman) >&2 ||
        die "apt-get download connman failed"
    for deb in "$DL"/*.deb; do dpkg-deb -x "$deb" "$ROOT"; done
    rm -rf "$DL"
    touch "$ROOT/.ok"
fi
exec 9>&-
POLICY=/usr/share/dbus-1/system.d/connman.conf
[ -f "$ROOT$POLICY" ] || die "no $POLICY in $ROOT"
SUPPLICANT_POLICY=/etc/dbus-1/system.d/wpa_supplicant.conf
[ -f "$SUPPLICANT_POLICY" ] || SUPPLICANT_POLICY=/usr/share/dbus-1/system.d/wpa_supplicant.conf
exec bash "$LAB_DIR/lab.sh" --scenario "$LAB_DIR/connman_scenario.sh" \
    --add "$ROOT/usr/sbin/connmand:/usr/sbin/connmand" \
    --add "$ROOT/usr/bin/connmanctl:/usr/bin/connmanctl" \
    --add "$ROOT$POLICY:$POLICY" \
    --add "$SUPPLICANT_POLICY:$SUPPLICANT_POLICY" \
    --add /usr/bin/dbus-daemon:/usr/bin/dbus-daemon \
    --add /usr/bin/dbus-send:/usr/bin/dbus-send \
    --add /usr/bin/dbus-monitor:/usr/bin/dbus-monitor "$@"
