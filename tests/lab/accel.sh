#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# accel.sh - which accelerator the lab VM gets: prints "kvm" or "tcg".
#
# A /dev/kvm that opens is not yet a KVM that runs guests (a nested hypervisor
# may stall every vCPU), so KVM is chosen only after a probe boot of the lab's
# own kernel with it printed the kernel's banner within the bound. No
# initramfs: the kernel panics, and -no-reboot ends QEMU; the probe stops it as
# soon as the banner is seen, or at the bound, and leaves no QEMU behind.
#
# Usage: tests/lab/accel.sh [--device PATH] [--bound SEC] KERNEL
#   --device PATH   the KVM device (default /dev/kvm)
#   --bound SEC     how long the probe may take to print the banner (default 8)
# LAB_ACCEL=tcg|kvm forces the choice without a probe.
#
# Exit status: 0 with the choice on stdout, why on stderr when KVM is passed
# over; 125 for a wrong LAB_ACCEL or a forced KVM without a usable device.
set -euo pipefail

DEVICE=/dev/kvm
BOUND=8
while [ $# -gt 1 ]; do
    case "$1" in
        --device) DEVICE=$2; shift 2 ;;
        --bound)  BOUND=$2; shift 2 ;;
        *)        break ;;
    esac
done
[ $# = 1 ] || { echo "usage: accel.sh [--device PATH] [--bound SEC] KERNEL" >&2; exit 125; }
KERNEL=$1

note() { echo "lab: $*" >&2; }
usable() { [ -r "$DEVICE" ] && [ -w "$DEVICE" ]; }

case "${LAB_ACCEL:-}" in
    tcg) echo tcg; exit 0 ;;
    kvm) usable || { note "LAB_ACCEL=kvm but $DEVICE is not usable"; exit 125; }
         echo kvm; exit 0 ;;
    '')  ;;
    *)   note "LAB_ACCEL must be tcg or kvm, not: $LAB_ACCEL"; exit 125 ;;
esac
usable || { echo tcg; exit 0; }

# The console comes through a pipe; each read wakes on output or on the time
# left. timeout bounds QEMU even if this script is killed first.
exec {con}< <(exec timeout -k 2 "$((BOUND + 2))" qemu-system-x86_64 \
    -accel kvm -cpu host -m 256M -smp 1 -nodefaults -no-user-config \
    -display none -no-reboot -kernel "$KERNEL" -append "console=ttyS0 panic=-1" \
    -serial stdio </dev/null 2>/dev/null)
qpid=$!
# True once the console has closed within SEC seconds: QEMU and all it
# started have exited.
console_closes() {                   # SEC
    while :; do
        read -r -t "$1" -u "$con" _ && continue
        [ $? -le 128 ]; return
    done
}
# timeout is a process group of its own, with QEMU in it. The signal goes to
# the group: a timeout signalled before it has noted its child's pid ends
# without passing the signal on (coreutils 9.1), which a loaded host makes
# happen, and QEMU would be left running. One that outlives it by 2 s is
# killed.
# shellcheck disable=SC2317
stop() {
    kill -- "-$qpid" 2>/dev/null || kill "$qpid" 2>/dev/null || true
    console_closes 2 || { kill -KILL -- "-$qpid" 2>/dev/null; console_closes 5; }
    qrc=0; wait "$qpid" 2>/dev/null || qrc=$?
}
trap stop EXIT

deadline=$(( ${EPOCHREALTIME/./} + BOUND * 1000000 ))
seen=0 ended=0 printed=0
while :; do
    left=$(( deadline - ${EPOCHREALTIME/./} ))
    [ "$left" -gt 0 ] || break
    line=
    if read -r -t "$((left / 1000000)).$(printf %06d $((left % 1000000)))" -u "$con" line; then
        :
    else
        [ $? -gt 128 ] || ended=1    # not a timeout: the console closed
    fi
    [ -z "$line" ] || printed=1
    case "$line" in *"Linux version"*) seen=1; break ;; esac
    [ "$ended" = 0 ] || break
done
stop
trap - EXIT

if [ "$seen" = 1 ]; then
    echo kvm
elif [ "$ended" = 1 ]; then
    note "KVM present but the probe boot ended (qemu status $qrc) without the kernel's banner: using software emulation"
    echo tcg
elif [ "$printed" = 1 ]; then
    note "KVM present but the probe boot printed no kernel banner in $BOUND s: using software emulation"
    echo tcg
else
    note "KVM present but the probe boot printed nothing in $BOUND s: using software emulation"
    echo tcg
fi
