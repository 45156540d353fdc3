"""The control interface for tests: a Unix stream socket in the state
directory speaking one JSON object per line each way.

Request:  {"op": "<name>", ...arguments}
Reply:    {"ok": true, ...results}  or  {"ok": false, "error": "<text>"}

Feature modules add operations with ``sim.control.register(name, fn)``;
``fn(args)`` gets the request without "op" and returns a dict of results
(or None), raising ControlError, KeyError or ValueError to refuse.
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
        if os.path.lexists(path):
            os.unlink(path)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.bind(path)
        os.chmod(path, 0o600)
        self.sock.listen(8)
        self.sock.setblocking(False)
        sim.watch(self.sock, self._accept)

    def register(self, name, fn):
        if name in self._ops:
            raise ValueError("control operation %r registered twice" % name)
        self._ops[name] = fn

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
            op = request.pop("op", None)
            fn = self._ops.get(op)
            if fn is None:
                raise ControlError("unknown operation %r" % (op,))
            result = fn(request) or {}
            answer = {"ok": True}
            answer.update(result)
            return answer
        except (ControlError, KeyError, ValueError, TypeError) as e:
            return {"ok": False, "error": str(e)}

    def shutdown(self):
        self.sim.unwatch(self.sock)
        self.sock.close()
        try:
            os.unlink(self.path)
        except FileNotFoundError:
            pass
