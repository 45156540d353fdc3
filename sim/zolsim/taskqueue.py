"""The controller's update task queue: the items of
"/redfish/v1/updateService/updatetaskqueue/", each a data-service resource
at its own "@odata.id" (so an item is read, PATCHed and failed like any
resource), listed under the queue's "Members" with "Members@odata.count";
"?$expand=." reads them all in full. Paths match without regard to case.

An item carries the controller's members: "State" ("Pending",
"InProgress", "Complete", "Expired", "Exception"), "Command", "Filename",
"UpdatableBy" (a list or a single text: "Bmc", "Uefi", "RuntimeAgent"),
"Result" with "MessageId", "ResultLog", "Created", "Modified",
"StartAfter", "Expire", "CurrentTime" (the simulator clock at every GET),
"WaitTimeSeconds", and whatever else a test gives ("Component", ...).

The simulator clock starts at the real time and stands still once a test
sets it; "step" moves it on before every accepted PATCH of an item.

Requests to an item:
  GET     counted per item (the scripts below); CurrentTime is refreshed
  PATCH   only State (one of the five names, case ignored), ResultLog (a
          text) and Result (an object, merged member by member) are
          writable (others: 400 "Base.1.0.PropertyNotWritable", a bad value
          400 "Base.1.0.PropertyValueNotInList"); an accepted PATCH sets
          Modified to the simulator clock; journal event "taskqueue_patch"
          (uri, body as sent)
  DELETE  removes the item and its link; later requests answer 404
A component-repository entry added by taskqueue_component with "fail" N
answers its first N GETs with "status" (default 204, no content).

Control operations:
  taskqueue_add    {"item": {...}}: a new last item; the members given over
                   the defaults (State "Pending", Command "ApplyUpdate",
                   UpdatableBy ["RuntimeAgent"], Result {"MessageId": ""},
                   ResultLog "", WaitTimeSeconds 0, Created, Modified and
                   StartAfter the clock, Expire a day later, CurrentTime);
                   a null member leaves a default out -> {"uri"}
  taskqueue_set    {"uri", "members"}: the members merged into the item
                   (null removes one) -> {"item"}
  taskqueue_delete {"uri"}: the item and its link removed
  taskqueue_clear  {}: no items
  taskqueue_read   {} -> {"items": [documents in queue order]}
  taskqueue_clock  {"time" (ISO 8601, UTC), "advance" (seconds), "step"
                   (seconds each accepted PATCH moves it on)} -> {"time"}
  taskqueue_script {"uri", "after": N, and one of: "state" (with optional
                   "message_id" for Result.MessageId), "delete": true,
                   "path" with "members" (merged into that resource)}: once
                   the item has had N GETs, the change is made before the
                   next one is answered; journal event "taskqueue_script"
  taskqueue_component {"entry": {...}, "fail", "status"}: a new entry of
                   "/redfish/v1/UpdateService/ComponentRepository/" with the
                   members given and its "@odata.id" -> {"uri"}
Fault kind:
  fwrepo_drop      ("name": a file name, case ignored; "sent": bytes of the
                   body, default half) the next GET of "/fwrepo/<name>" over
                   HTTPS sends the head and that much of the file, then
                   closes the connection (through https_close_mid_body)
A GET of "/fwrepo/<name>" whose name matches a file of the file repository
directory only when case is ignored is answered as the request for the
file's own name.
"""
import calendar
import json
import os
import time
import urllib.parse

from . import dataservice, redfishhook

AFTER = ("dataservice", "httpsfront", "repository")
DEFAULTS = {"State": "Pending", "Command": "ApplyUpdate", "UpdatableBy": ["RuntimeAgent"],
            "Result": {"MessageId": ""}, "ResultLog": "", "WaitTimeSeconds": 0}
STATES = ("Pending", "InProgress", "Complete", "Expired", "Exception")
WRITABLE = ("State", "ResultLog", "Result")
TIME_FORMAT = "%Y-%m-%dT%H:%M:%SZ"
DAY = 24 * 3600
FWREPO = "/fwrepo/"


