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

# An import of a directory the rule refuses keeps the stored one, says why
# and goes on with the rest of its settings.
case="import of /etc/ssl"
layout /etc/ssl user
idle /tmp/none
printf '[<STAGINGDIRECTORY>]\n%s\n' /etc/ssl >"$root/import.dat"
run_status -importconfig /import.dat
[ "$status" = 0 ] || fail "$case: import failed: $out"
grep -qxF "Failed to set StagingDirectory: /etc/ssl cannot be a staging directory: it lies in the system tree /etc. Choose a new or empty directory outside the system directories" <<<"$out" ||
  fail "$case: no refusal: $out"
[ "$(value CPEVRAData "r['StagingDirectory']")" = '"/tmp/none"' ] || fail "$case: imported: $out"
user_file_kept /etc/ssl user-flat.vmdk

# An import may bring in any other directory without the emptiness check;
# the SET that follows keeps it, and CLEARSTAGING in between refuses it.
for directory in /tmp/imported; do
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

# SET asks the rule before it makes or stores anything: a refused value
# fails the command and says which directory and why, nothing is made, and
# the stored directory stays in use.
mkdir -p "$root/etc" "$root/tmp/kept"
ln -sfn ../etc "$root/tmp/lk"
# value|where a directory would have been made|why
while IFS='|' read -r setting made why; do
  case="SET $setting"
  idle /tmp/kept
  run_status -set "STAGINGDIRECTORY=$setting"
  expect 1 "Failed to set StagingDirectory: $setting cannot be a staging directory: $why. Choose a new or empty directory outside the system directories

" "$case"
  [ ! -e "$root$made" ] || fail "$case: $made was made"
  [ "$(value CPEVRAData "r['StagingDirectory']")" = '"/tmp/kept"' ] || fail "$case: the stored directory changed"
done <<'TABLE'
/etc/pevra-direct|/etc/pevra-direct|it lies in the system tree /etc
/tmp/lk/pevra-new|/etc/pevra-new|it leads to /etc/pevra-new and it lies in the system tree /etc
TABLE

# A stored directory that does not exist yet is judged where it would be
# made: below a link into a system tree, CLEARSTAGING refuses it and makes
# nothing there.
mkdir -p "$root/data"
ln -sfn "$root/etc" "$root/data/link"
case="missing below a link"
idle /data/link/newstaging
run_status -clearstaging
expect 1 "Staging directory /data/link/newstaging is left as it is: it leads to /etc/newstaging and it lies in the system tree /etc. Set STAGINGDIRECTORY to a new or empty directory, or move the files that are not pevra's out of it
Failed to clear staging directory
" "$case"
[ ! -e "$root/etc/newstaging" ] || fail "$case: /etc/newstaging was made"
