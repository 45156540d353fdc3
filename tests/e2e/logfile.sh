#!/usr/bin/env bash
# The built program writes its log series under a temporary PEVRA_ROOT, and
# its syslog copy goes to the root's /dev/log, never to the host's syslog.
set -euo pipefail

. "$(dirname "$0")/support/hostroot.bash"
make_host_root
listener=
cleanup() {
  [ -n "$listener" ] && kill "$listener" 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT

fail() { echo "logfile.sh: $*" >&2; exit 1; }

mkdir -p "$root/dev"
logdir=$root/opt/pevra/tmp

# A datagram listener in place of the syslog socket, writing what it gets.
/usr/bin/python3 - "$root/dev/log" "$root/syslog.txt" <<'PY' &
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
s.settimeout(20)
with open(sys.argv[2], "ab", buffering=0) as out:
    try:
        while True:
            out.write(s.recv(65536) + b"\n")
    except socket.timeout:
        pass
PY
listener=$!
for _ in $(seq 1200); do [ -S "$root/dev/log" ] && break; sleep 0.05; done
[ -S "$root/dev/log" ] || fail "syslog listener did not start"

PEVRA_ROOT=$root "$PEVRA_BIN" -version >/dev/null || fail "command run failed"
PEVRA_ROOT=$root "$PEVRA_BIN" /version short >/dev/null || fail "second command run failed"
# Without words the program is the service: it stays in its loop until
# SIGTERM, which it answers with an orderly end and exit status 0.
mkdir -p "$root/var/run/vmware"
# The first update cycle looks for the controller: only on loopback, where
# nothing answers.
ZRV_VNIC_SERVICE_IP=127.0.0.1 ZRV_VNIC_SERVICE_PORT=9 PEVRA_ROOT=$root "$PEVRA_BIN" >/dev/null &
service=$!
# A bound only a hang reaches: a loaded host starts the service slowly, and
# a SIGTERM before its handler is set ends it with 143.
for _ in $(seq 2400); do
  kill -0 "$service" 2>/dev/null || break
  grep -q "Starting polling loop" "$logdir"/pevraservice_*.log 2>/dev/null && break
  sleep 0.05
done
kill -TERM "$service" 2>/dev/null || true
status=0
wait "$service" || status=$?
[ "$status" = 0 ] || fail "service run ended with $status"

command_log=$logdir/pevra_1.log
service_log=$logdir/pevraservice_1.log
[ -f "$command_log" ] || fail "no $command_log"
[ -f "$service_log" ] || fail "no $service_log"

[ "$(grep -c '^\*          PEVRA Log ' "$command_log")" = 2 ] || fail "expected two banners in $command_log"
grep -q '^\[INFO\] :: [A-Z][a-z][a-z]-[0-9][0-9]-[0-9]\{4\} [0-9:]\{12\} [ap]m :: \[main\.cpp:[0-9]*\] :: Arguments=-version$' "$command_log" \
  || fail "no Arguments entry for -version in $command_log"
grep -q ':: Arguments=/version$' "$command_log" || fail "no Arguments entry for /version"
grep -q ':: Arguments=/svc$' "$service_log" || fail "service run did not log into its own series"

for _ in $(seq 1200); do grep -q 'Arguments=/svc' "$root/syslog.txt" 2>/dev/null && break; sleep 0.05; done
grep -q '^<30>pevra\[[0-9]*\]: \[INFO\] :: \[main\.cpp:[0-9]*\] :: Arguments=-version$' "$root/syslog.txt" \
  || fail "syslog copy missing: $(cat "$root/syslog.txt" 2>/dev/null)"
exit 0
