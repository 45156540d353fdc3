#!/usr/bin/env bash
# The staging directory as the controller or a user may set it, on the built
# program with the simulated controller: CLEARSTAGING and SET's removal of
# the previous directory take only a directory pevra made for staging (its
# ".pevra-staging" marker), one an earlier version staged into (taken on at
# the first run of this version) or an empty one, and never a system tree;
# an imported setting followed by SET loses nothing either. In every case
# each file that is not pevra's is still there afterwards.
set -euo pipefail
. "$(dirname "$0")/support/stagingdirectory.bash"

run_cases direct

# An import may bring in any directory without the emptiness check; the SET
# that follows keeps it, and CLEARSTAGING in between refuses it.
for directory in /etc/ssl /tmp/imported; do
  case="import of $directory"
  layout "$directory" user
  idle /tmp/none
  printf '[<STAGINGDIRECTORY>]\n%s\n' "$directory" >"$root/import.dat"
  run_status -importconfig /import.dat
  [ "$status" = 0 ] || fail "$case: import failed: $out"
  [ "$(value CPEVRAData "r['StagingDirectory']")" = "\"$directory\"" ] || fail "$case: not imported: $out"
  run_status -clearstaging
  [ "$status" = 1 ] || fail "$case: cleared: $out"
  run_status -set STAGINGDIRECTORY=/tmp/afterimport
  case $out in *"Previous staging directory $directory deleted"*) fail "$case: deleted: $out" ;; esac
  [ "$(last_line)" = "Failed to remove previous staging directory $directory" ] || fail "$case: $out"
  user_file_kept "$directory" user-flat.vmdk
  rm -rf "$root/tmp/afterimport"
done
