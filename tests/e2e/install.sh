#!/usr/bin/env bash
# The agent's tree as cmake --install lays it out, and a host root made of
# that install and the host stand-ins only: the tree holds exactly the
# program, its daemon name and control script, every data file and the
# directories the program writes; the installed program names no folder of
# the build; a reinstall keeps the records; an install under another
# prefix stops before it copies anything; the daemon control script
# starts, reports and stops the service; and in that root the program
# registers its provider, stores the controller credentials and answers
# -status without the credentials advice. (-exportconfig without a path,
# beside the installed executable: settingsfiles.sh.)
set -euo pipefail
. "$(dirname "$0")/support/hostroot.bash"
. "$(dirname "$0")/support/zolsim.bash"
. "$(dirname "$0")/support/service.bash"

fail() { echo "install.sh: $*" >&2; exit 1; }

# ---- the tree ----------------------------------------------------------------------
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
DESTDIR=$tree cmake --install "$PEVRA_BUILD_DIR" >/dev/null || fail "cmake --install failed"
prefix=opt/pevra

# Every data file of the sources, and each registry and schema also
# compressed under the name the program sends it from.
expected() {
  local name
  printf '%s\n' "d opt" "d $prefix" "d $prefix/bin" "f $prefix/bin/pevra" "l $prefix/bin/pevraservice" \
    "f $prefix/bin/pevrad.sh" "d $prefix/data" "d $prefix/tmp" "d $prefix/config" "d $prefix/vital"
  for name in $(cd "$PEVRA_SOURCE_DIR/data" && ls); do
    echo "f $prefix/data/$name"
    case $name in
      *_Redfish.json) echo "f $prefix/data/${name%.json}_zipped.json_gz" ;;
      *_Legacy.json) echo "f $prefix/data/${name%.json}_zipped.json.gz" ;;
    esac
  done
}
diff <(expected | sort) <(cd "$tree" && find . -mindepth 1 -printf '%y %P\n' | sort) \
  || fail "the installed tree differs from the agent's tree (< expected, > installed)"

[ "$(stat -c %a "$tree/$prefix/vital")" = 700 ] || fail "vital/ is $(stat -c %a "$tree/$prefix/vital")"
[ -x "$tree/$prefix/bin/pevra" ] && [ -x "$tree/$prefix/bin/pevrad.sh" ] || fail "bin/ holds a file that does not run"
[ "$(readlink "$tree/$prefix/bin/pevraservice")" = pevra ] || fail "pevraservice is not the program's other name"
for name in $(cd "$tree/$prefix/data" && ls); do
  source=$PEVRA_SOURCE_DIR/data/$name
  case $name in
    *_zipped.json_gz) source=$PEVRA_SOURCE_DIR/data/${name%_zipped.json_gz}.json ;;
    *_zipped.json.gz) source=$PEVRA_SOURCE_DIR/data/${name%_zipped.json.gz}.json ;;
  esac
  if [ "$source" = "$PEVRA_SOURCE_DIR/data/$name" ]; then
    cmp -s "$source" "$tree/$prefix/data/$name" || fail "data/$name differs from the sources'"
  else
    gzip -dc "$tree/$prefix/data/$name" | cmp -s "$source" - || fail "data/$name is not $(basename "$source") compressed"
  fi
done

# Nothing the program opens at run time lies in the build or source tree.
# (A sanitizer build keeps each unit's source path for its reports, and is
# never installed for use: the check is the normal build's.)
for dir in "$PEVRA_BUILD_DIR" "$PEVRA_SOURCE_DIR"; do
  [ "${PEVRA_SANITIZED:-0}" = 1 ] && break
  dir=$(cd "$dir" && pwd -P)
  found=$(grep -caF "$dir" "$tree/$prefix/bin/pevra" "$tree/$prefix/bin/pevrad.sh" | grep -v ':0$' || true)
  [ -z "$found" ] || fail "the installed files name $dir: $found"
done
# The code generator's files lie in the build folder; one that names a
# header by a path climbing back out of it names the checkout itself once
# the build folder lies elsewhere (-S <checkout> -B /other/dir), which the
# check above sees only in such a build. Its headers are named by their
# include-path names instead, which the source map covers from any folder.
if [ "${PEVRA_SANITIZED:-0}" != 1 ]; then
  climbing=$(strings -a "$tree/$prefix/bin/pevra" | grep -E '_autogen/[^/]+/\.\./' | head -n 3 || true)
  [ -z "$climbing" ] || fail "the installed program names generated files' headers through the build folder: $climbing"
fi

# A reinstall over a host's tree keeps what the program wrote.
echo '{}' >"$tree/$prefix/vital/CPEVRAData.json"
echo kept >"$tree/$prefix/tmp/pevra_1.log"
DESTDIR=$tree cmake --install "$PEVRA_BUILD_DIR" >/dev/null || fail "the second cmake --install failed"
[ "$(cat "$tree/$prefix/vital/CPEVRAData.json")" = '{}' ] || fail "a reinstall replaced a record"
[ "$(cat "$tree/$prefix/tmp/pevra_1.log")" = kept ] || fail "a reinstall replaced a log"
[ "$(stat -c %a "$tree/$prefix/vital")" = 700 ] || fail "a reinstall changed vital/'s mode"

