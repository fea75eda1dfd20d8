#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# lab.sh - the radio lab: wifi-client against real (simulated-radio) access
# points in a throw-away VM.
#
# Boots Debian's stock kernel (it ships mac80211_hwsim) under
# qemu-system-x86_64 (KVM when a short probe boot shows it works, software
# emulation otherwise; see accel.sh) with a small uncompressed initramfs built
# here from the host's packages (for an ARM guest, --arch: Debian's arm64 or
# armhf kernel and packages, see foreign.sh, under qemu-system-aarch64 or
# qemu-system-arm -M virt in software emulation): busybox, the wireless and crypto kernel
# modules, hostapd, wpa_supplicant, wpa_cli, iw, inotifywait (the scenario's
# waits wake on changes of files), the given wifi-client with its shared
# libraries and the service modules beside it, and the scenario with the
# files next to it. The scenario runs as root inside the VM, the serial
# console is this script's standard output, and the script exits with the
# scenario's status.
#
# Usage: tests/lab/lab.sh [options]
#   --client FILE      the wifi-client to test (default: build/wifi-client)
#   --arch ARCH        the guest's Debian architecture: this machine's
#                      (default; amd64), arm64 or armhf. The client and
#                      whatever --add brings must be built for it.
#   --scenario FILE    scenario run inside the VM with busybox sh
#                      (default: scenario.sh next to this script)
#   --env NAME=VALUE   environment variable for the scenario (no spaces;
#                      passed on the kernel command line). Repeatable.
#   --add FILE         another program for /lab/bin, with its shared
#                      libraries. Repeatable.
#   --work DIR         work directory (default: build/lab); one per concurrent run
#   --cache DIR        kernel cache, kept between runs (~440 MB; default:
#                      LAB_CACHE, else ~/.cache/wifi-client-lab)
#   --timeout SEC      hard limit for the VM (default 900) -> exit 124
#   --silence SEC      a console silent this long stops the VM -> exit 125
#                      (default 120 under emulation, 60 under KVM; 0: off)
#   --mem SIZE         VM memory (default 512M)
#   --smp N            virtual CPUs (default 2; armhf 1: a second one makes
#                      the emulated 32-bit guest slower)
#   --kernel-pkg PKG   Debian kernel package (default: the one
#                      linux-image-amd64 depends on; arm64: linux-image-arm64,
#                      armhf: linux-image-armmp-lpae)
#   --verbose          all kernel messages on the console
#   --no-install       never call apt-get
#   --shell            boot to an interactive shell instead (poweroff -f leaves)
#   --add SRC:DEST     also put the file or directory SRC at DEST in the VM,
#                      with the shared libraries of its programs. Repeatable.
#   --unpacked DIR     packages unpacked in DIR (by foreign.sh) that --add
#                      takes files from on a guest of this machine's
#                      architecture: their libraries come from this machine
#                      or, where it lacks them, from DIR.
#
# LAB_ACCEL=tcg or LAB_ACCEL=kvm forces software emulation or KVM; unset, KVM
# is used only when /dev/kvm is usable and a probe boot of the kernel with it
# prints the kernel's banner within 8 s.
#
# Exit status: the scenario's; 124 the VM ran out of time; 125 the lab itself
# failed (missing tools, a build error, a VM that ended without a status or
# whose console stayed silent).
set -euo pipefail

LAB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
TREE=$(cd "$LAB_DIR/../.." && pwd)

