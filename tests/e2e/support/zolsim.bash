# The simulated controller for the e2e scripts, on loopback, in the
# script's root ($root, from make_host_root), sourced after hostroot.bash.
#
#   start_zolsim [--set FIELD=VALUE ...]   starts it with its state in $state
#                                          (made here), sets $simpid, points
#                                          the virtual NIC at its HTTPS port;
#                                          calls fail when it does not start

start_zolsim() {
  state=$(mktemp -d)
  PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 "$PEVRA_SOURCE_DIR/sim/zolsim" --root "$root" --state "$state" "$@" \
    >"$state/ready" 2>"$state/stderr" &
  simpid=$!
  for _ in $(seq 200); do
    grep -q '^zolsim ready' "$state/ready" 2>/dev/null && break
    sleep 0.05
  done
  grep -q '^zolsim ready' "$state/ready" || fail "zolsim did not start: $(cat "$state/stderr")"
  local port
  port=$(sed -n 's/.* https=\([0-9]*\).*/\1/p' "$state/ready")
  export ZRV_VNIC_SERVICE_IP=127.0.0.1 ZRV_VNIC_SERVICE_PORT=$port
}
