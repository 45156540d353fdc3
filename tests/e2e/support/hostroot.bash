# A temporary root for the built program, sourced by the e2e scripts: the
# agent installed into it (cmake --install of $PEVRA_BUILD_DIR), the
# host-tool stand-ins first on PATH, a host whose PCI listing shows a
# controller of a supported generation, and esxcli reporting the given host
# version (7.0.3 unless told).
#
#   make_host_root [version]     sets $root (removed on exit), exports PEVRA_ROOT
#                                and PEVRA_BIN, the installed $root/opt/pevra/bin/pevra
#   list_live_service            the host's process listing (the ps stand-in's
#                                sim/ps/processes.json) shows the program's
#                                service running: a run's recovery then leaves
#                                alone a request held in Staging or Installing.
#                                Without that listing the stand-in shows only
#                                the processes of this root.

. "$PEVRA_SOURCE_DIR/scripts/installtree.sh"

make_host_root() {
  local version=${1:-7.0.3}
  root=$(mktemp -d)
  trap 'rm -rf "$root"' EXIT
  pevra_install_tree "$PEVRA_BUILD_DIR" "$root" || exit 1
  mkdir -p "$root/sim/lspci" "$root/sim/esxcli" "$root/tmp"
  cp "$PEVRA_SOURCE_DIR/sim/fixtures/lspci/newgeneration.txt" "$root/sim/lspci/listing"
  sed "s/\"Version\": \"7.0.3\"/\"Version\": \"$version\"/" \
    "$PEVRA_SOURCE_DIR/sim/fixtures/esxcli/esxi-7.0.3.json" >"$root/sim/esxcli/state.json"
  export PEVRA_ROOT=$root
  export PEVRA_BIN=$root/opt/pevra/bin/pevra
  export PATH=$PEVRA_SOURCE_DIR/sim/bin:$PATH
}

list_live_service() {
  mkdir -p "$root/sim/ps"
  echo '[{"pid": 4242, "args": "/opt/pevra/bin/pevra /svc"}]' >"$root/sim/ps/processes.json"
}
