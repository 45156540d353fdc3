# A staged copy of the update manager for the e2e scripts: the layout's
# files (empty, but for the log-gathering stand-in) and a manager program
# that runs the stand-in sim/bin/trelm, told what to do by
# "$root/sim/trelm/scenario.json" (sourced after hostroot.bash). The
# log-gathering script lies at the top of the copy and in x64 alike, as the
# manager ships it: the agent runs the one at the top of the staging
# directory, which writes its archive there, inside the root.
#
#   lay_out_manager_copy DIR FILE...   the copy in DIR (a real path), with
#                                      the given component files beside it

lay_out_manager_copy() {
  local dir=$1 f
  shift
  mkdir -p "$dir/x64/rest" "$root/sim/trelm"
  for f in trelm810_b1.txt x64/zroncfg x64/libzroncfg64.so x64/trelm_service_x64 x64/rest/zolrest \
    x64/rest/zolrest_kivo.so x64/rest/redfish.conf "$@"; do
    : >"$dir/$f"
  done
  cp "$PEVRA_SOURCE_DIR/sim/bin/gatherlogs.sh" "$dir/x64/gatherlogs.sh"
  cp "$PEVRA_SOURCE_DIR/sim/bin/gatherlogs.sh" "$dir/gatherlogs.sh"
  printf '#!/bin/sh\nPEVRA_TRELM_PROGRAM=trelm_bin_x64 exec /usr/bin/python3 -B %s "$@"\n' \
    "'$PEVRA_SOURCE_DIR/sim/bin/trelm'" >"$dir/x64/trelm_bin_x64"
  chmod 0755 "$dir/x64/trelm_bin_x64" "$dir/x64/gatherlogs.sh" "$dir/gatherlogs.sh"
}
