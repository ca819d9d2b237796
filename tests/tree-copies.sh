# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# What the release tests share: two copies of a tree at different paths, made as a clone of its
# working tree would be, and the release date they build with.
#
#   source tests/tree-copies.sh
#   tree_copies SOURCE_DIR WORK_DIR
#       empties WORK_DIR and fills `copies` with two copies of SOURCE_DIR's files that git tracks
#       or would (untracked ones it does not ignore), at paths of different lengths and depths,
#       so that a path that reached a built file would show; exports SOURCE_DATE_EPOCH, the
#       time of SOURCE_DIR's last commit. Exits with 77 (skipped) when SOURCE_DIR is not a git
#       checkout.
#   fail MESSAGE...
#       says FAIL and exits with 1.

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

tree_copies() {
    local source_dir=$1 work=$2 copy
    if ! git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        echo "SKIPPED: $source_dir is not a git checkout" >&2
        exit 77
    fi
    rm -rf "$work"
    copies=("$work/a/lumivane" "$work/second/copy/of/the/tree")
    for copy in "${copies[@]}"; do
        mkdir -p "$copy"
        git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
            (cd "$source_dir" && tar --null -T - -cf -) | tar -xf - -C "$copy"
    done
    SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct)
    export SOURCE_DATE_EPOCH
}
