"""The controller's REST data service: the JSON resources (namespaces) the
agent and the managers read and write, over HTTPS and through the BLOB
store's Redfish hook alike (one handler, ``sim.redfish.add_handler``).

A resource is absent (404), registered but never written (204) or present
(200 with its document). Paths match ignoring case, with or without a
trailing "/", without the query. At start the program's namespaces and the
manager's two documents are registered in both address sets (Redfish
"/redfish/v1/systems/1/..." and legacy "/rest/v1/systems/1/..."), and the
update task queue "/redfish/v1/updateService/updatetaskqueue/" (taskqueue.py
adds items) and the component repository
"/redfish/v1/UpdateService/ComponentRepository/" are present with no members
and a "Members@odata.count" of 0, which a POST to them keeps right. The
service answers every path below those namespaces, below "/rest/v1" and
every path a test stored or dropped; others pass to the next handler.

Requests:
  GET     the document (200), 204 or 404; with "$expand" in the query each
          {"@odata.id"} entry of "Members" that names a present resource is
          that resource's document, and "Members@odata.count" is the number
          of members unless the document holds one of its own
  PUT     replaces the document (the body must be a JSON object, else 400),
          keeping the "@odata." members the body leaves out
  PATCH   merges the body into it: objects member by member, null removes
  POST    adds a member resource <path>/<n> holding the body and lists it
          under "Members" of the resource posted to (201 with Location)
  DELETE  removes the resource (200)
A write answers 200 (POST 201) with the document and a new ETag, W/"<n>" of
a counter kept per resource; GET answers carry the ETag too. Every request
must carry an X-Auth-Token: without one, or with the token of an expired
session, the answer is 401 with the MessageId "Base.1.0.NoValidSession".
Errors are Redfish error bodies with one "@Message.ExtendedInfo" entry. The
resources are kept in S/dataservice.json, every request in the journal
(event "dataservice": method, path, status); every write of a TaskSettings
document taken also as event "task_states" (path, states: one
"TaskState/MessageID" per task).

Resources other modules keep (providers, the registry and schema stores,
the managers) are answered through ``serve``: the same token check, the
dataservice_status fault and the journal; a path a test stored or dropped
is answered by this document store instead (``overridden``).

Control operations:
  dataservice_store    {"path", "body"}: present with body (an object);
                      without body: registered, never written -> {"etag"}
  dataservice_read    {"path"} -> {"state": "absent"|"registered"|"present",
                      "body", "etag"}
  dataservice_drop    {"path"}: absent
  dataservice_fixture {"name"}: the manager's document of that name
                      ("firmwaredriverbaselinesettings" or "tasksettings")
                      present in both address sets with the fixture
                      sim/fixtures/dataservice/<name>.json -> {"paths"}
  dataservice_collection {"path", "members", "count"}: each member (an
                      object, stored as given) present at <path>/<n>, and
                      the collection at path listing them, with
                      "Members@odata.count" the given count or the number
                      of members
  dataservice_expire_sessions {}: every session token seen so far answers
                      401 from now on
Fault kind:
  dataservice_status  the next matching request (optional "method" and
                      "path" filters, "count" as for every fault) is
                      answered with "status" and an error body holding
                      "message_id" (an empty detail list without one), or
                      with "body" as given; the resource stays as it was;
                      "query" (the text after "?", "" for none) narrows
                      the "path" filter to one form of the request
"""
import json
import os

from . import redfishhook, state

# The Redfish hook must exist before this service adds its handler.
AFTER = ("redfishhook",)
NO_VALID_SESSION = "Base.1.0.NoValidSession"
RESOURCE_MISSING = "Base.1.0.ResourceMissingAtURI"
MALFORMED_JSON = "Base.1.0.MalformedJSON"
METHODS = ("GET", "PUT", "PATCH", "POST", "DELETE")

NAMESPACES = ("zrpevra", "zrpevra/Settings", "zrpevra/SystemInventory", "zrpevra/DeployResults",
              "zrpevra/tasksettings", "zrserversettings/firmwaredriverbaselinesettings",
              "zrserversettings/tasksettings")
