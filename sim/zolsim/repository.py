"""The file repository transfer, command 0x0129 sub-function 7.

Files are served from one directory (``<state>/repository`` unless the
control operation "repository" names another). A name must stay inside that
directory: absolute names, ".." and symbolic links leading out are refused.
An empty name at offset 0 resets the transfer.
"""
import os

from . import replyfaults, wire

CMD_OEM = 0x0129
REPLY_SIZE = 2088
SUBFUNCTION = 8
FILE_OFFSET = 16
NAME = 24
NAME_SIZE = 128
COUNT = 24
DATA = 40
CHUNK = 2048
REPOSITORY_TRANSFER = 7

STATUS_NOT_FOUND = 204
STATUS_REFUSED = 213
STATUS_BAD_REQUEST = 222


def resolve(directory, name):
    """The file a name stands for inside ``directory``, or None."""
    if not name or name.startswith("/") or "\\" in name or "\0" in name:
        return None
    if any(part == ".." for part in name.split("/")):
        return None
    base = os.path.realpath(directory)
    path = os.path.realpath(os.path.join(base, name))
    if not path.startswith(base + os.sep):
        return None
    return path


class Repository:
    def __init__(self, sim):
        self.sim = sim
        self.directory = sim.state.path("repository")
        os.makedirs(self.directory, exist_ok=True)

    def reply(self, request, status, data=b"", count=None):
        buf = bytearray(wire.status_reply(request, status, REPLY_SIZE))
        buf[DATA:DATA + len(data)] = data
        buf[COUNT:COUNT + 4] = (len(data) if count is None else count).to_bytes(4, "little")
        return bytes(buf)

    def handle(self, request, session):
        sim = self.sim
        word = replyfaults.status_word(sim, session, request)
        if word is not None:
            return self.reply(request, word)
        if request.u32(SUBFUNCTION) != REPOSITORY_TRANSFER:
            return self.reply(request, STATUS_BAD_REQUEST)
        raw = request.data[NAME:NAME + NAME_SIZE]
        name = raw.split(b"\0", 1)[0].decode("utf-8", "replace")
        offset = request.u32(FILE_OFFSET)
        if not name:
            sim.state.journal.add("repository", op="reset", offset=offset)
            return self.reply(request, 0)
        path = resolve(self.directory, name)
        if path is None:
            sim.state.journal.add("repository", op="refused", name=name)
            return self.reply(request, STATUS_REFUSED)
        if not os.path.isfile(path):
            return self.reply(request, STATUS_NOT_FOUND)
        if offset == 0 and replyfaults.take(sim, "repo_not_ready", session, request):
            return self.reply(request, 0)
        with open(path, "rb") as f:
            f.seek(offset)
            data = f.read(CHUNK)
        sim.state.journal.add("repository", op="chunk", name=name,
                              offset=offset, count=len(data))
        fault = replyfaults.take(sim, "repo_overcount", session, request)
        count = int(fault.params.get("count", CHUNK + 1)) if fault else None
        return replyfaults.cut(sim, session, request,
                               self.reply(request, 0, data, count))

    def op_repository(self, args):
        directory = args.get("dir")
        if directory is not None:
            if not os.path.isdir(directory):
                raise ValueError("not a directory: %r" % (directory,))
            self.directory = directory
        return {"dir": self.directory}


def register(sim):
    repo = Repository(sim)
    sim.repository = repo
    sim.dispatcher.register(wire.SERVICE_COMMANDS, CMD_OEM, repo.handle)
    sim.control.register("repository", repo.op_repository, ("dir",))
