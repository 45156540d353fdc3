# Act 2 of scripts/demo: a task-queue update. Sourced by scripts/demo after
# common.bash, in the same root as Act 1, whose service is still running
# in mode autodeployreboot.
#
#   setup_queued     (before zolsim starts) the agent's component: a zip
#                    made under $work holding one bundle esxcli takes
#   publish_queued   the zip in the controller's file repository ("/fwrepo")
#                    and esxcli's answer to its install (a reboot is needed)
#   act_taskqueue    the manager enables queued updates and queues an item
#                    for the agent and one the controller applies itself; the
#                    service takes, downloads, installs and closes its item,
#                    waits for the controller's and asks for the reboot; after
#                    the stand-in's reboot the next run ends the queued update
#
# DEMO_FAIL=queue-take makes the component's install fail (the agent closes
# its item with the failure), queue-wait the controller's own item end in
# Exception, queue-reboot the host refuse the reboot.

queued_component=nicdriver-2.1.0.zip
queued_bundle=NicDriver_2.1.0-1.zip
queued_firmware=zol-firmware-3.10.bin
queued_manager_path=/redfish/v1/systems/1/zrserversettings/firmwaredriverbaselinesettings/

setup_queued() {
  mkdir -p "$work/queued"
  /usr/bin/python3 "$top/sim/tools/componentdepot.py" "$work/queued/$queued_component" "$queued_bundle"
}

publish_queued() {
  local directory
  directory=$(ask '{"op":"repository"}' | /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["dir"])')
  cp "$work/queued/$queued_component" "$directory/"
  local answer='{"output": "Installation Result\n   Message: The update completed successfully, but the system needs to be rebooted for the changes to be effective.\n   Reboot Required: true\n   Components Installed: NicDriver_2.1.0-1\n", "status": 0}'
  demo_fails queue-take &&
    answer='{"output": "[InstallationError]\n The payload could not be installed.\n", "status": 1, "installs": false}'
  queued_payload "$answer"
}

# queued_payload ANSWER: esxcli's answer to the bundle's install, beside
# the answers Act 1 gave it.
queued_payload() {
  /usr/bin/python3 - "$root/sim/esxcli/state.json" "$queued_bundle" "$1" <<'EOF'
import json, sys
path, bundle, answer = sys.argv[1:4]
with open(path) as f:
    state = json.load(f)
state.setdefault("payloads", {})[bundle] = {"apply": json.loads(answer)}
with open(path, "w") as f:
    json.dump(state, f)
EOF
}

# queued_item URI MEMBER: that member of the item as zolsim holds it.
queued_item() {
  ask '{"op":"taskqueue_read"}' | /usr/bin/python3 -c 'import json, sys
uri, member = sys.argv[1:3]
for item in json.load(sys.stdin)["items"]:
    if item and item.get("@odata.id") == uri:
        value = item.get(member)
        print(value if isinstance(value, str) else json.dumps(value, separators=(",", ":")))' "$1" "$2"
}

# queued_state_in URI STATE...: the item's State is one of the STATEs
# (prints what it is).
queued_state_in() {
  local uri=$1 seen wanted
  shift
  seen=$(queued_item "$uri" State)
  echo "State $seen, Result $(queued_item "$uri" Result)"
  for wanted in "$@"; do
    [ "$seen" = "$wanted" ] && return 0
  done
  return 1
}

# queued_wait_item BOUND URI STATE WHAT: waits until the item reaches STATE;
# an item that ends otherwise (Exception, Expired, or Complete when STATE
# is InProgress) fails the step at once.
queued_wait_item() {
  local bound=$1 uri=$2 wanted=$3 what=$4 seen
  hold_on "$uri" State "$wanted" Complete Exception Expired
  wait_for "$bound" "$what" queued_state_in "$uri" "$wanted" Complete Exception Expired
  seen=$(queued_state_in "$uri" "$wanted") || [ "$wanted" = InProgress ] || demo_fail "$what; seen: $seen"
  return 0
}

# queued_settings_is NAME VALUE: the program's Settings namespace holds
# member NAME with the text VALUE.
queued_settings_is() {
  local seen
  seen=$(settings_member "$1")
  echo "$1 $seen"
  [ "$seen" = "\"$2\"" ]
}

# queued_logged TEXT: the last line of the service's log that holds TEXT,
# its message alone.
queued_logged() {
  local logs=("$logdir"/pevraservice_*.log) line
  line=$(grep -hF -- "$1" "${logs[@]}" 2>/dev/null | tail -n 1) || true
  if [ -z "$line" ]; then
    echo "no log line \"$1\""
    return 1
  fi
  echo "${line##*] :: }"
}

# queued_show TEXT...: the service's log lines that hold them, as the agent
# said them.
queued_show() {
  local text
  demo_sync
  for text in "$@"; do
    queued_logged "$text" | sed 's/^/  [agent] /'
  done
}

