#!/usr/bin/env bash
# The staging directories of stagingdirectory.sh, each named through a
# symbolic link: CLEARSTAGING and SET's removal never follow it, and a link
# to a system tree is judged by where it leads; every file stays.
set -euo pipefail
. "$(dirname "$0")/support/stagingdirectory.bash"

run_cases link
