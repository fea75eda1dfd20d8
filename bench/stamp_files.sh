# SPDX-License-Identifier: MIT
# shellcheck shell=sh
# stamp_files.sh - readers of the files bench/stamp writes (sourced in the lab
# VM, busybox sh): "<seconds>.<microseconds> start <pid>", "... in <n>" for
# each input line (counted, never copied), "... out <line>" for each output
# line, "... end <status>".
st_start() { awk '$2 == "start" { print $1; exit }' "$1"; }          # FILE
st_pid() { awk '$2 == "start" { print $3; exit }' "$1"; }
st_end() { awk '$2 == "end" { print $1; exit }' "$1"; }
st_ended() { grep -q '^[0-9.]* end ' "$1"; }
st_status() { awk '$2 == "end" { print $3; exit }' "$1"; }
st_out_count() { grep -c -E "^[0-9.]+ out ${2#^}" "$1"; }            # FILE REGEX
st_out_at_least() { [ "$(st_out_count "$1" "$2")" -ge "$3" ]; }      # FILE REGEX N
st_in_count() { grep -c '^[0-9.]* in ' "$1"; }
st_in() { awk -v n="$2" '$2 == "in" && $3 == n { print $1; exit }' "$1"; }    # FILE N
st_out_first() { awk -v re="$2" '$2 == "out" && substr($0, index($0, " out ") + 5) ~ re { print $1; exit }' "$1"; }
st_out_nth() { awk -v re="$2" -v n="$3" '$2 == "out" && substr($0, index($0, " out ") + 5) ~ re && ++k == n { print $1; exit }' "$1"; }
