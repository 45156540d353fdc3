"""The controller's Redfish service: one router for the requests that come
over HTTPS and for those that come through the BLOB store (sub-command 7),
so a request gets the same answer whichever way it travels.

``sim.redfish.handle(raw, transport, channel)`` parses an HTTP request text
and answers it with the response bytes; ``transport`` is "https" or "blob",
``channel`` the host-channel session a BLOB request came through,
``client_certificate`` the common name of the certificate an HTTPS client
presented (``request.client_certificate``).

Who answers, in this order:
  0. handlers in ``sim.redfish.first_handlers`` (the scripted answers)
  1. the routes a test sets with the control operation "redfish_route"
       {"method": "GET", "path": "/x", "status": 200, "body": "...",
        "body_size": n (a generated body of n bytes instead of "body"),
        "echo": true (the request body comes back), "content_type": "...",
        "headers": {"Location": "..."}, "auth": false (true: the request
        must be authenticated as for the routes below)}
  2. handlers added with ``sim.redfish.add_handler(fn)``: ``fn(request)``
     returns an ``HttpResponse``, raw response bytes, or None to pass
  3. the routes feature modules add with
     ``sim.redfish.route(method, pattern, fn, auth=True)``: ``pattern`` is a
     path whose "{name}" segments match one segment each (a trailing "/"
     does not count, nor does a query); ``fn(request, **names)`` answers
  4. 404.
The service root GET /redfish/v1 is such a route (no authentication); its
document is ``sim.redfish.service_root``, which feature modules extend.

A route with ``auth`` answers 401 unless the request is authenticated: an
"X-Auth-Token" that a token check accepts (``sim.redfish.add_token_check(fn)``,
``fn(token)`` -> user name or None; the session service adds its sessions
this way), or, for a request through the BLOB store, the channel's own
session token as hexadecimal text on a channel logged in with host-channel
security. A controller without host-channel security (generation 4 and
older) trusts its host channel as it is. ``request.user`` names who was
accepted.

Every request is journalled as "redfish_request": transport, method,
target, headers (pairs in order, names as sent), body (Latin-1), status and
user.

Fault kind (BLOB store only; over HTTPS see httpsfaults.py):
  redfish_reply_text  the answer is exactly ``text`` (Latin-1)

Scripted answers by method, path and call number on both transports:
httpscript.py.
"""
import hmac
import json
import re

REASONS = {200: "OK", 201: "Created", 204: "No Content", 308: "Permanent Redirect",
           400: "Bad Request", 401: "Unauthorized", 403: "Forbidden", 404: "Not Found",
           405: "Method Not Allowed", 409: "Conflict", 412: "Precondition Failed",
           500: "Internal Server Error", 503: "Service Unavailable"}

SERVICE_ROOT_PATH = "/redfish/v1"
SERVICE_ROOT = {"@odata.id": SERVICE_ROOT_PATH, "@odata.type": "#ServiceRoot.v1_5_0.ServiceRoot",
                "Id": "RootService", "Name": "Root Service", "RedfishVersion": "1.6.0",
                "SessionService": {"@odata.id": "/redfish/v1/SessionService"},
                "Links": {"Sessions": {"@odata.id": "/redfish/v1/SessionService/Sessions"}}}
TRANSPORTS = ("https", "blob")
# What a handler returns for "no answer at all"; ``handle`` then gives b"",
# and the front end closes the connection (HTTPS) or resets the channel.
DROP = object()