SYSTEMS = ("/redfish/v1/systems/1/", "/rest/v1/systems/1/")
TASK_QUEUE = "/redfish/v1/updateService/updatetaskqueue/"
# The manager's documents a test or the demo can put in place whole, from
# sim/fixtures/dataservice/<name>.json.
FIXTURE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "dataservice")
MANAGER_FIXTURES = ("firmwaredriverbaselinesettings", "tasksettings")
COMPONENT_REPOSITORY = "/redfish/v1/UpdateService/ComponentRepository/"
OWNED_PREFIXES = ("/redfish/v1/systems/1/zrpevra", "/redfish/v1/systems/1/zrserversettings",
                  "/rest/v1/", TASK_QUEUE.rstrip("/").lower(), COMPONENT_REPOSITORY.rstrip("/").lower())
MEMBER_COUNT = "Members@odata.count"


def key_of(path):
    """Case, a trailing "/" and the query do not tell resources apart."""
    return path.split("?", 1)[0].rstrip("/").lower()


def query_of(path):
    return path.split("?", 1)[1] if "?" in path else ""


def merged(document, patch):
    result = dict(document)
    for name, value in patch.items():
        if value is None:
            result.pop(name, None)
        elif isinstance(value, dict) and isinstance(result.get(name), dict):
            result[name] = merged(result[name], value)
        else:
            result[name] = value
    return result


def error_body(status, message_id, text):
    details = [] if message_id is None else [{"MessageId": message_id, "Message": text}]
    return redfishhook.HttpResponse(status, json.dumps(
        {"error": {"code": message_id or "Base.1.0.GeneralError", "message": text,
                   "@Message.ExtendedInfo": details}}, sort_keys=True))


class Resource:
    def __init__(self, path, body=None):
        self.path = path
        self.body = body
        self.etag = 0

    def as_dict(self):
        return {"path": self.path, "body": self.body, "etag": self.etag}