CLIENT=$TREE/build/wifi-client
SCENARIO=$LAB_DIR/scenario.sh
ENVS=()
ADDS=()
WORK=$TREE/build/lab
CACHE=${LAB_CACHE:-${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/wifi-client-lab}
TIMEOUT=900
SILENCE=
MEM=512M
SMP=
ARCH=
KPKG=
QUIET=quiet
INSTALL=1
SHELL_MODE=0
UNPACKED=

# Host packages providing everything that goes into the VM, and QEMU
# (tools/lab-packages).
# shellcheck source=tools/lab-packages
. "$TREE/tools/lab-packages"
HOST_PKGS=("${LAB_HOST_PACKAGES[@]}")
APT_RUN=(bash "$TREE/tools/apt-run")
# Kernel modules for the VM (their dependencies come along). ccm/ctr: CCMP;
# gcm/ghash: GCMP; cmac: BIP. Without the crypto templates hostapd cannot set
# keys and the station reports a wrong key for the right one.
# The AF_ALG and keyctl ones are what iwd takes its crypto from (it exits
# without them); they load on demand.
KMODS=(mac80211_hwsim ccm ctr gcm ghash-generic cmac
       af_alg algif_hash algif_skcipher algif_aead ecb des_generic md4 sha512_generic
       ecdh_generic pkcs8_key_parser)
PROGS=(/usr/sbin/hostapd /usr/sbin/hostapd_cli /usr/sbin/wpa_supplicant
       /usr/sbin/wpa_cli /usr/sbin/iw /usr/bin/wpa_passphrase /usr/bin/inotifywait)

die()  { echo "lab: error: $*" >&2; exit 125; }
note() { echo "lab: $*" >&2; }
now()  { date +%s.%N; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }
usage() { sed -n '2,/^set -euo/{/^set -euo/d;/^# SPDX-/d;s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}"; exit "${1:-0}"; }

while [ $# -gt 0 ]; do
    case "$1" in
        --client)     CLIENT=$2; shift 2 ;;
        --arch)       ARCH=$2; shift 2 ;;
        --scenario)   SCENARIO=$2; shift 2 ;;
        --env)        [[ "$2" =~ ^[A-Za-z_][A-Za-z0-9_]*=[^[:space:]]*$ ]] ||
                          die "--env wants NAME=VALUE without spaces: $2"
                      ENVS+=("$2"); shift 2 ;;
        --add)        if [[ "$2" == *:* ]]; then
                          [[ "$2" == /*:/* ]] || die "--add wants FILE or SRC:DEST, both absolute: $2"
                          ADDS+=("$2")
                      else
                          [ -f "$2" ] || die "--add: no such file: $2"
                          ADDS+=("$2:/lab/bin/$(basename "$2")")
                      fi
                      shift 2 ;;
        --work)       WORK=$2; shift 2 ;;
        --cache)      CACHE=$2; shift 2 ;;
        --timeout)    TIMEOUT=$2; shift 2 ;;
        --silence)    SILENCE=$2; shift 2 ;;
        --mem)        MEM=$2; shift 2 ;;
        --smp)        SMP=$2; shift 2 ;;
        --kernel-pkg) KPKG=$2; shift 2 ;;
        --verbose)    QUIET=; shift ;;
        --unpacked)   UNPACKED=$2; shift 2 ;;
        --no-install) INSTALL=0; shift ;;
        --shell)      SHELL_MODE=1; shift ;;
        -h|--help)    usage 0 ;;
        *)            echo "lab: unknown option: $1" >&2; usage 125 >&2 ;;
    esac
done
[ -f "$SCENARIO" ] || die "scenario not found: $SCENARIO"

# The machine for the guest's architecture. An ARM guest has no KVM here
# (an x86 host) and no firmware: QEMU's virt board boots Debian's kernel
# directly. On arm64, pauth-impdef: QEMU's cheap pointer-authentication hash
# in place of the architected QARMA (the kernel signs every return address;
# plain max takes twice as long).
HOST_ARCH=$(dpkg --print-architecture)
ARCH=${ARCH:-$HOST_ARCH}
FOREIGN=0
# shellcheck disable=SC2054
case "$ARCH" in
    amd64) [ "$HOST_ARCH" = amd64 ] || die "an amd64 guest wants an amd64 host"
           KFLAVOUR=amd64; QEMU_BIN=qemu-system-x86_64; CONSOLE=ttyS0 ;;
    arm64) KFLAVOUR=arm64; QEMU_BIN=qemu-system-aarch64; CONSOLE=ttyAMA0
           MACHINE=(-M virt -accel tcg,thread=multi -cpu max,pauth-impdef=on) ;;
    armhf) KFLAVOUR=armmp-lpae; QEMU_BIN=qemu-system-arm; CONSOLE=ttyAMA0; : "${SMP:=1}"
           MACHINE=(-M virt -accel tcg,thread=multi -cpu cortex-a15) ;;
    *)     die "--arch: amd64, arm64 or armhf, not $ARCH" ;;
esac
: "${SMP:=2}"
KARCH=
if [ "$ARCH" != "$HOST_ARCH" ]; then
    FOREIGN=1 KARCH=:$ARCH
    HOST_PKGS=("${LAB_FOREIGN_HOST_PACKAGES[@]}")
fi
if [ "$FOREIGN" = 1 ] || [ -n "$UNPACKED" ]; then
    # shellcheck source=tests/lab/foreign.sh
    . "$LAB_DIR/foreign.sh"
fi
[ "$SHELL_MODE" = 1 ] || [ -x "$CLIENT" ] || die "wifi-client not found: $CLIENT (build it first)"
mkdir -p "$WORK" "$CACHE"
WORK=$(cd "$WORK" && pwd); CACHE=$(cd "$CACHE" && pwd)
LOG=$WORK/console.log
T_START=$(now)
export PATH="$PATH:/usr/sbin:/sbin"

# ----------------------------------------------------------------- host tools
if [ "$INSTALL" = 1 ]; then
    # The bound is against a hang: another lab's or tool's apt run is waited for.
    timeout 1800 bash "$TREE/tools/install-deps" "${HOST_PKGS[@]}" >"$WORK/apt.log" 2>&1 ||
        die "installing ${HOST_PKGS[*]} failed, see $WORK/apt.log"
fi
TRIPLET=$(dpkg-architecture -a "$ARCH" -qDEB_HOST_MULTIARCH 2>/dev/null) || die "dpkg-architecture failed"
TOOLS=(qemu-system-x86_64 hostapd wpa_supplicant wpa_cli depmod modprobe cpio xz dpkg-deb inotifywait)
[ "$FOREIGN" = 0 ] || TOOLS=("$QEMU_BIN" depmod modprobe cpio dpkg-deb readelf)
for c in "${TOOLS[@]}"; do
    command -v "$c" >/dev/null || die "missing tool: $c"
done
/bin/busybox --list >/dev/null 2>&1 || die "missing /bin/busybox (busybox-static)"

# ----------------------------------------------------------------- kernel
# The kernel .deb is unpacked under CACHE, never installed on the host. A lock
# serialises runs sharing one cache.
resolve_kpkg() {
    apt-cache depends "linux-image-$KFLAVOUR$KARCH" 2>/dev/null |
        awk '$1 == "Depends:" && $2 ~ /^linux-image-/ { sub(/:.*/, "", $2); print $2; exit }'
}
if [ -z "$KPKG" ]; then
    KPKG=$(resolve_kpkg)
    if [ -z "$KPKG" ] && [ "$INSTALL" = 1 ]; then
        "${APT_RUN[@]}" timeout 300 apt-get update -q >>"$WORK/apt.log" 2>&1 || true
        KPKG=$(resolve_kpkg)
    fi
    if [ -z "$KPKG" ] && [ "$FOREIGN" = 1 ] && [ "$INSTALL" = 1 ]; then
        foreign_arch_known
        KPKG=$(resolve_kpkg)
    fi
    [ -n "$KPKG" ] || die "cannot resolve linux-image-$KFLAVOUR$KARCH; use --kernel-pkg"
