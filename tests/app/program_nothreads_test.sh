#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The built program, started where the system lets it start no thread (as at a user's limit of
# processes): it says so on standard error, in the program's language, and ends at once with a
# nonzero status, rather than waiting for ever without a window.
#   program_nothreads_test.sh BIN_DIR
set -euo pipefail
bin=$1
log=$(mktemp)
trap 'rm -f "$log"' EXIT
fail() {
    echo "FAIL: $*" >&2
    cat "$log" >&2
    exit 1
}

# Qt's own platform without a display is enough: the program ends before Qt starts, and
# without the check Qt waits for its threads on any platform. A program stuck there takes a
# termination request for a close that never comes, so the time limit kills it.
status=0
QT_QPA_PLATFORM=offscreen timeout -s KILL 30 "$bin/lumivane-nosockets" --threads "$bin/lumivane" \
    2>"$log" || status=$?
[ "$status" -ne 137 ] || fail "the program did not end within 30 s"
[ "$status" -lt 125 ] || fail "the launcher could not start the program (status $status)"
[ "$status" -ne 0 ] || fail "the program ended with status 0"
grep -qx "lumivane: スレッドを開始できないため、起動できません。" "$log" ||
    fail "no message that threads cannot start"
grep -qE "Sanitizer|runtime error" "$log" && fail "sanitizer report"
echo "PASS: the program said that it cannot start threads and ended with status $status"
