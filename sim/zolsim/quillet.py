"""The controller's health log (its feeder interface, "Quillet"), on both
front ends: service 17 of the host channel and HTTPS POST to /okvwrite.

Every request is 1008 bytes and gets a 592-byte reply: bytes 0-7 the
packet header, offset 8 the group (1 files, 2 feeders) and 12 the function;
the reply's result (i32) sits at offset 8. The layouts are written here from
the request formats, not taken from the host's headers.

Feeders: a class is allocated by name (function 13, the id is the result),
a feeder registered under it (1; handle at reply offset 12), its codes and
their fields described (4: subtype 2 code and 3 field descriptors of 96
bytes), the feeder's code set (3) and data records logged (6, 7, 8, 9, 11).
A record is decoded with the field descriptors of the feeder's code at that
moment: a field of type 2 is its size in bytes (hex), one of type 1 a text
up to its NUL.

Files (group 1): a flat store of named files ("dir/name" makes "dir" a
directory), opened by name and mode, read and written 512 bytes at most a
call, sought, sized and deleted, and directories listed entry by entry.

Over HTTPS a request must carry "X-Auth-Token" of a session (401
otherwise), "X-OKV-KEY" made from the host's platform UUID (the esxcli
stand-in's state under the root) and the key message (401 otherwise),
"Content-Type: application/octet-stream", a 1008-byte body and "X-FUNC-TYPE"
naming the operation (400 otherwise). The reply is 200 with the reply bytes
as application/octet-stream.

A host-channel packet of another size gets the channel's error reply
(bad length). Results: 0, 5 for a handle the controller does not know, 2 for a file that
does not exist, 22 for a request it cannot take.

Everything is kept so that a test can read it back: the control operation
"healthlog" answers {"classes", "feeders", "records", "files"}, and the
same goes to S/healthlog.json. Each request is journalled as
"healthlog_request" (transport "kivo" or "https", function, func_type as
sent over HTTPS, the request's hex, result).

The module's name sorts after httpsfront, whose front end it adds its
route to at registration.

Control operations:
  healthlog       -> the model
  healthlog_file  {"name", "text" or "hex"} puts a file into the store

Faults:
  healthlog_result        (``function``, ``result``) the named operation is
                          answered with that result and not carried out
  healthlog_field         (``function``, ``offset``, ``value``) the u32 at
                          ``offset`` of that operation's reply is replaced
  healthlog_https_reply   (``content_type``, ``length``) the next HTTPS
                          reply goes out under that Content-Type ("" none)
                          and with only ``length`` bytes of its body
"""
import base64
import hashlib
import hmac
import os
import struct
import sys

from . import redfishhook, state, wire

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import simtool  # noqa: E402

REQUEST_SIZE = 1008
REPLY_SIZE = 592
GROUP_FILE = 1
GROUP_FEEDER = 2
OK = 0
NOT_FOUND = 2
INVALID_HANDLE = 5
INVALID = 22
ARRAY_FLAG = 0x08000000
DESCRIPTOR_SIZE = 96
MAX_TRANSFER = 512
PATH = "/okvwrite"
OCTET_STREAM = "application/octet-stream"

DEFAULT_KEY_MESSAGE = "pevra.healthlog.okvwrite:7c41e09b5fa2d8368e1b4f90a3c57d26e8b109f"
KEY_MESSAGE_VARIABLE = "PEVRA_ZOL_HEALTHLOG_KEY"

FEEDER_FUNCTIONS = {1: "RegisterQuilletFeeder", 2: "UnregisterQuilletFeeder", 3: "SetQuilletFeederCode",
                    4: "DescribeCore", 5: "SetQuilletFilter", 6: "LogQuilletData", 7: "LogQuilletDataArray",
                    8: "LogQuilletDataInstanceField", 9: "LogQuilletDataInstance", 11: "LogQuilletDataStatic",
                    13: "AllocateQuilletClass"}
DESCRIBE_NAMES = {1: "DescribeQuilletClass", 2: "DescribeQuilletCode", 3: "DescribeQuilletField"}
FILE_FUNCTIONS = {1: "OpenQuilletFile", 2: "CloseQuilletFile", 3: "ReadQuilletFile", 4: "WriteQuilletFile",
                  5: "SeekQuilletFile", 6: "DeleteQuilletFile", 7: "OpenQuilletDir", 8: "ReadQuilletDir",
                  9: "CloseQuilletDir", 10: "ChangeQuilletDir", 11: "GetQuilletFileSize", 12: "RewindQuilletDir"}


def key_message():
    value = os.environ.get(KEY_MESSAGE_VARIABLE, "")
    if len(value) == 64 and all(0x20 <= ord(c) <= 0x7E for c in value):
        return value
    return DEFAULT_KEY_MESSAGE


