#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# accel_test.sh - the lab's choice of accelerator (accel.sh), driven by a
# stand-in qemu-system-x86_64 earlier in PATH: one that prints the kernel's
# banner (a working KVM), prints nothing (a stalled KVM), prints something
# else, or fails at once. Needs neither root nor KVM.
set -uo pipefail

ACCEL=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/accel.sh
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
mkdir "$TMP/bin"
cat >"$TMP/bin/qemu-system-x86_64" <<'QEMU'
#!/bin/sh
echo "$@" >"$FAKE_DIR/args"
echo $$ >"$FAKE_DIR/pid"
case "$FAKE_QEMU" in
    banner) echo "[    0.000000] Linux version 6.1.0-0-amd64 (debian-kernel@lists.debian.org)" ;;
    other)  echo "SeaBIOS (version 1.16.2-debian-1.16.2-1)" ;;
    fail)   echo "qemu-system-x86_64: failed to initialize kvm" >&2; exit 1 ;;
esac
exec sleep 60
QEMU
chmod +x "$TMP/bin/qemu-system-x86_64"
: >"$TMP/kvm"                                   # a device that opens
export PATH="$TMP/bin:$PATH" FAKE_DIR=$TMP

# Whether process PID runs: one that has ended but waits for its parent, or
# for init, to reap it (a zombie, for as long as a busy init takes) does not.
running() { local state; read -r _ _ state _ 2>/dev/null <"/proc/$1/stat" && [ "$state" != Z ]; }

failed=0
# name | LAB_ACCEL | device | stand-in | status | choice | stderr ("-": none) | probed
cases=(
    "no device|       |absent|banner|0|tcg|-|no"
    "working KVM|     |kvm   |banner|0|kvm|-|yes"
    "stalled KVM|     |kvm   |silent|0|tcg|lab: KVM present but the probe boot printed nothing in 1 s: using software emulation|yes"
    "no banner|       |kvm   |other |0|tcg|lab: KVM present but the probe boot printed no kernel banner in 1 s: using software emulation|yes"
    "QEMU fails|      |kvm   |fail  |0|tcg|lab: KVM present but the probe boot ended (qemu status 1) without the kernel's banner: using software emulation|yes"
    "forced tcg|tcg   |kvm   |banner|0|tcg|-|no"
    "forced kvm|kvm   |kvm   |silent|0|kvm|-|no"
    "forced kvm, no device|kvm|absent|banner|125||lab: LAB_ACCEL=kvm but $TMP/absent is not usable|no"
    "wrong setting|qemu|kvm  |banner|125||lab: LAB_ACCEL must be tcg or kvm, not: qemu|no"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name accel dev fake want_rc want_out want_err want_probe <<<"$c"
    read -r accel <<<"$accel"; read -r dev <<<"$dev"; read -r fake <<<"$fake"
    rm -f "$TMP/args" "$TMP/pid"
    # A stand-in that prints nothing, or no banner, is waited for to the
    # bound: 1 s. One that answers ends the probe as it does, so its bound
    # is far above what a loaded host needs to start a shell script.
    bound=20
    case $fake in silent|other) bound=1 ;; esac
    out=$(LAB_ACCEL=$accel FAKE_QEMU=$fake bash "$ACCEL" --device "$TMP/$dev" --bound "$bound" \
          /boot/vmlinux 2>"$TMP/err")
    rc=$?
    err=$(cat "$TMP/err")
    [ "$want_err" != - ] || want_err=
    probed=no
    [ -f "$TMP/args" ] && probed=yes
    problems=()
    [ "$rc" = "$want_rc" ] || problems+=("status $rc, want $want_rc")
    [ "$out" = "$want_out" ] || problems+=("choice '$out', want '$want_out'")
    [ "$err" = "$want_err" ] || problems+=("stderr '$err', want '$want_err'")
    [ "$probed" = "$want_probe" ] || problems+=("probe boot: $probed, want $want_probe")
    if [ "$probed" = yes ]; then
        args=$(cat "$TMP/args")
        for want in "-accel kvm" -no-reboot "-kernel /boot/vmlinux"; do
            [[ " $args " == *" $want "* ]] || problems+=("probe without $want: $args")
        done
        [[ " $args " != *" -initrd "* ]] || problems+=("probe with an initramfs: $args")
        # the stand-in (or the sleep it became) must be gone
        if [ -f "$TMP/pid" ] && running "$(cat "$TMP/pid")"; then
            problems+=("QEMU left running")
            kill "$(cat "$TMP/pid")"
        fi
    fi
    if [ ${#problems[@]} -gt 0 ]; then
        failed=1
        printf 'FAIL %s: %s\n' "$name" "${problems[*]}"
    else
        echo "ok   $name"
    fi
done
exit "$failed"
