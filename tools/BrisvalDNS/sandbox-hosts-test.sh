#!/bin/sh
# BrisvalDNS in a sandbox: a name that the sandbox's etc/hosts lists is
# answered from it (any case, after other names and aliases, comments and
# malformed lines skipped); a name it does not list still goes to the
# resolver.
set -eu
dns=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/etc"
cat > "$root/etc/hosts" <<'HOSTS'
# 10.9.9.9 radio.example.test (a comment)
not-an-address radio.example.test
fe80::1 radio.example.test
127.0.0.7 other.example.test
127.0.0.8 updates.example.test radio.example.test   # the service's stand-in
HOSTS
answer() { "$@" | od -An -c | tr -d ' \n'; }
check() {
    got=$(answer "$@")
    [ "$got" = "$expected" ] || { echo "FAIL: $* gave '$got', not '$expected'" >&2; exit 1; }
}
expected='127.0.0.8\0'; check env BRISVAL_ROOT="$root" "$dns" Radio.Example.TEST
expected='127.0.0.7\0'; check env BRISVAL_ROOT="$root" "$dns" other.example.test
expected='127.0.0.1\0'; check env BRISVAL_ROOT="$root" "$dns" localhost
echo "sandbox hosts: passed"