fi
KROOT=$CACHE/$KPKG
exec 9>"$CACHE/.lock"
flock -w 600 9 || die "cache $CACHE stayed locked for 10 minutes"
if [ ! -f "$KROOT/.ok" ]; then
    [ "$INSTALL" = 1 ] || die "kernel $KPKG not cached in $CACHE"
    note "downloading and unpacking $KPKG"
    DL=$CACHE/dl.$$
    rm -rf "$KROOT" "$DL"; mkdir -p "$DL"
    (cd "$DL" && "${APT_RUN[@]}" timeout 600 apt-get download -q "$KPKG$KARCH" >>"$WORK/apt.log" 2>&1) ||
        ("${APT_RUN[@]}" timeout 300 apt-get update -q >>"$WORK/apt.log" 2>&1 &&
         cd "$DL" && "${APT_RUN[@]}" timeout 600 apt-get download -q "$KPKG$KARCH" >>"$WORK/apt.log" 2>&1) ||
        die "apt-get download $KPKG$KARCH failed, see $WORK/apt.log"
    dpkg-deb -x "$DL/$KPKG"_*.deb "$KROOT"
    rm -rf "$DL"
    # older kernels of this flavour go; other architectures' stay
    find "$CACHE" -mindepth 1 -maxdepth 1 -name "linux-image-*-$KFLAVOUR" ! -name "$KPKG" -exec rm -rf {} +
    depmod -b "$KROOT" "$(ls "$KROOT/lib/modules")"     # the .deb ships no modules.dep
    touch "$KROOT/.ok"