class HttpRequest:
    def __init__(self, method, target, header_list, body, transport="blob", channel=None,
                 client_certificate=None):
        self.method = method
        self.target = target
        self.path = target.split("?", 1)[0]
        self.header_list = header_list
        self.headers = {name.strip().lower(): value for name, value in header_list}
        self.body = body
        self.transport = transport
        self.channel = channel
        self.client_certificate = client_certificate
        self.user = None

    def header(self, name):
        return self.headers.get(name.lower())

    def json(self):
        """The body as a JSON object, or None."""
        try:
            value = json.loads(self.body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            return None
        return value if isinstance(value, dict) else None


class HttpResponse:
    def __init__(self, status=200, body=b"", content_type="application/json", headers=None):
        self.status = status
        self.body = body if isinstance(body, bytes) else body.encode()
        self.content_type = content_type
        self.headers = dict(headers or {})

    def encode(self):
        lines = ["HTTP/1.1 %d %s" % (self.status, REASONS.get(self.status, "Status"))]
        if self.content_type:
            lines.append("Content-Type: %s" % self.content_type)
        for name, value in self.headers.items():
            lines.append("%s: %s" % (name, value))
        lines.append("Content-Length: %d" % len(self.body))
        return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + self.body


def parse(raw, transport="blob", channel=None):
    head, sep, body = raw.partition(b"\r\n\r\n")
    if not sep:
        return None
    lines = head.decode("latin-1").split("\r\n")
    parts = lines[0].split(" ")
    if len(parts) != 3 or not parts[2].startswith("HTTP/"):
        return None
    header_list = []
    for line in lines[1:]:
        name, colon, value = line.partition(":")
        if not colon:
            return None
        header_list.append([name, value.strip()])
    request = HttpRequest(parts[0], parts[1], header_list, body, transport, channel)
    length = request.header("content-length")
    if length is not None:
        if not length.isdigit() or int(length) > len(body):
            return None
        request.body = body[:int(length)]
    return request


def json_response(status, value, headers=None):
    return HttpResponse(status, json.dumps(value, sort_keys=True), headers=headers)


def error_response(status, message):
    return json_response(status, {"error": {"code": "Base.1.0.GeneralError", "message": message}})


def status_of(data):
    first = data.split(b"\r\n", 1)[0].split(b" ")
    try:
        return int(first[1])
    except (IndexError, ValueError):
        return None


class Route:
    def __init__(self, method, pattern, fn, auth):
        self.method = method
        self.pattern = pattern
        self.fn = fn
        self.auth = auth
        parts = []
        for segment in pattern.rstrip("/").split("/"):
            match = re.fullmatch(r"\{(\w+)\}", segment)
            parts.append("(?P<%s>[^/]+)" % match.group(1) if match else re.escape(segment))
        self.regex = re.compile("/".join(parts) + "/?")

    def match(self, request):
        if request.method != self.method:
            return None
        found = self.regex.fullmatch(request.path)
        return found.groupdict() if found else None


class RedfishRouter:
    def __init__(self, sim):
        self.sim = sim
        self.handlers = []
        # Consulted before everything else, test routes included.
        self.first_handlers = []
        self.routes = []
        self.test_routes = {}
        self.token_checks = []
        # Feature modules add members of their own (managers.py: "Oem").
        self.service_root = json.loads(json.dumps(SERVICE_ROOT))
        # fn(data) -> data, applied in order to every answer but a dropped one.
        self.answer_filters = []
        self.route("GET", SERVICE_ROOT_PATH, self.root_answer, auth=False)

    def root_answer(self, request):
        """The service root; with the controller field ``prodgen`` set it
        names the product generation (Oem.Zrv.Moniker.PRODGEN), which tells a
        host whose PCI listing names no controller what it talks to."""
        root = json.loads(json.dumps(self.service_root))
        prodgen = self.sim.state.controller.prodgen
        if prodgen:
            oem = root.setdefault("Oem", {}).setdefault("Zrv", {})
            oem.setdefault("Moniker", {})["PRODGEN"] = prodgen
        return json_response(200, root)

    # ---- what feature modules use -------------------------------------------

    def add_handler(self, fn):
        self.handlers.insert(0, fn)

    def route(self, method, pattern, fn, auth=True):
        self.routes.append(Route(method, pattern, fn, auth))

    def add_token_check(self, fn):
        self.token_checks.append(fn)

    def authenticate(self, request):
        """Who the request is, or None."""
        token = request.header("x-auth-token")
        if token:
            for check in self.token_checks:
                user = check(token)
                if user is not None:
                    return user
        if request.transport == "blob" and request.channel is not None:
            security = self.sim.security
            if not security.supported():
                return "host channel"
            state = security.state_of(request.channel)
            if token and state.logged_in and hmac.compare_digest(token.lower(), state.token.hex()):
                return "host channel %s" % state.user
        return None

    # ---- answering ----------------------------------------------------------

    def handle(self, raw, transport="blob", channel=None, client_certificate=None):
        request = parse(raw, transport, channel)
        if request is not None:
            request.client_certificate = client_certificate
        if request is None:
            data = error_response(400, "malformed request").encode()
        else:
            response = self.answer(request)
            if response is DROP:
                data = b""
            else:
                data = response if isinstance(response, bytes) else response.encode()
                for fn in self.answer_filters:
                    data = fn(data)
        if transport == "blob":
            fault = self.sim.faults.take("redfish_reply_text")
            if fault is not None:
                data = str(fault.params.get("text", "")).encode("latin-1")
        self.sim.state.journal.add(
            "redfish_request", transport=transport,
            method=request.method if request else "", target=request.target if request else "",
            headers=request.header_list if request else [],
            body=request.body.decode("latin-1") if request else "",
            status=status_of(data), user=request.user if request else None)
        return data

    def answer(self, request):
        for handler in self.first_handlers:
            response = handler(request)
            if response is not None:
                return response
        test = self.test_routes.get((request.method, request.path))
        if test is not None:
            return self.test_route(test, request)
        for handler in self.handlers:
            response = handler(request)
            if response is not None:
                return response
        for route in self.routes:
            names = route.match(request)
            if names is None:
                continue
            if route.auth:
                request.user = self.authenticate(request)
                if request.user is None:
                    return error_response(401, "authentication required")
            return route.fn(request, **names)
        return error_response(404, "no route %s %s" % (request.method, request.path))

    def test_route(self, route, request):
        if route.get("auth"):
            request.user = self.authenticate(request)
            if request.user is None:
                return error_response(401, "authentication required")
        if route.get("echo"):
            body = request.body
        elif "body_size" in route:
            size = int(route["body_size"])
            body = bytes((i * 7 + 3) % 251 for i in range(size))
        else:
            body = route.get("body", "")
        return HttpResponse(int(route.get("status", 200)), body,
                            route.get("content_type", "application/json"), route.get("headers"))

    # ---- control --------------------------------------------------------------

    def op_route(self, args):
        method = args.get("method", "GET")
        path = args["path"]
        if not isinstance(path, str) or not path.startswith("/"):
            raise ValueError("path must start with /")
        headers = args.get("headers", {})
        if not isinstance(headers, dict) or not all(isinstance(v, str) for v in headers.values()):
            raise ValueError("headers must map names to texts")
        self.test_routes[(method, path)] = dict(args)
        return {"routes": len(self.test_routes)}


def register(sim):
    sim.redfish = RedfishRouter(sim)
    sim.control.register("redfish_route", sim.redfish.op_route,
                         ("method", "path", "status", "body", "body_size", "echo",
                          "content_type", "headers", "auth"))
    sim.faults.declare("redfish_reply_text", "text")