# The program's paths are fixed at /opt/pevra: an install under another
# prefix (a trailing "/" aside) stops with the reason before it copies
# anything.
rm -rf "$tree" && mkdir "$tree"
for other in /opt/other /usr/local /opt/pevra/sub; do
  if said=$(DESTDIR=$tree cmake --install "$PEVRA_BUILD_DIR" --prefix "$other" 2>&1); then
    fail "an install under the prefix $other succeeded"
  fi
  grep -q "pevra installs under the prefix /opt/pevra only, not $other" <<<"$said" ||
    fail "an install under the prefix $other did not say why it stopped: $said"
  [ -z "$(ls -A "$tree")" ] || fail "an install under the prefix $other left $(cd "$tree" && find . -mindepth 1 | head -5)"
done
DESTDIR=$tree cmake --install "$PEVRA_BUILD_DIR" --prefix /opt/pevra/ >/dev/null || fail "an install under /opt/pevra/ failed"
[ -x "$tree/$prefix/bin/pevra" ] || fail "an install under /opt/pevra/ made no $prefix/bin/pevra"
rm -rf "$tree"

# ---- a root made by the install and the host stand-ins ------------------------------
make_host_root
state=$(mktemp -d)
pidfile=$root/var/run/vmware/daemon-pevra-pevra.pid
stop_daemon() { [ -f "$pidfile" ] && kill -KILL "$(cat "$pidfile")" 2>/dev/null || true; }
simpid=
trap 'stop_daemon; kill "$simpid" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$root" "$state"' EXIT
mkdir -p "$root/var/run/vmware" "$root/dev"
ln -s /dev/urandom "$root/dev/urandom"
cp "$PEVRA_SOURCE_DIR/sim/fixtures/lspci/generation7.txt" "$root/sim/lspci/listing"

no_daemon() { [ ! -e "$pidfile" ]; }

# A controller in a higher security mode that the program never registered
# with: its namespaces come only with the program's provider page.
start_zolsim "$state" --set generation=7 --set security_state=3 --set agent_namespaces=0
zolsim_ask '{"op":"security","users":{"admin":{"password":"s3cret","privileges":255}}}'
unset ZRV_VNIC_SERVICE_IP ZRV_VNIC_SERVICE_PORT
export ZRV_VNIC_DEFAULT_ADDRESS=127.0.0.1:$port
advice="higher security mode|virtual NIC|Communication to Zol failed"
run() {
  set +e
  out=$("$PEVRA_BIN" "$@" 2>&1 </dev/null)
  status=$?
  set -e
}
# The advice never comes once the credentials are stored.
run -set zolusername=admin zolpassword=s3cret
[ "$status" = 0 ] || fail "set credentials: status $status: $out"
grep -qF "Successfully saved Zol credentials." <<<"$out" || fail "set credentials: $out"
! grep -qE "$advice" <<<"$out" || fail "set credentials gave the advice: $out"
run -register
[ "$status" = 0 ] || fail "register: status $status: $out"
grep -qxF "Registration successful" <<<"$out" || fail "register: $out"
! grep -qE "$advice" <<<"$out" || fail "register gave the advice: $out"
run -status
[ "$status" = 0 ] || fail "status: status $status: $out"
! grep -qE "$advice" <<<"$out" || fail "status gave the advice: $out"
! grep -q "Failed to read the provider page" "$root"/opt/pevra/tmp/pevra_*.log || fail "the provider page was not found"
providers=$(/usr/bin/python3 "$PEVRA_SOURCE_DIR/sim/tools/zolsimctl.py" "$state" '{"op":"providers"}')
grep -qi 'zrpevra' <<<"$providers" || fail "no provider of the program on the controller: $providers"

# ---- the daemon control script ------------------------------------------------------
# The registration had the host's daemon control start the service through it.
wait_for "the service's pid file" test -s "$pidfile"
pid=$(cat "$pidfile")
script_says status 0 "pevraservice is running (pid $pid)"
script_says start 0 "pevraservice is already running (pid $pid)"
script_says stop 0 "pevraservice stopping (pid $pid)"
wait_for "the service's end" ended "$pid"
no_daemon || fail "the service ended and left its pid file"
script_says status 3 "pevraservice is not running"
script_says stop 0 "pevraservice is not running"
script_says bogus 2 "" 2>/dev/null
script_says start 0 "pevraservice started"
wait_for "the service's pid file" test -s "$pidfile"
pid=$(cat "$pidfile")
[ -f "$root/opt/pevra/tmp/pevraservice.out" ] || fail "no service log of the script's start"
script_says stop 0 "pevraservice stopping (pid $pid)"
wait_for "the service's end" ended "$pid"
# A pid file left by a service that died: reported, not taken for running.
sleep 600 &
gone=$!
kill -KILL "$gone"
wait "$gone" 2>/dev/null || true
echo "$gone" >"$pidfile"
script_says status 1 "pid $gone in $pidfile is gone"
rm -f "$pidfile"