def request_key(uuid_text):
    """The X-OKV-KEY a host with this platform UUID sends."""
    key = uuid_text.upper().encode()[:47].ljust(48, b"\0")
    tag = hmac.new(key, key_message().encode() + b"\0", hashlib.sha384).digest()
    return base64.b64encode(tag).decode()


def u32(data, offset):
    return struct.unpack_from("<I", data, offset)[0]


def i32(data, offset):
    return struct.unpack_from("<i", data, offset)[0]


def text(data, offset, size):
    raw = data[offset:offset + size]
    return raw.split(b"\0", 1)[0].decode("utf-8", "replace")


class Request:
    """One decoded request."""

    def __init__(self, data):
        self.data = bytes(data)
        self.sequence = struct.unpack_from("<H", self.data, 2)[0] if len(self.data) >= 4 else 0
        self.group = u32(self.data, 8) if len(self.data) >= 12 else 0
        self.function = u32(self.data, 12) if len(self.data) >= 16 else 0
        self.name = self._name()

    def _name(self):
        if len(self.data) != REQUEST_SIZE:
            return None
        if self.group == GROUP_FEEDER:
            name = FEEDER_FUNCTIONS.get(self.function)
            if self.function == 1 and u32(self.data, 52) & ARRAY_FLAG:
                name = "RegisterQuilletArrayFeeder"
            if self.function == 4:
                name = DESCRIBE_NAMES.get(u32(self.data, 20), "DescribeCore")
            return name
        if self.group == GROUP_FILE:
            return FILE_FUNCTIONS.get(self.function)
        return None

    def func_type(self):
        """What X-FUNC-TYPE names for this request."""
        if self.group == GROUP_FEEDER and self.function == 4:
            return "DescribeCore"
        if self.group == GROUP_FEEDER and self.function in (6, 7, 8, 9, 11):
            return "LogCore"
        return self.name


class Feeder:
    def __init__(self, handle, name, class_id, flags, record_size, count):
        self.handle = handle
        self.name = name
        self.class_id = class_id
        self.flags = flags
        self.record_size = record_size
        self.count = count
        self.code = None
        self.codes = {}      # code -> {"severity", "description", "class"}
        self.fields = {}     # code -> {index: {"type", "size", "name"}}
        self.filters = []

    def describe(self):
        return {"handle": self.handle, "name": self.name, "class": self.class_id, "flags": self.flags,
                "record_size": self.record_size, "count": self.count, "code": self.code,
                "codes": {str(c): v for c, v in sorted(self.codes.items())},
                "fields": {str(c): [dict(v, index=i) for i, v in sorted(f.items())]
                           for c, f in sorted(self.fields.items())},
                "filters": self.filters}


