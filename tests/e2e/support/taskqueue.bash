# The controller's task queue for the e2e scripts (sourced after zolsim.bash,
# once reachable_controller has started the controller with its state in
# $state).
#
#   zolsim_answer JSON             one control operation's answer, printed
#   queue_component FILE DEPOT [MEMBERS]
#                                  the firmware repository's FILE, a zip
#                                  holding the esxcli depot DEPOT; its
#                                  component entry (updatable by the agent, with
#                                  the JSON MEMBERS over it) and a Pending item
#                                  for it at the end of the queue
#   plant_queued_request PEVRA     the request as a manager queues it: its
#                                  document and the program's Settings ask for
#                                  queued updates, the program's root record
#                                  gets the JSON members PEVRA

zolsim_answer() {
  /usr/bin/python3 -c 'import socket, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); s.sendall(sys.argv[2].encode() + b"\n")
print(s.makefile().readline())' "$state/control.sock" "$1"
}

queue_component() {
  mkdir -p "$state/repository"
  /usr/bin/python3 "$PEVRA_SOURCE_DIR/sim/tools/componentdepot.py" "$state/repository/$1" "$2"
  local members=${3:-} entry component
  [ -n "$members" ] || members='{}'
  entry=$(/usr/bin/python3 -c 'import json, sys
e = {"Filename": sys.argv[1], "UpdatableBy": ["RuntimeAgent"]}; e.update(json.loads(sys.argv[2])); print(json.dumps(e))' \
    "$1" "$members")
  component=$(zolsim_answer "{\"op\":\"taskqueue_component\",\"entry\":$entry}" |
    /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["uri"])')
  zolsim_ask "{\"op\":\"taskqueue_add\",\"item\":{\"Filename\":\"$1\",\"Component\":\"$component\"}}"
}

plant_queued_request() {
  zolsim_store /redfish/v1/systems/1/zrserversettings/firmwaredriverbaselinesettings/ \
    '{"InstallState":{"State":"Staged","MessageID":"","UpdateSubOperationAllowed":"Ignore"},"InstallType":"FirmwareAndOSDrivers","EnableZolQueuedUpdates":true,"BaselineUri":"NULL"}'
  printf '{"RequestStatus":"Staged","EnableZolQueuedUpdates":true,"MessageID":""}' >"$root/settings.json"
  printf '%s' "$1" >"$root/pevra.json"
  plant_records "$root/settings.json" "$root/pevra.json"
}
