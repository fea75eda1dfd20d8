# SPDX-License-Identifier: MIT
# shellcheck shell=sh
# floor.sh - the programs' peak memory as the benchmark reads it, and the
# floor under wifi-client's figures (sourced in the lab VM, busybox sh):
# an empty C++ program (bench/empty_main.cpp) linked as wifi-client is.
# floor_session uses the scenario's open_session, session_fail, STAMP, IN
# and B.
# Peak resident memory as the BENCH line's fields (kB): hwm, the larger of
# VmHWM (status_hwm) and the resident set smaps_rollup counts (rollup_rss).
# Before Linux 6.2 the counters behind VmHWM are kept per thread and added
# to the process's only every 64 page faults, so VmHWM can be short by what
# the latest faults mapped; smaps_rollup walks the page tables and is exact
# for the moment it is read.
memory_kb() {
    _h=$(awk '/^VmHWM:/ { print $2 }' "/proc/$1/status" 2>/dev/null)
    _r=$(awk '/^Rss:/ { print $2 }' "/proc/$1/smaps_rollup" 2>/dev/null)
    echo "hwm_kb=$((${_h:-0} > ${_r:-0} ? ${_h:-0} : ${_r:-0})) status_hwm_kb=${_h:-0} rollup_rss_kb=${_r:-0}"
}
smaps_lines() {                       # PROGRAM PID
    [ -n "${BENCH_SMAPS:-}" ] || return 0
    awk -v p="$1" '/^[0-9a-f]+-[0-9a-f]+ / { name = $6 == "" ? "[anon]" : $6; perm = $2; range = $1; next }
        /^Rss:/ { rss = $2 } /^Private_Dirty:/ { if (rss > 0) print "BENCH-SMAPS", p, rss, $2, perm, name, range }' "/proc/$2/smaps"
}
# The floor: an empty C++ program (bench/empty_main.cpp), linked as the
# program is, started under stamp as the programs are, and its memory read
# as theirs once it runs. Its start-up runs from the process's start to its
# first line, which it writes as soon as main runs: the dynamic linker's
# loading of the C++ runtime and libc, and nothing else. Pair 0 is its
# warm-up (see no_aslr), not reported.
floor_session() {                     # PAIR
    open_session empty_main floor "$1"
    ($STAMP empty_main <"$IN" >"$ST" 2>"$B/empty_main.err" &)
    exec 3>"$IN"
    wait_on 30 "$ST" st_out_at_least "$ST" '^running$' 1 || { session_fail "empty_main: did not run"; return; }
    [ "$1" = 0 ] || echo "BENCH-FLOOR pair=$1 startup_us=$(delta_us "$(st_start "$ST")" "$(st_out_first "$ST" '^running$')")" \
        "$(memory_kb "$(st_pid "$ST")")"
    smaps_lines empty_main "$(st_pid "$ST")"
    exec 3>&-
    wait_on 10 "$ST" st_ended "$ST" || { session_fail "empty_main: did not end"; return; }
}
