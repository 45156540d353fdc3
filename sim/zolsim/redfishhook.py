"""The Redfish service as the BLOB store's sub-command 7 reaches it: an HTTP
request text in, an HTTP response text out.

``sim.redfish.handle(raw)`` parses the request and asks the handlers in
turn; the first answer that is not None wins. ``sim.redfish.add_handler(fn)``
puts a handler in front of those present: the HTTPS front end registers its
real service this way, so that requests over HTTPS and through the BLOB
store meet the same code. ``fn(request)`` gets an ``HttpRequest`` and returns
an ``HttpResponse``, raw response bytes, or None to pass.

Until then the canned routes answer: GET /redfish/v1 and whatever a test sets
with the control operation "redfish_route"
  {"method": "GET", "path": "/x", "status": 200, "body": "...",
   "body_size": n (a generated body of n bytes instead of "body"),
   "echo": true (the request body comes back), "content_type": "..."}.
Anything else is 404.
"""
import json

REASONS = {200: "OK", 201: "Created", 204: "No Content", 400: "Bad Request",
           401: "Unauthorized", 404: "Not Found", 405: "Method Not Allowed",
           412: "Precondition Failed", 500: "Internal Server Error",
           503: "Service Unavailable"}

SERVICE_ROOT = {"@odata.id": "/redfish/v1", "@odata.type": "#ServiceRoot.v1_5_0.ServiceRoot",
                "Id": "RootService", "Name": "Root Service", "RedfishVersion": "1.6.0"}


class HttpRequest:
    def __init__(self, method, path, headers, body):
        self.method = method
        self.path = path
        self.headers = headers
        self.body = body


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
        return ("\r\n".join(lines) + "\r\n\r\n").encode() + self.body


def parse(raw):
    head, sep, body = raw.partition(b"\r\n\r\n")
    if not sep:
        return None
    lines = head.decode("latin-1").split("\r\n")
    parts = lines[0].split(" ")
    if len(parts) != 3 or not parts[2].startswith("HTTP/"):
        return None
    headers = {}
    for line in lines[1:]:
        name, colon, value = line.partition(":")
        if not colon:
            return None
        headers[name.strip().lower()] = value.strip()
    length = headers.get("content-length")
    if length is not None:
        if not length.isdigit() or int(length) > len(body):
            return None
        body = body[:int(length)]
    return HttpRequest(parts[0], parts[1], headers, body)


def json_response(status, value):
    return HttpResponse(status, json.dumps(value, sort_keys=True))


class RedfishHook:
    def __init__(self, sim):
        self.sim = sim
        self.handlers = [self.canned]
        self.routes = {}

    def add_handler(self, fn):
        self.handlers.insert(0, fn)

    def handle(self, raw):
        request = parse(raw)
        if request is None:
            response = json_response(400, {"error": "malformed request"})
        else:
            response = None
            for handler in self.handlers:
                response = handler(request)
                if response is not None:
                    break
        data = response if isinstance(response, bytes) else response.encode()
        self.sim.state.journal.add(
            "redfish", method=request.method if request else "",
            path=request.path if request else "", length=len(raw),
            response_length=len(data))
        return data

    def canned(self, request):
        route = self.routes.get((request.method, request.path))
        if route is not None:
            if route.get("echo"):
                body = request.body
            elif "body_size" in route:
                size = int(route["body_size"])
                body = bytes((i * 7 + 3) % 251 for i in range(size))
            else:
                body = route.get("body", "")
            return HttpResponse(int(route.get("status", 200)), body,
                                route.get("content_type", "application/json"))
        if request.method == "GET" and request.path.rstrip("/") == "/redfish/v1":
            return json_response(200, SERVICE_ROOT)
        return json_response(404, {"error": "no route %s %s" % (request.method, request.path)})

    def op_route(self, args):
        method = args.get("method", "GET")
        path = args["path"]
        if not isinstance(path, str) or not path.startswith("/"):
            raise ValueError("path must start with /")
        self.routes[(method, path)] = dict(args)
        return {"routes": len(self.routes)}


def register(sim):
    sim.redfish = RedfishHook(sim)
    sim.control.register("redfish_route", sim.redfish.op_route,
                         ("method", "path", "status", "body", "body_size", "echo",
                          "content_type"))