act_taskqueue() {
  step queue "The manager enables queued updates and queues two ApplyUpdate items"
  # The service's shortest polling interval (Act 1 sets it too): its next
  # update cycle comes within two (scaled) minutes.
  if [ "$(pevra_member PollingIntervalInMinutes)" != 2 ]; then
    run_pevra -set pollingintervalinminutes=2
    expect_status 0
  fi
  # The host will refuse to reboot.
  demo_fails queue-reboot && esxcli_state '{"shutdownStatus": 1}'
  local component
  # The manager's changes land as one moment of the host: the service looks
  # at them once the next step has begun, so what it does with them reads
  # under that step on every run.
  [ -n "$service" ] && kill -STOP "$service"
  settings_merge '{"EnableZolQueuedUpdates":true}'
  # The manager's own request: no baseline, the controller's queue instead.
  ask '{"op":"server_settings","members":{"EnableZolQueuedUpdates":true,"BaselineUri":"NULL","InstallSchedule":null,"InstallState":{"State":"Staged","MessageID":"","AdditionalMessageIDs":[],"InstallOrStageOccurredViaMode":""}}}' >/dev/null
  component=$(ask "{\"op\":\"taskqueue_component\",\"entry\":{\"Filename\":\"$queued_component\",\"Name\":\"NIC driver\",\"UpdatableBy\":[\"RuntimeAgent\"]}}" |
    /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["uri"])')
  queued_agent=$(ask "{\"op\":\"taskqueue_add\",\"item\":{\"Filename\":\"$queued_component\",\"Component\":\"$component\"}}" |
    /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["uri"])')
  queued_controller=$(ask "{\"op\":\"taskqueue_add\",\"item\":{\"Filename\":\"$queued_firmware\",\"UpdatableBy\":[\"Bmc\"]}}" |
    /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["uri"])')
  # The controller applies its own item after the agent has looked at it a
  # few times; the manager, seeing the queue through, holds its request for
  # the reboot the agent's component needs.
  local outcome=Complete
  demo_fails queue-wait && outcome=Exception
  ask "{\"op\":\"taskqueue_script\",\"uri\":\"$queued_controller\",\"after\":3,\"path\":\"$queued_manager_path\",\"members\":{\"InstallState\":{\"State\":\"InstalledPendingReboot\"}}}" >/dev/null
  ask "{\"op\":\"taskqueue_script\",\"uri\":\"$queued_controller\",\"after\":3,\"state\":\"$outcome\",\"message_id\":\"Success\"}" >/dev/null
  demo_sync
  echo "queued: item ${queued_agent%/} for the agent ($queued_component), item ${queued_controller%/} for the controller ($queued_firmware)" |
    sed "s|$TASK_QUEUE||g"

  step queue-take "The service takes its item, downloads and installs the component"
  [ -n "$service" ] && kill -CONT "$service"
  queued_wait_item 20 "$queued_agent" InProgress "the agent's item InProgress"
  queued_wait_item 20 "$queued_agent" Complete "the agent's item Complete"
  # A failed install closes the item too, with the failure as its result.
  grep -Eq '"MessageId":"(Success|SystemResetRequired)"' <<<"$(queued_item "$queued_agent" Result)" ||
    demo_fail "the agent's component installed; seen: Result $(queued_item "$queued_agent" Result)"
  queued_show "Downloading component $queued_component to staging directory successful" \
    "Component ($queued_component) deployment completed with"

  step queue-wait "The service waits for the controller's item"
  wait_for 20 "the wait for the controller's item" queued_logged "Wait for the component $queued_firmware to be updated"
  queued_show "Wait for the component $queued_firmware to be updated"
  queued_wait_item 20 "$queued_controller" Complete "the controller's item Complete"

  step queue-reboot "The service says the queue needs a reboot and asks the host for it"
  wait_for 20 "MessageID ZolQueuedUpdateRebootRequired" queued_settings_is MessageID ZolQueuedUpdateRebootRequired
  wait_for 20 "the reboot asked of the host" queued_logged "The reboot action return code ["
  queued_logged "The reboot action return code [34]" >/dev/null ||
    demo_fail "the host did not take the reboot; seen: $(queued_logged "The reboot action return code [")"
  queued_show "The reboot action return code ["

  step queue-end "The host reboots; the service's next run ends the queued update"
  queued_host_reboots
  service_start
  wait_for 20 "MessageID ZolQueuedUpdateCompleted" queued_settings_is MessageID ZolQueuedUpdateCompleted
  # The manager, told the queue is through, closes its request.
  ask '{"op":"server_settings","members":{"InstallState":{"State":"Activated","MessageID":"ZolQueuedUpdateCompleted"}}}' >/dev/null
  # The service's next update cycle takes the manager's word (the report
  # would otherwise show it or not, as the cycle falls).
  wait_for 30 "RequestStatus Activated" queued_settings_is RequestStatus Activated
  run_pevra -status
  expect_status 0
}

# queued_host_reboots: the host goes down as it does after the agent's
# request, while the agent still waits for it: its daemons are told to
# stop, and what is still there a moment later is ended. It comes up again
# at once: its boot time is now.
queued_host_reboots() {
  demo_sync
  echo "\$ kill -TERM <service>; kill -KILL <service> (the host goes down)"
  kill -TERM "$service" 2>/dev/null || true
  for _ in $(seq 20); do
    kill -0 "$service" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$service" 2>/dev/null || true
  wait "$service" 2>/dev/null || true
  service=
  esxcli_state "{\"bootTime\": $(date +%s.%N)}"
}
