# Act 1 of the demo: a baseline the manager queues for now, staged from the
# controller's virtual media, deployed by the update-manager stand-in,
# rebooted and verified (sourced by scripts/demo after common.bash).
#
#   setup_baseline     (before zolsim starts) the sample baseline under $work
#                      (sim/tools/demobaseline.py: the medium, the run's
#                      signing key, three signed packages, the built-in
#                      files, the update manager's scenario) and the
#                      settings that make the agent trust the run's key
#   publish_baseline   the medium in zolsim's image map
#   act_baseline       register, start the service, queue, stage, deploy,
#                      reboot, verify, report; the service is left running
#
# DEMO_FAIL=stage|deploy|verify makes that run of the update manager fail,
# DEMO_FAIL=reboot the host's reboot: the step fails with what it saw.

baseline_url=https://appliance.example/baselines/demo-servicepack.iso

setup_baseline() {
  local fail=() step
  for step in stage deploy verify; do
    demo_fails $step && fail=(--fail $step)
  done
  /usr/bin/python3 "$top/sim/tools/demobaseline.py" --top "$top" --work "$work" --root "$root" "${fail[@]}" \
    >"$work/components.txt"
  # The key generation started a gpg agent in the run's GNUPGHOME.
  track_gpg_agent
  . "$work/baseline.env"
  # The host booted a day ago and stays up until a reboot moves its boot
  # time on (one that fails leaves it).
  host_boot=$(( $(date +%s) - 86400 ))
  esxcli_state "{\"bootTime\": $host_boot}"
  if demo_fails reboot; then esxcli_state '{"shutdownStatus": 1}'; fi
}

publish_baseline() {
  ask "{\"op\":\"virtual_media_images\",\"images\":{\"$baseline_url\":{\"fixture\":\"$work/media/sp\",\"host_mount\":\"/vmfs/volumes/demo-sp\"}}}" >/dev/null
}

# baseline_request: the baseline request in the program's Settings
# namespace as zolsim holds it (a read and a store: the service is between
# cycles, so nothing of its own is lost). On this controller generation the
# service takes the manager's request as a mirror of its state, which leaves
# the baseline to stage to the Settings namespace: the manager names it
# there, and schedules and owns the request through its own document.
baseline_request() {
  settings_merge "{\"RequestStatus\":\"Pending\",\"UriBaseline\":\"$baseline_url\",\"UriBaselineVersion\":\"\",
    \"MessageID\":\"\",\"AdditionalMessageIDs\":[],\"OperationMode\":\"Online\"}"
}

# requestor_is NAME: OperationRequestor of the program's namespace as zolsim
# holds it.
requestor_is() {
  local seen
  seen=$(pevra_member OperationRequestor)
  echo "OperationRequestor $seen"
  [ "$seen" = "\"$1\"" ]
}
# wait_state BOUND GOOD BAD: waits for RequestStatus to have held one of the
# GOOD or BAD states (blank-separated) since the watch began, by zolsim's
# change log: the service may pass a state in a moment (on a fast run it
# stages and fails its deploy between two looks). A BAD one, without a
# GOOD one, fails the step at once.
wait_state() {
  local good=($2) bad=($3) seen
  hold_on "$SETTINGS_NAMESPACE" RequestStatus "${good[@]}" "${bad[@]}"
  wait_for "$1" "RequestStatus ${good[*]}" settings_held RequestStatus "${good[@]}" "${bad[@]}"
  seen=$(settings_held RequestStatus || true)
  settings_held RequestStatus "${good[@]}" >/dev/null || demo_fail "$seen"
}
# reboot_asked: the esxcli stand-in was asked for the reboot (its argv printed).
reboot_asked() {
  /usr/bin/python3 -c 'import json, os, sys
calls = [json.loads(line)["args"] for line in open(sys.argv[1])] if os.path.exists(sys.argv[1]) else []
reboots = [c for c in calls if c[:3] == ["system", "shutdown", "reboot"]]
print(json.dumps(reboots[-1]) if reboots else "no reboot asked for")
sys.exit(0 if reboots else 1)' "$root/sim/calls.jsonl"
}
# host_rebooted: the stand-in's boot time has moved on since set-up.
host_rebooted() {
  /usr/bin/python3 -c 'import json, sys
boot = json.load(open(sys.argv[1])).get("bootTime", 0)
print("the host booted at %d, %d s after the boot before" % (boot, boot - int(sys.argv[2])))
sys.exit(0 if boot > int(sys.argv[2]) else 1)' "$root/sim/esxcli/state.json" "$host_boot"
}

act_baseline() {
  step register "The agent registers"
  run_pevra -set zolusername=admin zolpassword=s3cret
  expect_status 0
  run_pevra -register
  expect_status 0
  run_pevra -set mode=autodeployreboot
  expect_status 0
  # The service's update cycle every two minutes (the shortest it takes).
  run_pevra -set pollingintervalinminutes=2
  expect_status 0

  step service "The service starts"
  service_start

  step request "The manager queues a baseline for now"
  baseline_request
  local request='{"op":"server_settings","schedule_in_seconds":0,"members":{
    "BaselineUri":"'$baseline_url'","EnableZolQueuedUpdates":true,
    "InstallSchedule":{"ScheduleOptions":"StageAlongWithDeploy"},
    "InstallState":{"State":"Pending","MessageID":"","AdditionalMessageIDs":[],"InstallOrStageOccurredViaMode":""}}}'
  ask "${request//$'\n'/ }" >/dev/null
  # The service's next update cycle finds it, shows it Pending and takes
  # the manager as the request's owner; the step ends with the Pending.
  hold_on "$SETTINGS_NAMESPACE" RequestStatus Pending
  wait_for 20 "RequestStatus Pending" settings_held RequestStatus Pending
  demo_wait 20 "the service taking the manager's request" requestor_is ZRQuinsar

  step stage "The service stages the baseline"
  wait_state 30 Staged StageFailed

  step deploy "The service deploys it"
  wait_state 30 "InstalledPendingReboot Activating" "InstallFailed"

  step reboot "The host reboots"
  wait_for 20 "the reboot asked of esxcli" reboot_asked
  # The manager's schedule has run: it takes the schedule off its document,
  # so no later update cycle finds it again (and misses it).
  ask '{"op":"server_settings","members":{"InstallSchedule":null}}' >/dev/null
  wait_for 5 "a boot after the one before" host_rebooted
  service_stop
  service_start

  step verify "Verification after the reboot"
  run_pevra -verify
  wait_state 20 Activated ActivateFailed
  expect_status 0

  step status "The report"
  run_pevra -status
  expect_status 0
  grep -qF "[ INVENTORY REPORT ]" <<<"$out" || demo_fail "no inventory report in the status"
  local results
  results=$(grep -c '^DeploymentResult\.*: Success *$' <<<"$out" || true)
  [ "$results" = 3 ] || demo_fail "$results of the 3 components with DeploymentResult Success"
}
