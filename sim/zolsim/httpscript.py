"""Scripted answers of the Redfish service, on both front ends (HTTPS and
Redfish through the BLOB store), and the file repository over HTTPS.

Fault kind (``count`` as for every fault; the node, service and command
filters do not apply):
  http_script  answers the ``call``-th request (default 1, counted from when
               the fault was added) whose ``method`` and ``path`` (query and a
               trailing "/" left out) match, each filter only when given, and with ``count``
               above 1 the next matching ones too: with ``status`` (default
               500) and ``body`` (text, default a small JSON error) under
               ``content_type`` (default "application/json"), or, with
               ``drop`` true, with no answer at all: the HTTPS connection is
               closed, the host channel reset.

Control operation "redfish_etag" {"name": "etag", "value": "W/\\"7\\""} puts
that header on every JSON answer from then on, in place of any ETag the
answer had ({} switches it off again).

GET /fwrepo/<name> (authenticated) answers the file of that name from the
file repository's directory (the control operation "repository"), 404 when
there is none; names that lead out of the directory are refused with 404.
"""
import os

from . import redfishhook, repository

AFTER = ("redfishhook", "repository")
KIND = "http_script"
PARAMS = ("method", "path", "call", "status", "body", "content_type", "drop")


class Scripts:
    def __init__(self, sim):
        self.sim = sim
        self.seen = {}
        self.etag = None

    def _matches(self, fault, request):
        method = fault.params.get("method")
        path = fault.params.get("path")
        return ((method is None or method.upper() == request.method.upper())
                and (path is None or path.rstrip("/") == request.path.rstrip("/")))

    def _bump(self, fault, request):
        if self._matches(fault, request):
            self.seen[id(fault)] = self.seen.get(id(fault), 0) + 1
        return False

    def _due(self, fault, request):
        return (self._matches(fault, request)
                and self.seen.get(id(fault), 0) >= int(fault.params.get("call", 1)))

    def handle(self, request):
        faults = self.sim.faults
        faults.take(KIND, accept=lambda f: self._bump(f, request))
        fault = faults.take(KIND, accept=lambda f: self._due(f, request))
        if fault is None:
            return None
        self.sim.state.journal.add("http_script", transport=request.transport,
                                   method=request.method, target=request.target,
                                   drop=bool(fault.params.get("drop")))
        if fault.params.get("drop"):
            return redfishhook.DROP
        status = int(fault.params.get("status", 500))
        body = fault.params.get("body")
        if body is None:
            body = '{"error": {"code": %d}}' % status
        return redfishhook.HttpResponse(status, str(body).encode("utf-8"),
                                        fault.params.get("content_type", "application/json"))

    def tag(self, data):
        """The answer with the configured ETag when it is a JSON answer."""
        if self.etag is None or not data:
            return data
        head, sep, body = data.partition(b"\r\n\r\n")
        lines = head.split(b"\r\n")
        names = [l.split(b":", 1)[0].strip().lower() for l in lines[1:]]
        json = any(l.lower().startswith(b"content-type:") and b"json" in l.lower() for l in lines[1:])
        if not sep or not json:
            return data
        lines = [lines[0]] + [l for l, n in zip(lines[1:], names) if n != b"etag"]
        lines.append(("%s: %s" % self.etag).encode("latin-1"))
        return b"\r\n".join(lines) + sep + body

    def op_etag(self, args):
        if not args:
            self.etag = None
            return {"etag": None}
        name = str(args.get("name", "ETag"))
        if name.lower() != "etag":
            raise ValueError("name must be ETag in some spelling")
        self.etag = (name, str(args.get("value", '"1"')))
        return {"etag": list(self.etag)}

    def fwrepo(self, request, name):
        directory = self.sim.repository.directory
        path = repository.resolve(directory, name)
        if path is None or not os.path.isfile(path):
            self.sim.state.journal.add("fwrepo", name=name, found=False)
            return redfishhook.error_response(404, "no such file")
        with open(path, "rb") as f:
            data = f.read()
        self.sim.state.journal.add("fwrepo", name=name, found=True, length=len(data))
        return redfishhook.HttpResponse(200, data, "application/octet-stream")


def register(sim):
    scripts = Scripts(sim)
    sim.faults.declare(KIND, *PARAMS)
    sim.redfish.first_handlers.append(scripts.handle)
    sim.redfish.answer_filters.append(scripts.tag)
    sim.redfish.route("GET", "/fwrepo/{name}", scripts.fwrepo)
    sim.control.register("redfish_etag", scripts.op_etag, ("name", "value"))