class DataService:
    def __init__(self, sim):
        self.sim = sim
        self.resources = {}
        self.known = set()
        self.seen_tokens = set()
        self.expired_tokens = set()
        # Called as hook(key, body) after every write of a resource, by
        # whatever module wants to see the documents change (changewatch).
        self.put_hooks = []
        for system in SYSTEMS:
            for name in NAMESPACES:
                if name.startswith("zrpevra") and not sim.state.controller.agent_namespaces:
                    continue
                self.put(system + name + "/", None)
        for collection in (TASK_QUEUE, COMPONENT_REPOSITORY):
            self.put(collection, {"@odata.id": collection, "Members": [], MEMBER_COUNT: 0})

    # ---- the model -----------------------------------------------------------

    def put(self, path, body):
        key = key_of(path)
        self.known.add(key)
        resource = self.resources.get(key)
        if resource is None:
            resource = self.resources[key] = Resource(path)
        resource.body = body
        if body is not None:
            resource.etag += 1
        self.save()
        for hook in self.put_hooks:
            hook(key, body)
        return resource

    def drop(self, path):
        key = key_of(path)
        self.known.add(key)
        self.resources.pop(key, None)
        self.save()

    def save(self):
        state.write_json_atomic(self.sim.state.path("dataservice.json"),
                                [r.as_dict() for _, r in sorted(self.resources.items())])

    def owns(self, key):
        return key in self.known or any(key == p.rstrip("/") or key.startswith(p.rstrip("/") + "/")
                                        for p in OWNED_PREFIXES)

    # ---- requests --------------------------------------------------------------

    def handle(self, request):
        key = key_of(request.path)
        if not self.owns(key):
            return None
        response = self.answer(request, key)
        self.sim.state.journal.add("dataservice", method=request.method, path=request.path,
                                   status=response.status)
        self.journal_task_states(request, key, response)
        return response

    def admit(self, request, key):
        """The answer a request gets before its resource is looked at: 401
        without a valid token, or the answer of a dataservice_status fault;
        None to go on."""
        token = request.headers.get("x-auth-token")
        if not token or token in self.expired_tokens:
            return error_body(401, NO_VALID_SESSION, "There is no valid session established.")
        self.seen_tokens.add(token)
        fault = self.sim.faults.take("dataservice_status", accept=lambda f: self.fault_applies(f, request, key))
        if fault is not None:
            return self.fault_answer(fault.params)
        return None

    def overridden(self, path):
        """Whether a test stored or dropped this path: the document store
        then answers it, also where another module keeps the resource."""
        return key_of(path) in self.known

    def serve(self, request, answer):
        """Answers a resource that another module keeps (providers, stores,
        managers) as this service answers its own: the token check and the
        dataservice_status fault first, then ``answer(request)``, and the
        request in the journal."""
        response = self.admit(request, key_of(request.path)) or answer(request)
        self.sim.state.journal.add("dataservice", method=request.method, path=request.path,
                                   status=response.status)
        return response

    def answer(self, request, key):
        refused = self.admit(request, key)
        if refused is not None:
            return refused
        if request.method not in METHODS:
            return error_body(405, "Base.1.0.OperationNotAllowed", "The method is not allowed.")
        resource = self.resources.get(key)
        if resource is None:
            return error_body(404, RESOURCE_MISSING, "The resource %s was not found." % request.path)
        if request.method == "GET":
            if resource.body is None:
                return redfishhook.HttpResponse(204, b"", None)
            if "$expand" in request.target.partition("?")[2]:
                return self.document(200, resource, self.expanded(resource.body))
            return self.document(200, resource)
        if request.method == "DELETE":
            self.drop(request.path)
            return redfishhook.HttpResponse(200, b"{}")
        try:
            body = json.loads(request.body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            body = None
        if not isinstance(body, dict):
            return error_body(400, MALFORMED_JSON, "The request body is not a JSON object.")
        if request.method == "PUT":
            # The "@odata." annotations belong to the service: a PUT that
            # leaves them out does not take them away, as on the controller.
            kept = {k: v for k, v in (resource.body or {}).items() if k.startswith("@odata.") and k not in body}
            return self.document(200, self.put(resource.path, dict(kept, **body)))
        if request.method == "PATCH":
            return self.document(200, self.put(resource.path, merged(resource.body or {}, body)))
        return self.add_member(resource, body)

    def add_member(self, collection, body):
        members = list((collection.body or {}).get("Members", []))
        trailing = "/" if collection.path.endswith("/") else ""
        path = "%s/%d%s" % (collection.path.rstrip("/"), len(members) + 1, trailing)
        member = self.put(path, body)
        members.append({"@odata.id": path})
        # A collection that counts its members keeps the count right.
        body = dict(collection.body or {}, Members=members)
        if MEMBER_COUNT in body:
            body[MEMBER_COUNT] = len(members)
        self.put(collection.path, body)
        response = self.document(201, member)
        response.headers["Location"] = path
        return response

    def expanded(self, body):
        """A collection with its members' documents in place of their links."""
        members = body.get("Members")
        if not isinstance(members, list):
            return body
        result = dict(body, Members=[self.member_document(member) for member in members])
        result.setdefault(MEMBER_COUNT, len(members))
        return result

    def member_document(self, member):
        link = member.get("@odata.id") if isinstance(member, dict) else None
        resource = self.resources.get(key_of(link)) if isinstance(link, str) else None
        if resource is None or not isinstance(resource.body, dict):
            return member
        return dict(resource.body, **{"@odata.id": link})

    @staticmethod
    def document(status, resource, body=None):
        return redfishhook.HttpResponse(status, json.dumps(resource.body if body is None else body, sort_keys=True),
                                        headers={"ETag": 'W/"%d"' % resource.etag})

    @staticmethod
    def fault_applies(fault, request, key):
        method = fault.params.get("method")
        path = fault.params.get("path")
        query = fault.params.get("query")
        return ((method is None or method.upper() == request.method) and
                (path is None or key_of(path) == key) and
                (query is None or query_of(request.target) == query))

    @staticmethod
    def fault_answer(params):
        status = int(params.get("status", 500))
        if "body" in params:
            return redfishhook.HttpResponse(status, str(params["body"]))
        if status == 204:
            return redfishhook.HttpResponse(204, b"", None)
        return error_body(status, params.get("message_id"), "Answered by a test fault.")

    # ---- the configuration task lists -------------------------------------------

    def journal_task_states(self, request, key, response):
        """Each write of either TaskSettings document (the program's
        "zrpevra/tasksettings" and the manager's
        "zrserversettings/tasksettings") that was taken, as the states it
        left: journal event "task_states" with the path and "states", one
        "TaskState/MessageID" per task, so a test can follow a task from
        Running to Activated or Failed."""
        if request.method not in ("PUT", "PATCH") or response.status != 200 or not key.endswith("/tasksettings"):
            return
        body = (self.resources.get(key) or Resource(key)).body or {}
        tasks = body.get("TaskSettings")
        if not isinstance(tasks, list):
            return
        states = []
        for task in tasks:
            properties = task.get("Properties") if isinstance(task, dict) else None
            results = properties.get("TaskResults") if isinstance(properties, dict) else None
            results = results if isinstance(results, dict) else {}
            states.append("%s/%s" % (results.get("TaskState", ""), results.get("MessageID", "")))
        self.sim.state.journal.add("task_states", path=request.path, states=states)

    # ---- control ---------------------------------------------------------------

    def op_store(self, args):
        path = args["path"]
        body = args.get("body")
        if not isinstance(path, str) or not path.startswith("/"):
            raise ValueError("path must start with /")
        if body is not None and not isinstance(body, dict):
            raise ValueError("body must be a JSON object")
        return {"etag": self.put(path, body).etag}

    def op_read(self, args):
        resource = self.resources.get(key_of(args["path"]))
        if resource is None:
            return {"state": "absent", "body": None, "etag": None}
        return {"state": "registered" if resource.body is None else "present",
                "body": resource.body, "etag": resource.etag}

    def op_drop(self, args):
        self.drop(args["path"])

    def op_fixture(self, args):
        name = args["name"]
        if name not in MANAGER_FIXTURES:
            raise ValueError("fixture must be one of " + ", ".join(sorted(MANAGER_FIXTURES)))
        with open(os.path.join(FIXTURE_DIR, name + ".json"), encoding="utf-8") as f:
            body = json.load(f)
        paths = [system + "zrserversettings/" + name + "/" for system in SYSTEMS]
        for path in paths:
            self.put(path, body)
        return {"paths": paths}

    def op_collection(self, args):
        path = args["path"]
        members = args.get("members") or []
        if not isinstance(path, str) or not path.startswith("/"):
            raise ValueError("path must start with /")
        if not isinstance(members, list) or not all(isinstance(m, dict) for m in members):
            raise ValueError("members must be a list of objects")
        trailing = "/" if path.endswith("/") else ""
        links = []
        for number, member in enumerate(members, 1):
            link = "%s/%d%s" % (path.rstrip("/"), number, trailing)
            self.put(link, member)
            links.append({"@odata.id": link})
        count = args.get("count")
        body = {"@odata.id": path, "Members": links, MEMBER_COUNT: len(links) if count is None else count}
        return {"etag": self.put(path, body).etag}

    def op_expire_sessions(self, args):
        self.expired_tokens |= self.seen_tokens
        return {"expired": len(self.expired_tokens)}


def register(sim):
    service = DataService(sim)
    sim.dataservice = service
    sim.redfish.add_handler(service.handle)
    sim.faults.declare("dataservice_status", "status", "message_id", "body", "method", "path", "query")
    sim.control.register("dataservice_store", service.op_store, ("path", "body"))
    sim.control.register("dataservice_read", service.op_read, ("path",))
    sim.control.register("dataservice_drop", service.op_drop, ("path",))
    sim.control.register("dataservice_fixture", service.op_fixture, ("name",))
    sim.control.register("dataservice_collection", service.op_collection, ("path", "members", "count"))
    sim.control.register("dataservice_expire_sessions", service.op_expire_sessions, ())
