# SPDX-License-Identifier: MIT
# shellcheck shell=sh
# dialogue.sh - one wifi-client session driven step by step (sourced by the
# scenario, busybox sh). Standard input is a FIFO the scenario writes each
# step's lines to; a step ends when the program waits at the menu again (its
# output ends with the menu text: the program flushes before every read) or
# has ended; each wait wakes on writes to the output or the status file.
# Between steps the scenario looks at the supplicant.
EXPECTED=/lab/expected
CLIENT_IN=/tmp/client.in
CLIENT_OUT=/tmp/client.out
CLIENT_ERR=/tmp/client.err
CLIENT_STATUS=/tmp/client.status     # written when the program has ended
CLIENT_FILES="$CLIENT_OUT $CLIENT_STATUS"   # what the waits watch
LISTING=/tmp/listing.out             # the start-up network listing
STEP_OUT=/tmp/step.out               # the last step's output
STEP_EXPECTED=/tmp/step.expected
STARTUP_GOT=/tmp/startup.got

client_ended() { [ -s "$CLIENT_STATUS" ]; }
menu_after() {                       # SIZE: output grew past SIZE and ends with the menu
    [ "$(wc -c <"$CLIENT_OUT")" -gt "$1" ] &&
        tail -c "$(wc -c <"$EXPECTED/menu.out")" "$CLIENT_OUT" | cmp -s - "$EXPECTED/menu.out"
}
step_done() { client_ended || menu_after "$1"; }
# a start-up failure, after which the program waits for one character
startup_failed() { grep -q 'Error code .*could not\|No wireless interface found!' "$CLIENT_OUT"; }
startup_done() { step_done 0 || startup_failed; }

# client_start SECONDS ENV...: starts wifi-client with the environment
# settings ENV and waits at most SECONDS for its first menu. CLIENT_LAUNCH,
# when set, is the command it is started through (lab-tty, say).
# Sets STEP_TIME (seconds taken) and STEP_OUT; false when no menu came.
client_start() {
    _bound=$1; shift
    rm -f "$CLIENT_IN"; mkfifo "$CLIENT_IN"
    : >"$CLIENT_OUT"; : >"$CLIENT_STATUS"       # there to be watched, empty until the end
    # shellcheck disable=SC2086 # CLIENT_LAUNCH is a command and its words
    (env "$@" $CLIENT_LAUNCH wifi-client <"$CLIENT_IN" >"$CLIENT_OUT" 2>"$CLIENT_ERR"; echo "$?" >"$CLIENT_STATUS") &
    exec 3>"$CLIENT_IN"
    _t=$(up)
    wait_on "$_bound" "$CLIENT_FILES" startup_done
    STEP_TIME=$(since "$_t")
    cp "$CLIENT_OUT" "$STEP_OUT"
    menu_after 0 && ! client_ended
}

# client_step SECONDS FORMAT ARG...: types printf FORMAT ARG..., waits at
# most SECONDS for the menu
client_step() {
    _bound=$1; shift
    _size=$(wc -c <"$CLIENT_OUT")
    # shellcheck disable=SC2059
    printf "$@" >&3
    client_wait "$_bound" "$_size"
}

client_wait() {                      # SECONDS SIZE
    _t=$(up)
    wait_on "$1" "$CLIENT_FILES" step_done "$2"; _rc=$?
    # shellcheck disable=SC2034 # the scenario's to read
    STEP_TIME=$(since "$_t")
    tail -c +$(($2 + 1)) "$CLIENT_OUT" >"$STEP_OUT"
    [ "$_rc" = 0 ] && ! client_ended
}

