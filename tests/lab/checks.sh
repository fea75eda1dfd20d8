# checks.sh - logging, checks and bounded waits for the lab's scenario
# (sourced; busybox sh inside the VM). FAILS counts the failed checks.
FAILS=0

up()    { cut -d' ' -f1 /proc/uptime; }                     # seconds since boot
since() { awk -v a="$1" -v b="$(up)" 'BEGIN { printf "%.1f", b - a }'; }
log()   { echo "[$(up)] $*"; }
pass()  { log "PASS: $*"; }
fail()  { log "FAIL: $*"; FAILS=$((FAILS + 1)); }
check() { _what=$1; shift; if "$@"; then pass "$_what"; else fail "$_what"; fi; }   # WHAT CMD...
indent() { sed 's/^/    | /'; }

# Printed logs and configurations never show the lab's passphrases or keys.
redact() {
    sed -e "s/$LAB_PASSPHRASE/<passphrase>/g" -e "s/$LAB_WRONG_PASSPHRASE/<passphrase>/g" \
        -e 's/psk=[0-9a-fA-F]\{64\}/psk=<key>/g'
}

# wait_until SECONDS CMD...: true as soon as CMD succeeds, false once SECONDS
# have passed. The tools in the VM offer no events for these states, so
# this looks every 0.1 s, and never longer than the bound.
wait_until() {
    _end=$(awk -v n="$(up)" -v t="$1" 'BEGIN { print n + t }'); shift
    until "$@" >/dev/null 2>&1; do
        awk -v n="$(up)" -v e="$_end" 'BEGIN { exit !(n > e) }' && return 1
        usleep 100000
    done
}

hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }   # TEXT -> lowercase hex bytes
