"""The control interface for tests: a Unix stream socket in the state
directory speaking one JSON object per line each way.

Request:  {"op": "<name>", ...arguments}
Reply:    {"ok": true, ...results}  or  {"ok": false, "error": "<text>"}

Feature modules add operations with ``sim.control.register(name, fn,
params)``: ``params`` names every argument the operation takes (None for an
operation that checks its own, such as "set" and "fault"); a request with
any other argument is refused with the argument's name, before the
operation runs. ``fn(args)`` gets the request without "op" and returns a
dict of results (or None), raising ControlError or ValueError to refuse; a
KeyError it raises names a missing argument.
"""
import json
import os
import socket

LINE_LIMIT = 1 << 20


class ControlError(Exception):
    pass


class Control:
    def __init__(self, sim, path):
        self.sim = sim
        self.path = path
        self._ops = {}
        self._params = {}
        if os.path.lexists(path):
            os.unlink(path)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.bind(path)
        os.chmod(path, 0o600)
        self.sock.listen(8)
        self.sock.setblocking(False)
        sim.watch(self.sock, self._accept)

    def register(self, name, fn, params=()):
        if name in self._ops:
            raise ValueError("control operation %r registered twice" % name)
        self._ops[name] = fn
        self._params[name] = None if params is None else frozenset(params)

    def _accept(self):
        try:
            conn, _ = self.sock.accept()
        except (BlockingIOError, InterruptedError):
            return
        conn.setblocking(False)
        buf = bytearray()
        self.sim.watch(conn, lambda: self._readable(conn, buf))

    def _close(self, conn):
        self.sim.unwatch(conn)
        conn.close()

    def _readable(self, conn, buf):
        try:
            data = conn.recv(65536)
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            data = b""
        if not data:
            self._close(conn)
            return
        buf.extend(data)
        if len(buf) > LINE_LIMIT:
            self._close(conn)
            return
        while b"\n" in buf:
            line, _, rest = bytes(buf).partition(b"\n")
            buf[:] = rest
            answer = self.execute(line)
            try:
                conn.setblocking(True)
                conn.sendall((json.dumps(answer, sort_keys=True) + "\n").encode())
                conn.setblocking(False)
            except OSError:
                self._close(conn)
                return

    def execute(self, line):
        try:
            request = json.loads(line)
            if not isinstance(request, dict):
                raise ControlError("request must be a JSON object")
            if "op" not in request:
                raise ControlError("missing argument 'op'")
            op = request.pop("op")
            fn = self._ops.get(op)
            if fn is None:
                raise ControlError("unknown operation %r" % (op,))
            allowed = self._params[op]
            if allowed is not None:
                for name in sorted(request):
                    if name not in allowed:
                        raise ControlError("%s: unknown parameter %r" % (op, name))
            try:
                result = fn(request) or {}
            except KeyError as e:
                raise ControlError("%s: missing argument %r" % (op, e.args[0] if e.args else "?"))
            answer = {"ok": True}
            answer.update(result)
            return answer
        except (ControlError, ValueError, TypeError) as e:
            return {"ok": False, "error": str(e)}

    def shutdown(self):
        self.sim.unwatch(self.sock)
        self.sock.close()
        try:
            os.unlink(self.path)
        except FileNotFoundError:
            pass