class HealthLog:
    def __init__(self, sim):
        self.sim = sim
        self.classes = {}
        self.feeders = {}
        self.records = []
        self.files = {}
        self.open_files = {}
        self.open_dirs = {}
        self.cwd = ""
        self._handles = 0
        self._dirty = True

    # ---- model -------------------------------------------------------------

    def next_handle(self):
        self._handles += 1
        return self._handles

    def as_dict(self):
        return {"classes": dict(self.classes),
                "feeders": [f.describe() for _, f in sorted(self.feeders.items())],
                "records": list(self.records),
                "files": {name: data.hex() for name, data in sorted(self.files.items())}}

    def save(self):
        if self._dirty:
            state.write_json_atomic(self.sim.state.path("healthlog.json"), self.as_dict())
            self._dirty = False

    # ---- requests ----------------------------------------------------------

    def answer(self, data, transport, func_type=None):
        """The 592-byte reply to one request, journalled."""
        request = Request(data)
        reply = bytearray(REPLY_SIZE)
        wire.HEADER.pack_into(reply, 0, REPLY_SIZE, request.sequence, wire.REPLY_BIT, wire.SERVICE_HEALTH_LOG, 0)
        faults = self.sim.faults
        forced = faults.take("healthlog_result", accept=lambda f: f.params.get("function") == request.name)
        if forced is not None:
            result = int(forced.params.get("result", INVALID))
        elif request.name is None:
            result = INVALID
        elif request.group == GROUP_FEEDER:
            result = self.feeder_request(request, reply)
        else:
            result = self.file_request(request, reply)
        struct.pack_into("<i", reply, 8, result)
        field = faults.take("healthlog_field", accept=lambda f: f.params.get("function") in (None, request.name))
        if field is not None:
            struct.pack_into("<I", reply, int(field.params["offset"]), int(field.params["value"]) & 0xFFFFFFFF)
        self._dirty = True
        self.sim.state.journal.add("healthlog_request", transport=transport, function=request.name,
                                   func_type=func_type, sequence=request.sequence, hex=request.data.hex(),
                                   result=result)
        return bytes(reply)

    def feeder_request(self, request, reply):
        data = request.data
        fn = request.function
        if fn == 13:
            name = text(data, 20, 32)
            if not name:
                return INVALID
            if name not in self.classes:
                self.classes[name] = len(self.classes) + 1
            return self.classes[name]
        if fn == 1:
            name, class_id = text(data, 16, 32), u32(data, 48)
            if not name or class_id not in self.classes.values():
                return INVALID
            feeder = Feeder(self.next_handle(), name, class_id, u32(data, 52), u32(data, 56), u32(data, 60))
            self.feeders[feeder.handle] = feeder
            struct.pack_into("<I", reply, 12, feeder.handle)
            return OK
        feeder = self.feeders.get(u32(data, 16))
        if feeder is None:
            return INVALID_HANDLE
        if fn == 2:
            del self.feeders[feeder.handle]
            return OK
        if fn == 3:
            feeder.code = u32(data, 28)
            return OK
        if fn == 4:
            return self.describe(feeder, u32(data, 20), u32(data, 24), data[28:])
        if fn == 5:
            count = u32(data, 24)
            if count > 245:
                return INVALID
            feeder.filters = [u32(data, 28 + 4 * i) for i in range(count)]
            return OK
        if fn in (6, 7, 8, 9, 11):
            size = u32(data, 20)
            if size > 976:
                return INVALID
            record = data[32:32 + size]
            self.records.append(self.decode(feeder, request, record))
            return OK
        return INVALID

    def describe(self, feeder, subtype, size, listing):
        if size == 0 or size % DESCRIPTOR_SIZE or size > 10 * DESCRIPTOR_SIZE:
            return INVALID
        for at in range(0, size, DESCRIPTOR_SIZE):
            d = listing[at:at + DESCRIPTOR_SIZE]
            code = d[2]
            if subtype == 2:
                feeder.codes[code] = {"kind": d[0], "class": d[1], "severity": d[4] & 0x0F, "flag": d[6],
                                      "description": text(d, 8, 87), "hex": d.hex()}
            elif subtype == 3:
                feeder.fields.setdefault(code, {})[d[3]] = {
                    "kind": d[0], "class": d[1], "type": d[4] >> 4, "severity": d[4] & 0x0F, "size": d[5],
                    "name": text(d, 8, 87), "hex": d.hex()}
        return OK

    def decode(self, feeder, request, record):
        """A logged record, its fields read with the descriptors of the
        feeder's code."""
        fields = {}
        at = 0
        for index, field in sorted(feeder.fields.get(feeder.code, {}).items()):
            if field["type"] == 1:
                end = record.find(b"\0", at)
                end = len(record) if end < 0 else end
                fields[field["name"]] = record[at:end].decode("utf-8", "replace")
                at = end + 1
            else:
                fields[field["name"]] = record[at:at + field["size"]].hex()
                at += field["size"]
        return {"feeder": feeder.handle, "class": feeder.class_id, "code": feeder.code,
                "function": request.name, "instance": u32(request.data, 24), "field": u32(request.data, 28),
                "size": len(record), "hex": record.hex(), "fields": fields, "rest": record[at:].hex()}

    # ---- files -------------------------------------------------------------

    def path(self, name):
        name = name.strip("/") if name.startswith("/") else "/".join(p for p in (self.cwd, name) if p)
        return name

    def entries(self, directory):
        prefix = directory + "/" if directory else ""
        found = {}
        for name in self.files:
            if name.startswith(prefix):
                rest = name[len(prefix):]
                head = rest.split("/", 1)[0]
                found[head] = "/" in rest
        return sorted(found.items())

    def file_request(self, request, reply):
        data = request.data
        fn = request.function
        if fn == 1:
            name, mode = self.path(text(data, 24, 32)), text(data, 60, 8)
            if not name or not mode:
                return INVALID
            if mode.startswith("r") and name not in self.files:
                return NOT_FOUND
            if mode.startswith("w") or name not in self.files:
                self.files[name] = b""
            handle = self.next_handle()
            self.open_files[handle] = {"name": name, "pos": len(self.files[name]) if mode.startswith("a") else 0}
            struct.pack_into("<I", reply, 20, handle)
            return OK
        if fn in (6, 11):
            name = self.path(text(data, 24, 32))
            if name not in self.files:
                return NOT_FOUND
            if fn == 6:
                del self.files[name]
            else:
                struct.pack_into("<I", reply, 68, len(self.files[name]))
            return OK
        if fn in (7, 10):
            name = self.path(text(data, 16, 64))
            if name and not self.entries(name) and name not in self.files:
                return NOT_FOUND
            if fn == 10:
                self.cwd = name
                return OK
            handle = self.next_handle()
            self.open_dirs[handle] = {"entries": self.entries(name), "at": 0}
            struct.pack_into("<I", reply, 80, handle)
            return OK
        if fn in (8, 9, 12):
            listing = self.open_dirs.get(u32(data, 80))
            if listing is None:
                return INVALID_HANDLE
            if fn == 9:
                del self.open_dirs[u32(data, 80)]
            elif fn == 12:
                listing["at"] = 0
            elif listing["at"] < len(listing["entries"]):
                name, is_dir = listing["entries"][listing["at"]]
                listing["at"] += 1
                raw = name.encode()[:64]
                reply[88:88 + 7] = bytes([0x10 if is_dir else 0x20]) + bytes(6)
                reply[95] = len(raw)
                reply[96:96 + len(raw)] = raw
                struct.pack_into("<I", reply, 84, 1)
            return OK
        opened = self.open_files.get(u32(data, 20))
        if opened is None:
            return INVALID_HANDLE
        content = self.files.get(opened["name"], b"")
        if fn == 2:
            del self.open_files[u32(data, 20)]
            return OK
        if fn == 3:
            count = min(u32(data, 68), MAX_TRANSFER)
            piece = content[opened["pos"]:opened["pos"] + count]
            opened["pos"] += len(piece)
            struct.pack_into("<I", reply, 16, len(piece))
            reply[80:80 + len(piece)] = piece
            return OK
        if fn == 4:
            count = u32(data, 68)
            if count > MAX_TRANSFER:
                return INVALID
            pos = opened["pos"]
            content = content[:pos].ljust(pos, b"\0") + data[80:80 + count] + content[pos + count:]
            self.files[opened["name"]] = content
            opened["pos"] = pos + count
            struct.pack_into("<I", reply, 16, count)
            return OK
        if fn == 5:
            offset, origin = i32(data, 72), u32(data, 76)
            base = {0: 0, 1: opened["pos"], 2: len(content)}.get(origin)
            if base is None or base + offset < 0:
                return INVALID
            opened["pos"] = base + offset
            return opened["pos"]
        return INVALID

    # ---- front ends ----------------------------------------------------------

    def host_channel(self, packet, session):
        # Requests are of one size; any other packet gets the channel's
        # error reply, as a command of the wrong length does.
        if len(packet.data) != REQUEST_SIZE:
            return wire.error_reply(packet, wire.ERR_BAD_LENGTH)
        return self.answer(packet.data, "kivo")

    def https(self, request):
        if request.path != PATH:
            return None
        if request.method != "POST":
            return redfishhook.error_response(405, "the health log takes POST")
        if self.sim.redfish.authenticate(request) is None:
            return redfishhook.error_response(401, "no session")
        expected = request_key(simtool.platform_uuid(self.sim.root))
        if not hmac.compare_digest((request.header("x-okv-key") or "").encode(), expected.encode()):
            return redfishhook.error_response(401, "wrong request key")
        if (request.header("content-type") or "").lower() != OCTET_STREAM:
            return redfishhook.error_response(400, "the body must be application/octet-stream")
        if len(request.body) != REQUEST_SIZE:
            return redfishhook.error_response(400, "a request is %d bytes" % REQUEST_SIZE)
        func_type = request.header("x-func-type")
        if func_type != Request(request.body).func_type():
            return redfishhook.error_response(400, "X-FUNC-TYPE does not name the request")
        reply = self.answer(request.body, "https", func_type)
        content_type = OCTET_STREAM
        shape = self.sim.faults.take("healthlog_https_reply")
        if shape is not None:
            content_type = shape.params.get("content_type", OCTET_STREAM) or None
            reply = reply[:int(shape.params.get("length", len(reply)))]
        return redfishhook.HttpResponse(200, reply, content_type=content_type)

    # ---- control -----------------------------------------------------------

    def op_model(self, args):
        self.save()
        return self.as_dict()

    def op_file(self, args):
        name = self.path(str(args["name"]))
        if "hex" in args:
            self.files[name] = bytes.fromhex(args["hex"])
        else:
            self.files[name] = str(args.get("text", "")).encode()
        self._dirty = True
        return {"files": sorted(self.files)}


def register(sim):
    log = HealthLog(sim)
    sim.healthlog = log
    sim.dispatcher.register_service(wire.SERVICE_HEALTH_LOG, log.host_channel)
    sim.https.add_handler(log.https)
    sim.control.register("healthlog", log.op_model, ())
    sim.control.register("healthlog_file", log.op_file, ("name", "text", "hex"))
    sim.faults.declare("healthlog_result", "function", "result")
    sim.faults.declare("healthlog_field", "function", "offset", "value")
    sim.faults.declare("healthlog_https_reply", "content_type", "length")
    sim.tick_hooks.append(log.save)
    sim.shutdown_hooks.append(log.save)
