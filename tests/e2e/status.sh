#!/usr/bin/env bash
# The STATUS report as a user meets it, on the built program with the
# simulated controller running: an idle operator-run server, a staged
# baseline with its staging inventory, and a deploy that is waiting for its
# reboot.
set -euo pipefail
. "$(dirname "$0")/support/hostroot.bash"
. "$(dirname "$0")/support/zolsim.bash"
make_host_root

fail() { echo "status.sh: $*" >&2; exit 1; }
# The report reaches grep from a here-string, not a pipe: grep -q leaves at
# its first match, and a writer still writing then fails the pipeline.
vital=$root/opt/pevra/vital
# The controller answers for the run: the program's namespaces below hold
# what each case writes into the local records too, so the records are
# marked as taken by the data service (a local change it had not taken
# would be pushed, with the provider registered again).
reachable_controller

# line KEY VALUE: a report line, the key dotted and the value blank-filled to 40.
line() {
  local key=$1 dots=""
  while [ $((${#key} + ${#dots})) -lt 40 ]; do dots="$dots."; done
  printf '%s%s: %-40s' "$key" "$dots" "$2"
}

program() { # requestor mode
  printf '{"OperationRequestor":"%s","Mode":"%s","StagingDirectory":"/staging","PollingIntervalInMinutes":30,"isWriteSynced":true}' \
    "$1" "$2" >"$vital/CPEVRAData.json"
  zolsim_store_over /redfish/v1/systems/1/zrpevra/ "$PEVRA_SOURCE_DIR/data/PEVRA_Vyr10.json" "$vital/CPEVRAData.json"
}
settings() { # request-state [extra members]
  printf '{"RequestStatus":"%s","OperationMode":"Online","UriBaseline":"None","UriBaselineVersion":"",
    "EnableZolQueuedUpdates":false,"UpdateSubOperationAllowed":"Ignore","AdditionalMessageIDs":[],"isWriteSynced":true%s}' \
    "$1" "${2:-}" >"$vital/CPEVRASettingsData.json"
  zolsim_store_over /redfish/v1/systems/1/zrpevra/Settings/ "$PEVRA_SOURCE_DIR/data/PEVRASettings_Vyr10.json" \
    "$vital/CPEVRASettingsData.json"
}
# The local inventory on the controller too, which the run pulls.
inventory() { zolsim_store /redfish/v1/systems/1/zrpevra/SystemInventory/ "$vital/CSystemInventory.json"; }
run_status() {
  set +e
  out=$("$PEVRA_BIN" -status)
  status=$?
  set -e
  [ "$status" = 0 ] || fail "-status: exit $status ($out)"
  # The client's one diagnosis of the run, when a first read of the
  # controller was refused before it logged in, is not the report's.
  out=$(printf '%s\n' "$out" | grep -v '^Zol has been configured in one of the high security modes' || true)
}

# Idle, an operator's server: who manages, the task text, the waiting
# baseline, the use-a-manager text, and no inventory.
program "OS Administrator" ondemand
settings Idle
rm -f "$vital/CSystemInventory.json"
run_status
first=$(printf '%s\n' "$out" | head -1)
[ "$first" = "System Update Manager$(printf '%.0s.' $(seq 19)): OS Administrator$(printf '%24s' '')" ] \
  || fail "first line: [$first]"
<<<"$out" grep -qxF "$(line "Task Status" "Bios:N/A; LocalStorage:N/A; Deploy:Idle")" \
  || fail "task status: $out"
<<<"$out" grep -qxF "$(line "Baseline Version" "Waiting for staging")" || fail "baseline version: $out"
manager="To perform firmware update, in Quinsar,  import the server, create, and apply a server profile with baseline. In Skyve, connect the server to EkV and trigger an Update Firmware action. In Fenlow, import the server and perform Firmware Update."
<<<"$out" grep -qxF "User Action Needed$(printf '%.0s.' $(seq 22)): $manager" || fail "user action: $out"
! <<<"$out" grep -q 'INVENTORY' || fail "an idle report with an inventory: $out"

# Staged: the staging inventory, by kind, with the failed dependency.
program "OS Administrator" ondemand
settings Staged
cat >"$vital/CSystemInventory.json" <<'EOF'
{"ComponentCount":2,"SoftwareAndDriverComponentCount":1,"FirmwareComponentCount":1,
 "HasFailedDependencies":true,"HasOmittedComponents":false,"RebootRequiredAfterDeploy":true,
 "ComponentInventory":[
  {"ComponentFileName":"drv.zip","ComponentName":"Driver","ComponentType":"driver","InstalledVersion":"1.0",
   "VersionInBaseline":"1.1","RebootRequired":"yes","DeploymentResult":"Success"},
  {"ComponentFileName":"fw.rpm","ComponentName":"Firmware","ComponentType":"firmware","InstalledVersion":"2.0",
   "VersionInBaseline":"2.1","RebootRequired":"no","DeploymentResult":"Success"}],
 "FailedDependencyComponents":[{"ComponentFileName":"app.zip","ComponentName":"App","VersionInBaseline":"3",
   "ReasonForFailedDependency":"liba,libb"}]}
EOF
inventory
run_status
rule=$(printf '%.0s-' $(seq 71))
expected_heading=$(printf '\n%s\n%s\n%s\n\n' "$rule" "[ INVENTORY REPORT ] <The report is based on the staging results alone>" "$rule")
<<<"$out" grep -q '^\[ INVENTORY REPORT \] <The report is based on the staging results alone>$' \
  || fail "staging heading: $out"
[[ "$out" == *"$expected_heading"* ]] || fail "the heading's empty lines and rules: $out"
for heading in "SOFTWARE AND DRIVER COMPONENTS" "FIRMWARE COMPONENTS" "FAILED DEPENDENCY COMPONENTS"; do
  <<<"$out" grep -qxF "$heading" || fail "no $heading: $out"
done
reason_key="$(printf '%30s' '')$(printf '%.0s.' $(seq 10))"
for lib in liba libb; do
  <<<"$out" grep -qxF "$reason_key: $(printf '%-40s' "$lib")" || fail "reason line $lib: $out"
done
[ "$(<<<"$out" grep -c '^ReasonForFailedDependency\.*: Following components or libraries are not installed on the system')" = 1 ] \
  || fail "the reasons' heading line: $out"
! <<<"$out" grep -q '^DeploymentResult' || fail "a staging report with deploy results: $out"

# A deploy waiting for its reboot: the deploy variant with the results.
settings InstalledPendingReboot
sed -i 's/^{/{"IsInstallerSuccess":true,"NodeStatus":"RebootRequired",/' "$vital/CSystemInventory.json"
inventory
run_status
<<<"$out" grep -qxF '[ INVENTORY REPORT ]' || fail "deploy heading: $out"
[ "$(<<<"$out" grep -c '^DeploymentResult\.*: Success')" = 2 ] || fail "deploy results: $out"
<<<"$out" grep -qxF "$(line IsInstallerSuccess Yes)" || fail "installer result: $out"