fi
KVER=$(ls "$KROOT/lib/modules")
VMLINUZ=$KROOT/boot/vmlinuz-$KVER
[ -f "$VMLINUZ" ] || die "no kernel image in $KROOT"

# Decompressing the xz bzImage costs 6-8 s per boot under emulation; QEMU boots
# the uncompressed ELF vmlinux through its PVH entry point instead, so unpack
# it once (as the kernel's scripts/extract-vmlinux does).
is_elf() { [ -f "$1" ] && [ "$(head -c 4 "$1" | od -An -c | tr -d ' ')" = '177ELF' ]; }
KERNEL=$KROOT/vmlinux
# arm64's is an uncompressed Image already; armhf's zImage unpacks itself
[ "$FOREIGN" = 0 ] || KERNEL=$VMLINUZ
if [ ! -f "$KERNEL" ]; then
    for off in $(LC_ALL=C grep -abo $'\xfd7zXZ' "$VMLINUZ" | cut -d: -f1); do
        tail -c +$((off + 1)) "$VMLINUZ" | xz -dcq >"$KERNEL.tmp" 2>/dev/null || true
        if is_elf "$KERNEL.tmp"; then mv "$KERNEL.tmp" "$KERNEL"; break; fi
    done
    rm -f "$KERNEL.tmp"
    [ -f "$KERNEL" ] || { note "no vmlinux extracted, booting the bzImage"; KERNEL=$VMLINUZ; }
fi
UROOT=$UNPACKED
if [ "$FOREIGN" = 1 ]; then
    UROOT=$CACHE/userland-$ARCH
    foreign_userland "$UROOT" "${FOREIGN_PKGS[@]}"
fi
exec 9>&-

# ----------------------------------------------------------------- initramfs
T_BUILD=$(now)
ROOT=$WORK/initramfs
INITRD=$WORK/initramfs.cpio
rm -rf "$ROOT"
mkdir -p "$ROOT"/{usr/bin,usr/sbin,usr/lib/"$TRIPLET",usr/lib64,etc,proc,sys,dev,tmp,run,var,root,lab/bin}
# merged /usr like Debian 12, so the paths ldd reports resolve
ln -s usr/bin "$ROOT/bin"; ln -s usr/sbin "$ROOT/sbin"
ln -s usr/lib "$ROOT/lib"; ln -s usr/lib64 "$ROOT/lib64"
ln -s ../run "$ROOT/var/run"
# Gives /init its stdio; where mknod is refused, /init opens the console itself.
mknod -m 600 "$ROOT/dev/console" c 5 1 2>/dev/null || true

