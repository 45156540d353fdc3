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
# DEMO_FAIL=queue-install makes the component's install fail: the agent's
# item ends in Exception and the step fails.

queued_component=nicdriver-2.1.0.zip
queued_bundle=NicDriver_2.1.0-1.zip
queued_firmware=zol-firmware-3.10.bin
queued_settings_path=/redfish/v1/systems/1/zrpevra/Settings/

setup_queued() {
  mkdir -p "$work/queued"
  /usr/bin/python3 - "$work/queued/$queued_component" "$queued_bundle" <<'EOF'
import io, sys, zipfile
bundle = io.BytesIO()
with zipfile.ZipFile(bundle, "w") as z:
    z.writestr("metadata.zip", "metadata")
    z.writestr("index.xml", "<vendorList/>")
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr(sys.argv[2], bundle.getvalue())
EOF
}

publish_queued() {
  local directory
  directory=$(ask '{"op":"repository"}' | /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["dir"])')
  cp "$work/queued/$queued_component" "$directory/"
  local answer='{"output": "Installation Result\n   Message: The update completed successfully, but the system needs to be rebooted for the changes to be effective.\n   Reboot Required: true\n   Components Installed: NicDriver_2.1.0-1\n", "status": 0}'
  demo_fails queue-install &&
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

# queued_state_is URI STATE: the item's State is STATE (prints it).
queued_state_is() {
  local seen
  seen=$(queued_item "$1" State)
  echo "State $seen, Result $(queued_item "$1" Result)"
  [ "$seen" = "$2" ]
}

# queued_message_is ID: the program's Settings namespace holds MessageID ID.
queued_message_is() {
  local seen
  seen=$(settings_member MessageID)
  echo "MessageID $seen"
  [ "$seen" = "\"$1\"" ]
}

# queued_logged TEXT: a line of the service's logs holds TEXT.
queued_logged() {
  local logs=("$logdir"/pevraservice_*.log)
  if grep -hF -- "$1" "${logs[@]}" 2>/dev/null | tail -n 1 | grep -F -- "$1"; then
    return 0
  fi
  echo "no log line \"$1\""
  return 1
}

# queued_rebooted: the esxcli stand-in was asked for a reboot since Act 2
# began.
queued_rebooted() {
  local calls
  calls=$(grep -c '"system", "shutdown", "reboot"' "$root/sim/calls.jsonl" 2>/dev/null || true)
  echo "${calls:-0} reboot calls"
  [ "${calls:-0}" -gt "$queued_reboots_before" ]
}

act_taskqueue() {
  queued_reboots_before=$(grep -c '"system", "shutdown", "reboot"' "$root/sim/calls.jsonl" 2>/dev/null || true)
  queued_reboots_before=${queued_reboots_before:-0}

  step queue "The manager enables queued updates and queues two ApplyUpdate items"
  local body component
  body=$(ask "{\"op\":\"dataservice_read\",\"path\":\"$queued_settings_path\"}" |
    /usr/bin/python3 -c 'import json, sys
body = json.load(sys.stdin)["body"]
body["EnableZolQueuedUpdates"] = True
print(json.dumps(body))')
  ask "{\"op\":\"dataservice_store\",\"path\":\"$queued_settings_path\",\"body\":$body}" >/dev/null
  component=$(ask "{\"op\":\"taskqueue_component\",\"entry\":{\"Filename\":\"$queued_component\",\"Name\":\"NIC driver\",\"UpdatableBy\":[\"RuntimeAgent\"]}}" |
    /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["uri"])')
  queued_agent=$(ask "{\"op\":\"taskqueue_add\",\"item\":{\"Filename\":\"$queued_component\",\"Component\":\"$component\"}}" |
    /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["uri"])')
  queued_controller=$(ask "{\"op\":\"taskqueue_add\",\"item\":{\"Filename\":\"$queued_firmware\",\"UpdatableBy\":[\"Bmc\"]}}" |
    /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["uri"])')
  # The controller applies its own item after the agent has looked at it a
  # few times.
  ask "{\"op\":\"taskqueue_script\",\"uri\":\"$queued_controller\",\"after\":3,\"state\":\"Complete\",\"message_id\":\"Success\"}" >/dev/null
  echo "queued $queued_agent ($queued_component, the agent's) and $queued_controller ($queued_firmware, the controller's)"

  step queue-take "The service takes its item, downloads and installs the component"
  wait_for 30 "the agent's item InProgress" queued_state_is "$queued_agent" InProgress
  wait_for 30 "the agent's item Complete" queued_state_is "$queued_agent" Complete

  step queue-wait "The service waits for the controller's item"
  wait_for 20 "the wait for the controller's item" queued_logged "Wait for the component $queued_firmware to be updated"
  wait_for 30 "the controller's item Complete" queued_state_is "$queued_controller" Complete

  step queue-reboot "The service asks for the reboot"
  wait_for 30 "MessageID ZolQueuedUpdateRebootRequired" queued_message_is ZolQueuedUpdateRebootRequired
  wait_for 30 "the reboot asked of the host" queued_rebooted

  step queue-end "After the reboot the next run ends the queued update"
  service_stop
  service_start
  wait_for 30 "MessageID ZolQueuedUpdateCompleted" queued_message_is ZolQueuedUpdateCompleted
}
