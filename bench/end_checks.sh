# SPDX-License-Identifier: MIT
# shellcheck shell=sh
# end_checks.sh - what every benchmark scenario ends with (sourced in the
# lab VM, busybox sh): no passphrase or derived key anywhere the run wrote,
# the client's last words on standard error, and the scenario's status.
# Reads LAB_PASSPHRASE, KEY, B, FAILS and SESSION_FAILS.
no_secret_in() { ! grep -qF "$LAB_PASSPHRASE" "$@" && ! grep -qiF "$KEY" "$@"; }
# end_checks SERVICE LOG: no secret anywhere the run wrote, and the
# scenario's status.
end_checks() {
    check "no passphrase or derived key in $1's log" no_secret_in "$2"
    check "no passphrase or derived key in the stamped sessions" no_secret_in "$B"/*.st
    check "no passphrase or derived key on the programs' standard error" no_secret_in "$B"/*.err
    log "wifi-client's standard error (last session):"; redact <"$B/client.err" | tail -n 5 | indent
    log "=== end: $FAILS failed check(s), $SESSION_FAILS failed session(s)"
    exit "$FAILS"
}
