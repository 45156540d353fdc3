"""A parent that keeps the simulator's modules imported and forks one
simulator per request, so a test process that starts hundreds of simulators
pays for the interpreter and the imports once.

Started as ``python3 sim/zolsim --zygote`` with a SOCK_SEQPACKET socket on
descriptor 3. Each request is one message: JSON {"argv": [...], "env": {...},
"cwd": "..."} with two descriptors attached (the simulator's standard output
and standard error). The answer is JSON {"pid": N}, or {"error": "..."}. The
parent leaves when the socket closes, that is when the test process has gone;
its simulators then see their parent gone and stop at their next tick."""
import json
import os
import signal
import socket
import sys
import traceback

REQUEST_SOCKET = 3


def serve():
    from . import app

    app.import_modules()
    sock = socket.socket(fileno=REQUEST_SOCKET)
    # Simulators are not waited for here: the test sees one end through the
    # end of its standard output.
    signal.signal(signal.SIGCHLD, signal.SIG_IGN)
    while True:
        try:
            message, fds, _, _ = socket.recv_fds(sock, 1 << 20, 2)
        except OSError:
            return 0
        if not message:
            return 0
        try:
            request = json.loads(message)
            if len(fds) != 2:
                raise ValueError("expected two descriptors, got %d" % len(fds))
            pid = os.fork()
        except (ValueError, OSError) as e:
            for fd in fds:
                os.close(fd)
            sock.send(json.dumps({"error": str(e)}).encode())
            continue
        if pid == 0:
            sock.close()
            run_simulator(request, fds)
        for fd in fds:
            os.close(fd)
        sock.send(json.dumps({"pid": pid}).encode())


def run_simulator(request, fds):
    code = 1
    try:
        os.dup2(fds[0], 1)
        os.dup2(fds[1], 2)
        for fd in fds:
            os.close(fd)
        signal.signal(signal.SIGCHLD, signal.SIG_DFL)
        os.environ.clear()
        os.environ.update(request.get("env", {}))
        os.chdir(request.get("cwd", "/"))
        code = app_main(request["argv"])
    except SystemExit as e:
        code = e.code if isinstance(e.code, int) else 1
    except BaseException:
        traceback.print_exc()
    finally:
        try:
            sys.stdout.flush()
            sys.stderr.flush()
        finally:
            os._exit(code if isinstance(code, int) else 1)


def app_main(argv):
    from . import app

    return app.main(argv)
