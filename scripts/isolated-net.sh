#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a command in a network namespace of its own that holds only a loopback device that is
# down, so that whatever name lookups the command makes (a name that must not resolve, say)
# never leave the machine: a query to the configured name server fails at once with "network
# unreachable" instead of reaching it. Root gets a plain network namespace; others a user
# namespace as well, where the system allows that.
if [ "$(id -u)" -eq 0 ] && unshare --net true 2>/dev/null; then
  exec unshare --net -- "$@"
fi
if unshare --user --map-root-user --net true 2>/dev/null; then
  exec unshare --user --map-root-user --net -- "$@"
fi
echo "isolated-net.sh: cannot make a network namespace here; running without isolation" >&2
exec "$@"