# client_exit SECONDS: types 3 (Exit) and ends standard input; waits at most
# SECONDS for the program's end, then kills it. Sets STEP_OUT, prints the
# exit status (nothing when it had to be killed).
client_exit() {
    _size=$(wc -c <"$CLIENT_OUT")
    printf '3\n' >&3
    exec 3>&-
    # shellcheck disable=SC2046 # pidof prints the pids as words, one to each
    wait_on "$1" "$CLIENT_FILES" client_ended || kill $(pidof wifi-client) 2>/dev/null
    tail -c +$((_size + 1)) "$CLIENT_OUT" >"$STEP_OUT"
    client_ended && cat "$CLIENT_STATUS"
}

# shows a file with its bytes visible (^I tab, M- high bytes, $ line end),
# secrets hidden
show_bytes() { cat -A "$1" | redact | indent; echo; }

# step_is FILE...: the last step's output is one of the expected texts
# followed by the start-up listing and the menu, byte for byte; the one it
# is goes in STEP_MATCH
step_is() {
    for _f in "$@"; do
        cat "$EXPECTED/$_f" "$LISTING" "$EXPECTED/menu.out" >"$STEP_EXPECTED"
        # shellcheck disable=SC2034 # the scenario's to read
        STEP_MATCH=$_f
        cmp -s "$STEP_EXPECTED" "$STEP_OUT" && return 0
    done
    log "expected ($*, then the listing and the menu):"; show_bytes "$STEP_EXPECTED"
    log "got:"; show_bytes "$STEP_OUT"
    return 1
}

# startup_is: the first step's output is the start-up text (any ten bytes of
# interface description), a listing and the menu; keeps the listing in LISTING
startup_is() {
    _head=$(wc -c <"$EXPECTED/startup.out")
    _menu=$(wc -c <"$EXPECTED/menu.out")
    _desc=$(($(printf 'Wi-Fi Connection from user application\n\nConnecting to Native Wi-Fi.........Handle created!\nListing interfaces.................Interface List Retrieved!\nInterface 0:' | wc -c)))
    _size=$(wc -c <"$STEP_OUT")
    { head -c "$_desc" "$STEP_OUT"; printf '??????????'; tail -c +$((_desc + 11)) "$STEP_OUT" |
        head -c $((_head - _desc - 10)); } >"$STARTUP_GOT"
    tail -c +$((_head + 1)) "$STEP_OUT" | head -c $((_size - _head - _menu)) >"$LISTING"
    log "interface description: $(tail -c +$((_desc + 1)) "$STEP_OUT" | head -c 10 | tr '\000' '.')"
    if cmp -s "$STARTUP_GOT" "$EXPECTED/startup.out" &&
        tail -c "$_menu" "$STEP_OUT" | cmp -s - "$EXPECTED/menu.out"; then
        return 0
    fi
    log "expected (the ? stand for any byte), a listing, the menu:"; show_bytes "$EXPECTED/startup.out"
    log "got:"; show_bytes "$STEP_OUT"
    return 1
}

# listing_names: the listing's SSIDs in order, one a line; false when a line
# is not "SSID <n>: <text>  Signal strength: <0-100>" with n counting from 0
# or the strengths are not strongest first
listing_names() {
    awk 'NR == 1 { if ($0 != "") exit 1; next }
         {
             if (!match($0, /^SSID [0-9]+: /)) exit 1
             n = substr($0, 6, RLENGTH - 7) + 0
             if (n != NR - 2) exit 1
             rest = substr($0, RLENGTH + 1)
             if (!match(rest, /  Signal strength: [0-9]+$/)) exit 1
             q = substr(rest, RSTART + 19) + 0
             if (q > 100 || (NR > 2 && q > last)) exit 1
             last = q
             print substr(rest, 1, RSTART - 1)
         }' "$LISTING"
}

net_index() {                        # SSID -> its number in the listing
    listing_names | awk -v s="$1" '$0 == s { print NR - 1; exit }'
}
# said TEXT: the client's standard error has a line with TEXT since the step began
said() { tail -c +$((ERR_MARK + 1)) "$CLIENT_ERR" | grep -qF "$1"; }
not_said() { ! said "$1"; }
err_mark() { ERR_MARK=$(wc -c <"$CLIENT_ERR"); }
