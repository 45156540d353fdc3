#!/usr/bin/env bash
# The staging directories of stagingdirectory.sh, each named through a
# symbolic link: CLEARSTAGING and SET's removal never follow it, and a link
# to a system tree is judged by where it leads; every file stays.
set -euo pipefail
. "$(dirname "$0")/support/hostroot.bash"
. "$(dirname "$0")/support/zolsim.bash"
. "$(dirname "$0")/support/records.bash"
. "$(dirname "$0")/support/stagingdirectory.bash"
make_host_root

fail() { echo "stagingdirectorylinks.sh: $*" >&2; exit 1; }
vital=$root/opt/pevra/vital
reachable_controller

run_cases link