def text_of(seconds):
    return time.strftime(TIME_FORMAT, time.gmtime(seconds))


def seconds_of(text):
    return calendar.timegm(time.strptime(text, TIME_FORMAT))


class Clock:
    def __init__(self):
        self.fixed = None
        self.step = 0

    def now(self):
        return int(time.time()) if self.fixed is None else self.fixed

    def advance(self, seconds):
        self.fixed = self.now() + int(seconds)


class TaskQueue:
    def __init__(self, sim):
        self.sim = sim
        self.service = sim.dataservice
        self.next_number = 1
        self.next_component = 1
        self.clock = Clock()
        self.reads = {}
        self.scripts = []
        self.failing = {}
        self.queue_key = dataservice.key_of(dataservice.TASK_QUEUE)
        self.repository_key = dataservice.key_of(dataservice.COMPONENT_REPOSITORY)

    # ---- the model -------------------------------------------------------------

    def queue(self):
        resource = self.service.resources.get(self.queue_key)
        if resource is None or resource.body is None:
            resource = self.service.put(dataservice.TASK_QUEUE, {"@odata.id": dataservice.TASK_QUEUE})
        return resource

    def links(self):
        return [m.get("@odata.id") for m in self.queue().body.get("Members", []) if isinstance(m, dict)]

    def write_links(self, links):
        body = dict(self.queue().body)
        body["Members"] = [{"@odata.id": link} for link in links]
        body["Members@odata.count"] = len(links)
        self.service.put(dataservice.TASK_QUEUE, body)

    def is_item(self, key):
        rest = key[len(self.queue_key) + 1:] if key.startswith(self.queue_key + "/") else ""
        return rest != "" and "/" not in rest

    def item(self, uri):
        resource = self.service.resources.get(dataservice.key_of(uri))
        if resource is None or resource.body is None:
            raise ValueError("no item %s" % uri)
        return resource

    def delete(self, uri):
        key = dataservice.key_of(uri)
        self.service.drop(uri)
        self.write_links([link for link in self.links() if dataservice.key_of(link) != key])

    # ---- requests --------------------------------------------------------------

    def handle(self, request):
        key = dataservice.key_of(request.path)
        if key.startswith(self.repository_key + "/") and request.method == "GET":
            return self.component_answer(key)
        if not self.is_item(key):
            return None
        if request.method == "GET":
            self.note_read(key)
            resource = self.service.resources.get(key)
            if resource is not None and isinstance(resource.body, dict) and "CurrentTime" in resource.body:
                resource.body = dict(resource.body, CurrentTime=text_of(self.clock.now()))
            return None
        if request.method == "PATCH":
            return self.patch(request)
        if request.method == "DELETE":
            response = self.service.handle(request)
            if response is not None and response.status == 200:
                self.delete(request.path)
            return response
        return None

    def patch(self, request):
        body = request.json()
        self.sim.state.journal.add("taskqueue_patch", uri=request.path, body=request.body.decode("latin-1"))
        if body is None or not request.header("x-auth-token"):
            return None  # the data service answers 400 or 401 as for any resource
        refused = sorted(name for name in body if name not in WRITABLE)
        if refused:
            return dataservice.error_body(400, "Base.1.0.PropertyNotWritable",
                                          "The property %s is read only." % refused[0])
        state = body.get("State")
        if "State" in body and not (isinstance(state, str) and state.lower() in [s.lower() for s in STATES]):
            return dataservice.error_body(400, "Base.1.0.PropertyValueNotInList",
                                          "The value of State is not one of the item states.")
        if ("ResultLog" in body and not isinstance(body["ResultLog"], str)) or \
                ("Result" in body and not isinstance(body["Result"], dict)):
            return dataservice.error_body(400, "Base.1.0.PropertyValueTypeError",
                                          "ResultLog must be a text and Result an object.")
        if self.clock.step:
            self.clock.advance(self.clock.step)
        stamped = redfishhook.HttpRequest(request.method, request.target, request.header_list,
                                          json.dumps(dict(body, Modified=text_of(self.clock.now()))).encode(),
                                          request.transport, request.channel, request.client_certificate)
        return self.service.handle(stamped)

    def note_read(self, key):
        count = self.reads.get(key, 0)
        for script in [s for s in self.scripts if s["key"] == key and count >= s["after"]]:
            self.scripts.remove(script)
            self.run_script(script)
        self.reads[key] = count + 1

    def run_script(self, script):
        self.sim.state.journal.add("taskqueue_script", uri=script["uri"], action=script["action"])
        if script["action"] == "delete":
            self.delete(script["uri"])
            return
        if script["action"] == "state":
            resource = self.service.resources.get(script["key"])
            if resource is None or resource.body is None:
                return
            members = {"State": script["state"], "Modified": text_of(self.clock.now())}
            if script.get("message_id") is not None:
                members["Result"] = {"MessageId": script["message_id"]}
            self.service.put(resource.path, dataservice.merged(resource.body, members))
            return
        resource = self.service.resources.get(dataservice.key_of(script["path"]))
        base = resource.body if resource is not None and isinstance(resource.body, dict) else {}
        self.service.put(resource.path if resource is not None else script["path"],
                         dataservice.merged(base, script["members"]))

    def component_answer(self, key):
        failing = self.failing.get(key)
        if failing is None or failing["left"] <= 0:
            return None
        failing["left"] -= 1
        self.sim.state.journal.add("taskqueue_component_failed", path=key, status=failing["status"])
        if failing["status"] == 204:
            return redfishhook.HttpResponse(204, b"", None)
        return dataservice.error_body(failing["status"], None, "The component entry is unavailable.")

    # ---- the firmware repository over HTTPS ---------------------------------

    def fwrepo(self, request):
        if request.method != "GET" or not request.path.lower().startswith(FWREPO):
            return None
        name = urllib.parse.unquote(request.path[len(FWREPO):])
        fault = self.sim.faults.take("fwrepo_drop", accept=lambda f: str(f.params.get("name", name)).lower()
                                     == name.lower())
        if fault is not None:
            self.sim.state.journal.add("fwrepo_drop", name=name)
            cut = {"kind": "https_close_mid_body"}
            if "sent" in fault.params:
                cut["sent"] = int(fault.params["sent"])
            self.sim.faults.add(cut)
        actual = self.repository_name(name)
        if actual is None or actual == name:
            return None
        return self.pass_on(request, FWREPO + urllib.parse.quote(actual))

    def repository_name(self, name):
        """The name of the repository file that matches ignoring case."""
        directory = getattr(getattr(self.sim, "repository", None), "directory", None) or \
            self.sim.state.path("repository")
        if not name or "/" in name or name in (".", ".."):
            return None
        try:
            entries = sorted(os.listdir(directory))
        except OSError:
            return None
        if name in entries:
            return name
        matches = [entry for entry in entries if entry.lower() == name.lower()]
        return matches[0] if matches else None

    def pass_on(self, request, path):
        """The answer the rest of the web service gives the request for path."""
        query = request.target.partition("?")[2]
        target = path + ("?" + query if query else "")
        lines = ["%s %s HTTP/1.1" % (request.method, target)] + ["%s: %s" % (n, v) for n, v in request.header_list]
        raw = ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + request.body
        handlers = self.sim.https.handlers
        later = handlers[handlers.index(self.fwrepo) + 1:] if self.fwrepo in handlers else []
        parsed = redfishhook.parse(raw, "https")
        for handler in later:
            response = handler(parsed)
            if response is not None:
                return response
        return self.sim.redfish.handle(raw, transport="https", client_certificate=request.client_certificate)

    # ---- control ---------------------------------------------------------------

    def op_add(self, args):
        given = args.get("item", {})
        if not isinstance(given, dict):
            raise ValueError("item must be a JSON object")
        uri = "%s%d/" % (dataservice.TASK_QUEUE, self.next_number)
        self.next_number += 1
        now = self.clock.now()
        item = dict(DEFAULTS, Created=text_of(now), Modified=text_of(now), StartAfter=text_of(now),
                    Expire=text_of(now + DAY), CurrentTime=text_of(now))
        item.update(given)
        item = {name: value for name, value in item.items() if value is not None}
        item["@odata.id"] = uri
        self.service.put(uri, item)
        self.write_links(self.links() + [uri])
        return {"uri": uri}

    def op_set(self, args):
        members = args["members"]
        if not isinstance(members, dict):
            raise ValueError("members must be a JSON object")
        resource = self.item(args["uri"])
        return {"item": self.service.put(resource.path, dataservice.merged(resource.body, members)).body}

    def op_delete(self, args):
        self.item(args["uri"])
        self.delete(args["uri"])

    def op_clear(self, args):
        for link in self.links():
            self.service.drop(link)
        self.write_links([])

    def op_read(self, args):
        items = []
        for link in self.links():
            resource = self.service.resources.get(dataservice.key_of(link))
            items.append(resource.body if resource is not None else None)
        return {"items": items}

    def op_clock(self, args):
        if args.get("time") is not None:
            try:
                self.clock.fixed = seconds_of(str(args["time"]))
            except ValueError:
                raise ValueError("time must look like 2024-05-01T10:00:00Z")
        if args.get("advance") is not None:
            self.clock.advance(int(args["advance"]))
        if args.get("step") is not None:
            self.clock.step = int(args["step"])
        return {"time": text_of(self.clock.now())}

    def op_script(self, args):
        uri = args["uri"]
        after = args["after"]
        if not isinstance(after, int) or after < 0:
            raise ValueError("after must be a number of reads, 0 or more")
        actions = [name for name in ("state", "delete", "path") if args.get(name) is not None]
        if len(actions) != 1:
            raise ValueError("a script takes one of state, delete or path")
        script = {"uri": uri, "key": dataservice.key_of(uri), "after": after, "action": actions[0]}
        if actions[0] == "state":
            script["state"] = str(args["state"])
            script["message_id"] = args.get("message_id")
        elif actions[0] == "path":
            if not isinstance(args.get("members"), dict):
                raise ValueError("a namespace change needs members, a JSON object")
            script["path"] = str(args["path"])
            script["members"] = args["members"]
        self.scripts.append(script)
        return {"scripts": len(self.scripts)}

    def op_component(self, args):
        entry = args.get("entry", {})
        if not isinstance(entry, dict):
            raise ValueError("entry must be a JSON object")
        uri = "%s%d/" % (dataservice.COMPONENT_REPOSITORY, self.next_component)
        self.next_component += 1
        self.service.put(uri, dict(entry, **{"@odata.id": uri}))
        repository = self.service.resources.get(self.repository_key)
        body = dict(repository.body or {}) if repository is not None else {"@odata.id": dataservice.COMPONENT_REPOSITORY}
        members = list(body.get("Members", [])) + [{"@odata.id": uri}]
        body.update({"Members": members, dataservice.MEMBER_COUNT: len(members)})
        self.service.put(dataservice.COMPONENT_REPOSITORY, body)
        fail = int(args.get("fail") or 0)
        if fail > 0:
            self.failing[dataservice.key_of(uri)] = {"left": fail, "status": int(args.get("status") or 204)}
        return {"uri": uri}


def register(sim):
    queue = TaskQueue(sim)
    sim.taskqueue = queue
    sim.redfish.add_handler(queue.handle)
    sim.https.add_handler(queue.fwrepo)
    sim.faults.declare("fwrepo_drop", "name", "sent")
    sim.control.register("taskqueue_add", queue.op_add, ("item",))
    sim.control.register("taskqueue_set", queue.op_set, ("uri", "members"))
    sim.control.register("taskqueue_delete", queue.op_delete, ("uri",))
    sim.control.register("taskqueue_clear", queue.op_clear, ())
    sim.control.register("taskqueue_read", queue.op_read, ())
    sim.control.register("taskqueue_clock", queue.op_clock, ("time", "advance", "step"))
    sim.control.register("taskqueue_script", queue.op_script,
                         ("uri", "after", "state", "message_id", "delete", "path", "members"))
    sim.control.register("taskqueue_component", queue.op_component, ("entry", "fail", "status"))
