# Sourced: a wine session of the test's own. A private prefix under the build folder, a
# wineserver started first (its helpers would otherwise hold the caller's output pipes) and ended
# on exit. Call it inside the network namespace the test runs in: wine makes sockets in the
# wineserver.
#   start_wine_session PREFIX
start_wine_session() {
    # No Mono or Gecko installer prompts, and no desktop integration: menu entries, icons and
    # file types that wine would write into the user's home for the prefix and its shortcuts.
    export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" WINEARCH=win64
    # wine reads a program's arguments in the locale's encoding; a login shell may have none set,
    # and the Cyrillic the tests pass would arrive as something else.
    export LC_ALL=C.UTF-8
    mkdir -p "$WINEPREFIX"
    trap 'wineserver -k 2>/dev/null; wineserver -w 2>/dev/null' EXIT
    wineserver -p
    wine wineboot -i >/dev/null 2>&1 </dev/null
}

# Runs a command in a network namespace of its own, with only loopback up and the tests' own
# hosts file (tests/support/winsock/hosts) for /etc/hosts, as mapped root when not root already.
# Root needs no user namespace, and gets none: a chroot may not make one. The command finds
# TARNEL_IN_NETNS set.
#   in_private_network COMMAND...
tests_hosts_file=$(realpath "$(dirname "${BASH_SOURCE[0]}")/../../support/winsock/hosts")
in_private_network() {
    if [ "${TARNEL_IN_NETNS:-}" = 1 ]; then
        "$@"
    else
        local as_root=(-r)
        [ "$(id -u)" -eq 0 ] && as_root=()
        TARNEL_IN_NETNS=1 TARNEL_HOSTS_FILE=$tests_hosts_file unshare "${as_root[@]}" -n -m bash -c \
            'ip link set lo up && mount --make-rprivate / && mount --bind "$TARNEL_HOSTS_FILE" /etc/hosts &&
             exec "$@"' in-netns "$@"
    fi
}
