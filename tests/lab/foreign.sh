# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# foreign.sh - the radio lab's part for a guest of another architecture than
# this machine's (arm64 or armhf on amd64), sourced by lab.sh. What runs in
# the guest comes from that architecture's Debian packages, fetched with
# apt-get download into the cache and unpacked there, never installed; the
# libraries an ELF file needs are found with readelf, since ldd cannot run a
# foreign program. Uses lab.sh's ARCH, TRIPLET, ROOT, WORK, INSTALL, die,
# note and copy_file.

# The guest's packages (their lib* dependencies come along). libstdc++6 and
# libgcc-s1: the C++ runtime of the program under test.
FOREIGN_PKGS=(busybox-static hostapd wpasupplicant iw libssl3 inotify-tools libstdc++6 libgcc-s1)

# apt knows the architecture's packages only once dpkg does.
foreign_arch_known() {
    [ "$ARCH" = "$(dpkg --print-architecture)" ] && return 0
    dpkg --print-foreign-architectures | grep -qx "$ARCH" && return 0
    [ "$INSTALL" = 1 ] || die "dpkg does not know architecture $ARCH (dpkg --add-architecture $ARCH)"
    note "dpkg --add-architecture $ARCH"
    if ! bash "$TREE/tools/apt-run" dpkg --add-architecture "$ARCH" || ! bash "$TREE/tools/apt-run" timeout 300 apt-get update -q >>"$WORK/apt.log" 2>&1; then
        die "adding architecture $ARCH failed, see $WORK/apt.log"
    fi
}

# apt-get download PKG... into the current directory, once more after an
# apt-get update when the lists are stale.
foreign_download() {
    bash "$TREE/tools/apt-run" timeout 600 apt-get download -q "$@" >>"$WORK/apt.log" 2>&1 && return 0
    bash "$TREE/tools/apt-run" timeout 300 apt-get update -q >>"$WORK/apt.log" 2>&1 &&
        bash "$TREE/tools/apt-run" timeout 600 apt-get download -q "$@" >>"$WORK/apt.log" 2>&1
}

# foreign_fetch PKG...: each for ARCH, or, where apt has it only so, for all
# architectures (libaudit-common, say), into the current directory.
foreign_fetch() {
    local p
    # shellcheck disable=SC2046
    foreign_download $(printf "%s:$ARCH\n" "$@") && return 0
    for p in "$@"; do
        bash "$TREE/tools/apt-run" timeout 600 apt-get download -q "$p:$ARCH" >>"$WORK/apt.log" 2>&1 ||
            bash "$TREE/tools/apt-run" timeout 600 apt-get download -q "$p" >>"$WORK/apt.log" 2>&1 || return 1
    done
}