# A destination that is already there (a busybox applet's link, say) is
# replaced, never written through.
copy_file() { mkdir -p "$ROOT$(dirname "$2")"; cp -L --remove-destination "$1" "$ROOT$2"; }   # SRC DEST
copy_libs() {                                       # ELF: its libraries, as ldd finds them
    [ "$FOREIGN" = 0 ] || { foreign_copy_libs "$1"; return; }
    # an unpacked program's libraries may not all be on this machine
    if [ -n "$UROOT" ] && [[ $1 == "$UROOT"/* ]]; then foreign_copy_libs "$1"; return; fi
    { ldd "$1" 2>/dev/null || true; } |
        awk '/=> \// { print $3 } /^[[:space:]]*\// { print $1 }' |
        while read -r lib; do [ -e "$ROOT$lib" ] || copy_file "$lib" "$lib"; done
}

# guest_file PATH: where the guest's PATH comes from
guest_file() { if [ "$FOREIGN" = 1 ]; then foreign_file "$1"; else echo "$1"; fi; }
cp "$(guest_file /bin/busybox)" "$ROOT/usr/bin/busybox"
# The applets' links are relative (and this machine's busybox lists the
# same applets as the guest's, from the same Debian package), so that nothing in the image points at
# the host's files while it is built.
/bin/busybox --list-full | while read -r applet; do
    case "$applet" in bin/*|sbin/*) applet=usr/$applet ;; esac
    case "$applet" in
        usr/bin/*) target=busybox ;;
        usr/sbin/*) target=../bin/busybox ;;
        */*) target=$(realpath -m --relative-to="/$(dirname "$applet")" /usr/bin/busybox) ;;
        *) target=usr/bin/busybox ;;
    esac
    [ -e "$ROOT/$applet" ] || ln -s "$target" "$ROOT/$applet"
done
for p in "${PROGS[@]}"; do
    if ! src=$(guest_file "$p") || [ ! -x "$src" ]; then die "missing program: $p"; fi
    copy_file "$src" "$p"; copy_libs "$src"
done
OSSL_LEGACY=/usr/lib/$TRIPLET/ossl-modules/legacy.so
if src=$(guest_file "$OSSL_LEGACY") && [ -f "$src" ]; then
    copy_file "$src" "$OSSL_LEGACY"; copy_libs "$src"
fi
for f in regulatory.db regulatory.db.p7s; do     # cfg80211 checks its signature
    for d in /usr/lib/firmware /lib/firmware; do
        [ -f "$d/$f" ] && { copy_file "$d/$f" "/usr/lib/firmware/$f"; break; }
    done
done

MODDIR=/usr/lib/modules/$KVER
# -a: every argument is a module (without it the rest would be parameters)
modprobe -a -d "$KROOT" -S "$KVER" --show-depends "${KMODS[@]}" |
    awk '$1 == "insmod" { print $2 }' | sort -u |
    while read -r ko; do copy_file "$ko" "$MODDIR/${ko#"$KROOT/lib/modules/$KVER/"}"; done
for f in modules.order modules.builtin modules.builtin.modinfo; do
    cp "$KROOT/lib/modules/$KVER/$f" "$ROOT$MODDIR/"
done
depmod -b "$ROOT" "$KVER"

# what --add asked for
for spec in "${ADDS[@]+"${ADDS[@]}"}"; do
    src=${spec%%:*}; dest=${spec#*:}
    [ -e "$src" ] || die "--add: not found: $src"
    if [ -d "$src" ]; then
        mkdir -p "$ROOT$dest"; cp -a --remove-destination "$src/." "$ROOT$dest/"
        while IFS= read -r -d '' f; do is_elf "$f" && copy_libs "$f"; done \
            < <(find "$src" -type f -print0)
    else
        copy_file "$src" "$dest"
        if is_elf "$src"; then copy_libs "$src"; fi
    fi
done

# the program under test, and the scenario with the files beside it
if [ "$SHELL_MODE" = 0 ] || [ -x "$CLIENT" ]; then
    copy_file "$CLIENT" /lab/bin/wifi-client; copy_libs "$CLIENT"
    # the service modules it loads, where it looks for them beside itself
    if [ -d "$(dirname "$CLIENT")/service-modules" ]; then
        for module in "$(dirname "$CLIENT")"/service-modules/*.so; do
            copy_file "$module" "/lab/bin/service-modules/$(basename "$module")"; copy_libs "$module"
        done
    fi
fi
cp -a "$LAB_DIR/." "$ROOT/lab/"
rm -f "$ROOT"/lab/{lab.sh,accel.sh,foreign.sh,watchdog.sh,init,CMakeLists.txt} "$ROOT"/lab/*_test.sh
cp "$SCENARIO" "$ROOT/lab/scenario.sh"

echo lab >"$ROOT/etc/hostname"
echo "root:x:0:0:root:/root:/bin/sh" >"$ROOT/etc/passwd"
echo "root:x:0:" >"$ROOT/etc/group"
install -m 755 "$LAB_DIR/init" "$ROOT/init"

# The dynamic linker's cache, as an installed system has it: without one,
# every program's libraries are looked for through a dozen directories.
# (A foreign guest has its libraries in the loader's own directory instead.)
if [ "$FOREIGN" = 0 ]; then
    cp /etc/ld.so.conf "$ROOT/etc/"
    mkdir -p "$ROOT/etc/ld.so.conf.d"
    cp /etc/ld.so.conf.d/*.conf "$ROOT/etc/ld.so.conf.d/" 2>/dev/null || true
    ldconfig -r "$ROOT" 2>/dev/null || note "ldconfig -r failed: the guest has no library cache"
fi

# newc, root-owned, uncompressed: under emulation, decompressing in the guest
# costs more than loading a larger file
(cd "$ROOT" && find . -print0 | LC_ALL=C sort -z | cpio --null -o -H newc -R 0:0 --quiet) >"$INITRD"
note "initramfs $(du -h "$INITRD" | cut -f1) built in $(secs "$T_BUILD" "$(now)")s"

# ----------------------------------------------------------------- boot
ACCEL_KIND=foreign
[ "$FOREIGN" = 1 ] || ACCEL_KIND=$(bash "$LAB_DIR/accel.sh" "$KERNEL") || exit 125
if [ "$ACCEL_KIND" = foreign ]; then
    ACCEL=("${MACHINE[@]}")
    : "${SILENCE:=120}"
elif [ "$ACCEL_KIND" = kvm ]; then
    ACCEL=(-accel kvm -cpu host)
    : "${SILENCE:=60}"
else
    # "max" exposes RDRAND, so the guest's RNG is ready at once
    # shellcheck disable=SC2054
    ACCEL=(-accel tcg,thread=multi -cpu max)
    : "${SILENCE:=120}"
fi
CMDLINE="console=$CONSOLE panic=-1 $QUIET"
[ "$SHELL_MODE" = 1 ] && CMDLINE+=" LAB_MODE=shell"
for e in "${ENVS[@]+"${ENVS[@]}"}"; do CMDLINE+=" $e"; done    # become /init's environment
QEMU=("$QEMU_BIN" "${ACCEL[@]}" -m "$MEM" -smp "$SMP"
      -nodefaults -no-user-config -display none -no-reboot
      -kernel "$KERNEL" -initrd "$INITRD" -append "$CMDLINE")
[ "$SHELL_MODE" = 1 ] && exec "${QEMU[@]}" -serial mon:stdio

: >"$LOG"
note "booting $KVER (${ACCEL[*]}, -m $MEM -smp $SMP), console log: $LOG"
T_BOOT=$(now)
QPID=
# shellcheck disable=SC2317
cleanup() { if [ -n "$QPID" ]; then kill "$QPID" 2>/dev/null || true; fi; }
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# A guest reaches its scenario within seconds; one that has not after
# BOOT_BOUND (a kernel thread stuck at boot, seen now and then under
# emulation on a loaded host) is stopped and booted once more.
: "${BOOT_BOUND:=90}"
set +e
for attempt in 1 2; do
    # stdin /dev/null: a QEMU in a background process group would stop on SIGTTIN
    bash "$LAB_DIR/watchdog.sh" --boot "$BOOT_BOUND" LAB-BOOTED "$SILENCE" "$LOG" \
        timeout -k 10 "$TIMEOUT" "${QEMU[@]}" \
        -chardev "stdio,id=con,signal=off,logfile=$LOG" -serial chardev:con </dev/null &
    QPID=$!
    wait "$QPID"
    qrc=$?
    QPID=
    [ "$qrc" = 126 ] && [ "$attempt" = 1 ] || break
    cp "$LOG" "$LOG.stuck"
    note "booting once more (the stuck boot's console: $LOG.stuck)"
    : >"$LOG"
done
set -e
T_END=$(now)

rc=$(grep -a -o 'LAB-EXIT-STATUS=[0-9]*' "$LOG" | tail -n 1 | cut -d= -f2 || true)
booted=$(grep -a -o 'LAB-BOOTED uptime=[0-9.]*' "$LOG" | head -n 1 | cut -d= -f2 || true)
note "VM $(secs "$T_BOOT" "$T_END")s (scenario started at guest uptime ${booted:-?}s)," \
     "lab total $(secs "$T_START" "$T_END")s"
if [ "$qrc" = 124 ] || [ "$qrc" = 137 ]; then note "timeout after ${TIMEOUT}s"; exit 124; fi
[ "$qrc" != 125 ] && [ "$qrc" != 126 ] || exit 125   # the watchdog has said why
[ -n "$rc" ] || { note "VM ended (qemu status $qrc) without LAB-EXIT-STATUS"; exit 125; }
note "scenario exit status: $rc"
exit "$rc"
