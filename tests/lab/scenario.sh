#!/bin/sh
# scenario.sh - runs inside the lab VM (busybox sh, root), see lab.sh.
# Exit status: the number of failed checks.
cd /lab
. ./checks.sh
. ./radios.sh
trap '' PIPE

log "=== radio world"
start_radios || { fail "six hwsim radios"; exit 1; }
pass "hwsim radios: $(ls /sys/class/net | tr '\n' ' ')"
t=$(up)
start_ap wlan0 LabWPA2 1 2 20 && start_ap wlan1 LabWPA 6 1 10 &&
    start_ap wlan2 "$CAFE" 11 2 0 && start_ap wlan3 LabShared 1 2 15 &&
    start_ap wlan4 LabShared 6 2 5 ||
    { fail "access points"; cat "$APS"/*.log | redact | indent; exit 1; }
pass "five access points enabled in $(since "$t")s"
start_station || { fail "wpa_supplicant on $STA"; redact <"$STA_LOG" | indent; exit 1; }
start_monitor || { fail "event monitor"; exit 1; }
pass "wpa_supplicant on $STA, control sockets: $(ls "$CTRL" | tr '\n' ' ')"

log "=== scan"
t=$(up); m=$(event_mark)
cli scan >/dev/null
wait_until 30 sh -c "tail -n +$m $EVENTS | grep -q CTRL-EVENT-SCAN-RESULTS" ||
    fail "no scan results within 30 s"
log "full scan: $(since "$t")s"
cli scan_results | indent
for ap in "wlan0 LabWPA2" "wlan1 LabWPA" "wlan2 $CAFE" "wlan3 LabShared" "wlan4 LabShared"; do
    set -- $ap
    check "scanned $2 at $(mac "$1")" test "$(bss_ssid_hex "$(mac "$1")")" = "$(hex "$2")"
done

log "=== end: $FAILS failed check(s), $(since 0)s since boot"
exit "$FAILS"
