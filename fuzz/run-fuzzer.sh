#!/usr/bin/env bash
# Builds a libFuzzer target with clang (AddressSanitizer and UndefinedBehaviorSanitizer as well)
# and runs it for a bounded time; fails on any crash, sanitizer report or broken invariant.
# libFuzzer needs clang and its run-time library (Debian packages clang and
# libclang-rt-14-dev); without them the test is skipped.
#   fuzz/run-fuzzer.sh WORK_DIR SECONDS TARGET_SOURCE [SOURCE...]
# Sources are relative to the project root. The target's seeds are the files in the folder
# beside it named after it, fuzz/NAME-seeds for fuzz/NAME_fuzz.cc. The corpus grows in
# WORK_DIR/corpus, so that a later run goes on from where the last one left off.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work=$1
seconds=$2
shift 2
clang=$(command -v clang++ || command -v clang++-14 || true)
if [ -z "$clang" ]; then
    echo "run-fuzzer: SKIPPED: clang++ is not installed" >&2
    exit 77
fi
mkdir -p "$work/corpus"
name=$(basename "$1" .cc)
seeds="$root/$(dirname "$1")/${name%_fuzz}-seeds"
sources=()
for source in "$@"; do
    sources+=("$root/$source")
done
if ! "$clang" -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -I "$root" "${sources[@]}" -o "$work/$name" 2>"$work/build.log"; then
    if grep -q "libclang_rt.fuzzer" "$work/build.log"; then
        echo "run-fuzzer: SKIPPED: clang's fuzzer library is not installed" >&2
        exit 77
    fi
    cat "$work/build.log" >&2
    exit 1
fi
cd "$work"
exec "./$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    corpus "$seeds"
