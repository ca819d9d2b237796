#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The run command's demo path from end to end, headless: the run command builds the demo
# network, starts the program's window inside it as the user who called sudo, and says what to
# type; typed, that name traces the demo network, and the table then holds one row per
# answering hop, newest first, with the hosts file's names and without the silent hop. After
# the window is left, the network is gone.
#   demo_trace_test.sh BIN_DIR
# BIN_DIR holds demo_window (the program's start-up and window, driven) and the echo service.
set -euo pipefail
bin=$1
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=tests/demo/demo.sh
source "$here/demo.sh"
demo_need_root

# The demo network, hop by hop: hop, address, reverse name. Hop 2 has no name, and hop 4 (router
# 4, 198.18.4.2) sends no time-exceeded, so it has no row.
expected="6 198.18.6.2 dest.lumivane.test
5 198.18.5.2 r5.lumivane.test
3 198.18.3.2 r3.lumivane.test
2 198.18.2.2 -
1 198.18.1.2 r1.lumivane.test"

out=$(mktemp)
log=$(mktemp)
trap 'rm -f "$out" "$log"' EXIT
status=0
SUDO_USER=nobody QT_QPA_PLATFORM=offscreen \
    "$DEMO_RUN" --program "$bin/demo_window" >"$out" 2>"$log" &
run=$!
wait "$run" || status=$?
cat "$out"
[ "$status" -eq 0 ] || demo_fail "the run command ended with status $status" "$log"

advertised=$(sed -n 's/^.*: type \([^ ]*\) in its window and press Enter\.$/\1/p' "$out")
typed=$(sed -n 's/^typed //p' "$out")
[ -n "$advertised" ] || demo_fail "the run command did not say what to type" "$log"
[ "$typed" = "$advertised" ] || demo_fail "typed '$typed', but the run command said '$advertised'" "$log"

uid=$(sed -n 's/^uid //p' "$out")
if demo_user_reaches nobody "$bin/demo_window"; then
    [ "$uid" = "$(id -u nobody)" ] || demo_fail "the program ran as uid $uid, not as nobody" "$log"
fi

actual=""
while IFS='|' read -r hop min avg max name address; do
    [[ "$min" =~ ^[0-9]+$ && "$avg" =~ ^[0-9]+$ && "$max" =~ ^[0-9]+$ ]] ||
        demo_fail "hop $hop: times '$min' '$avg' '$max' are not numbers" "$log"
    ((min <= avg && avg <= max)) || demo_fail "hop $hop: times $min $avg $max out of order" "$log"
    actual+="${actual:+$'\n'}$hop $address ${name:--}"
done < <(sed -n 's/^row //p' "$out")
if [ "$actual" != "$expected" ]; then
    printf 'expected rows:\n%s\nactual rows:\n%s\n' "$expected" "$actual" >&2
    demo_fail "the table does not show the demo network" "$log"
fi

demo_network_gone "$run" || demo_fail "the demo network is still there" "$log"
echo "PASS"