# foreign_userland DIR PKG...: the packages and, breadth first, the library
# packages they depend on (lib*, zlib1g), unpacked on top of each other in
# DIR (only read from; DIR/.pkgs lists what is in it, once all of it is).
# Called with the cache locked.
foreign_userland() {
    local dir=$1 todo new p deb f got=; shift
    mkdir -p "$dir/.debs"; touch "$dir/.pkgs"
    todo=$(comm -23 <(printf '%s\n' "$@" | sort -u) <(sort -u "$dir/.pkgs"))
    [ -n "$todo" ] || return 0
    [ "$INSTALL" = 1 ] || die "the $ARCH packages are not in the cache: ${todo//$'\n'/ }"
    foreign_arch_known
    note "unpacking $ARCH packages and what they need: ${todo//$'\n'/ }"
    while [ -n "$todo" ]; do
        # shellcheck disable=SC2086
        (cd "$dir/.debs" && foreign_fetch $todo) ||
            die "apt-get download failed for ${todo//$'\n'/ }, see $WORK/apt.log"
        new=
        for p in $todo; do
            deb=
            for f in "$dir/.debs/${p}_"*"_$ARCH.deb" "$dir/.debs/${p}_"*_all.deb; do
                [ -f "$f" ] && { deb=$f; break; }
            done
            [ -n "$deb" ] || die "apt-get download brought nothing for $p:$ARCH"
            dpkg-deb -x "$deb" "$dir"
            got+=" $p"
            new+=" $({ dpkg-deb -f "$deb" Depends; dpkg-deb -f "$deb" Pre-Depends; } |
                     tr ',' '\n' | sed 's/|.*//; s/(.*//; s/:.*//; s/[[:space:]]//g' | grep -E '^(lib|zlib1g$)' || true)"
        done
        rm -f "$dir"/.debs/*.deb
        # shellcheck disable=SC2086
        todo=$(comm -23 <(printf '%s\n' $new | sort -u) <(printf '%s\n' $got | cat - "$dir/.pkgs" | sort -u) |
               grep . || true)
    done
    printf '%s\n' $got >>"$dir/.pkgs"
}

# foreign_file PATH: where the guest's PATH is in the unpacked packages
# (some still install into /sbin or /bin, which merged /usr folds in), its
# links followed there, not on this machine (udev's systemd-udevd is one to
# /bin/udevadm).
foreign_file() {
    local f target hops=0
    for f in "$UROOT$1" "$UROOT${1#/usr}"; do
        [ -e "$f" ] || [ -L "$f" ] || continue
        while [ -L "$f" ] && [ "$hops" -lt 10 ]; do
            target=$(readlink "$f"); hops=$((hops + 1))
            case "$target" in
                /*) f=$UROOT$target; [ -e "$f" ] || [ -L "$f" ] || f=$UROOT${target#/usr} ;;
                *)  f=$(dirname "$f")/$target ;;
            esac
        done
        [ -f "$f" ] && { echo "$f"; return 0; }
    done
    return 1
}

# foreign_lib SONAME: the library in the unpacked packages, else in this
# machine's multiarch directory (where the cross build's :ARCH packages are).
# For a guest of this machine's architecture the other way round: its other
# programs come with this machine's libraries (ldd), and the unpacked
# packages add what this machine lacks.
foreign_lib() {
    local d dirs=("$UROOT/usr/lib/$TRIPLET" "$UROOT/lib/$TRIPLET" "/usr/lib/$TRIPLET" "/lib/$TRIPLET")
    [ "${FOREIGN:-1}" = 1 ] || dirs=("${dirs[@]:2}" "${dirs[@]:0:2}")
    for d in "${dirs[@]}"; do
        [ -e "$d/$1" ] && { echo "$d/$1"; return 0; }
    done
    return 1
}

# foreign_copy_libs ELF: its loader and the libraries it needs, recursively,
# into /usr/lib/TRIPLET (the loader's own directory), the loader also where
# the program asks for it.
foreign_copy_libs() {
    local interp lib path
    interp=$(readelf -lW "$1" 2>/dev/null | sed -n 's/.*Requesting program interpreter: \(.*\)]/\1/p')
    if [ -n "$interp" ] && [ ! -e "$ROOT/usr/lib/$TRIPLET/$(basename "$interp")" ]; then
        path=$(foreign_lib "$(basename "$interp")") || die "$1: no loader $interp for $ARCH"
        copy_file "$path" "/usr/lib/$TRIPLET/$(basename "$interp")"
        [ -e "$ROOT$interp" ] || ln -s "/usr/lib/$TRIPLET/$(basename "$interp")" "$ROOT$interp"
    fi
    for lib in $(readelf -dW "$1" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        [ -e "$ROOT/usr/lib/$TRIPLET/$lib" ] && continue
        path=$(foreign_lib "$lib") || die "$1 needs $lib, found in no $ARCH package"
        copy_file "$path" "/usr/lib/$TRIPLET/$lib"
        foreign_copy_libs "$path"
    done
}

# foreign_unpacked LAB-OPTIONS... -- PKG...: for a script that wraps lab.sh
# for a guest of ARCH: the lab's unpacked packages of ARCH (in the cache those
# options name, under lab.sh's lock) with PKG... among them. Sets UROOT and
# TRIPLET. For a guest of this machine's architecture PKG... alone, in a
# directory of their own (the guest's other programs are this machine's),
# to be handed to lab.sh with --unpacked.
foreign_unpacked() {
    local cache=${LAB_CACHE:-${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/wifi-client-lab}
    INSTALL=1
    while [ "$1" != -- ]; do
        [ "$1" = --cache ] && cache=$2
        [ "$1" = --no-install ] && INSTALL=0
        shift
    done
    shift
    mkdir -p "$cache"
    TRIPLET=$(dpkg-architecture -a "$ARCH" -qDEB_HOST_MULTIARCH 2>/dev/null)
    UROOT=$cache/userland-$ARCH WORK=$cache
    local base=("${FOREIGN_PKGS[@]}")
    if [ "$ARCH" = "$(dpkg --print-architecture)" ]; then
        UROOT=$cache/unpacked-$ARCH base=()
    fi
    exec 9>"$cache/.lock"
    flock -w 600 9 || die "$cache/.lock stayed locked for 10 minutes"
    foreign_userland "$UROOT" "${base[@]}" "$@"
    exec 9>&-
}

# guest_arch LAB-OPTIONS...: the guest's architecture those options give
# (--arch), this machine's without one. For the scripts that wrap lab.sh.
guest_arch() {
    local arch
    arch=$(dpkg --print-architecture)
    while [ $# -gt 0 ]; do
        [ "$1" = --arch ] && [ $# -gt 1 ] && arch=$2
        shift
    done
    echo "$arch"
}
