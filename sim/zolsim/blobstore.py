"""The BLOB store: command 0x011C (sub-commands 1 to 7) and the listing of
the legacy BLOB command 0x0108.

BLOBs are named by namespace and key and carry their data, an info block
and an ETag. Sub-command 7 hands an HTTP request (inline or in a BLOB) to
``sim.redfish`` and answers inline when the response fits, otherwise in the
response BLOB the host named. Control operations: "blobs" (the store, with
each BLOB's data as hex when asked for), "put_blob", "clear_blobs" and
"blob_list_page" (names per list page). Every operation is journalled as a
"blob" event.
"""

from . import replyfaults, state, wire

CMD_BLOB = 0x011C
CMD_LEGACY_BLOB = 0x0108
REPLY_SIZE = 4096

# Requests of 0x011C.
SUB = 8
ID = 12
NAMESPACE_SIZE = 16
KEY_SIZE = 32
AFTER_ID = 60
INFO_SIZE = 368
CREATE_IF_NONE_MATCH = 428
ETAG_SIZE = 64
WRITE_OFFSET = 124
WRITE_LENGTH = 128
WRITE_NEW_ETAG = 132
WRITE_DATA = 196
READ_OFFSET = 60
READ_COUNT = 64
READ_IF_MATCH = 68
CHUNK = 3820
# Replies of GetInfo and Read.
REPLY_LENGTH = 12
REPLY_DATA = 16
# Sub-command 7.
RF_LOCATION = 12
RF_RESPONSE_ID = 16
RF_INLINE_LENGTH = 64
RF_INLINE = 68
RF_REPLY_LOCATION = 12
RF_REPLY_LENGTH = 16
RF_REPLY_DATA = 20
RF_INLINE_REPLY_MAX = REPLY_SIZE - RF_REPLY_DATA

CREATE, WRITE, GET_INFO, READ, DELETE, FINALIZE, REDFISH = range(1, 8)
SUB_NAMES = {CREATE: "create", WRITE: "write", GET_INFO: "info", READ: "read",
             DELETE: "delete", FINALIZE: "finalize", REDFISH: "redfish"}

# The legacy list request and reply.
LIST_SUB = 8
LIST_MAGIC = 10
LIST_NAMESPACE = 16
LIST_NAMESPACE_SIZE = 12
LIST_SEPARATOR = 28
LIST_INDEX = 32
LIST_COUNT = 40
LIST_NAMES = 44
LIST = 7
LIST_MAGIC_VALUE = 25

STATUS_MORE = 1
STATUS_NOT_FOUND = 204
STATUS_EXISTS = 205
STATUS_PRECONDITION = 212
STATUS_BAD_REQUEST = 222

NO_NEW_ETAG = b"\xff" * 63 + b"\0"


def text(data, offset, size):
    return data[offset:offset + size].split(b"\0", 1)[0].decode("utf-8", "replace")


class Blob:
    def __init__(self, namespace, key, info, etag):
        self.namespace = namespace
        self.key = key
        self.info = bytearray(info)
        self.data = bytearray()
        self.etag = etag
        self.finalized = False

    def info_block(self):
        block = bytearray(self.info)
        tag = self.etag.encode()[:ETAG_SIZE - 1]
        block[100:100 + ETAG_SIZE] = tag + bytes(ETAG_SIZE - len(tag))
        return bytes(block)

    def describe(self, with_data=False):
        d = {"namespace": self.namespace, "key": self.key, "length": len(self.data),
             "etag": self.etag, "finalized": self.finalized,
             "content_type": text(self.info, 4, 64)}
        if with_data:
            d["hex"] = bytes(self.data).hex()
        return d


class BlobStore:
    def __init__(self, sim):
        self.sim = sim
        self.blobs = {}
        self.etags = 0
        self.list_page = 64

    def new_etag(self):
        self.etags += 1
        return "%08x" % self.etags

    def journal(self, op, namespace, key, status, **fields):
        self.sim.state.journal.add("blob", op=op, namespace=namespace, key=key,
                                   status=status, **fields)

    def save(self):
        state.write_json_atomic(self.sim.state.path("blobs.json"),
                                [b.describe() for b in self.blobs.values()])

    def reply(self, request, status, fields=(), data=b"", at=REPLY_DATA):
        buf = bytearray(wire.status_reply(request, status, REPLY_SIZE, fields))
        buf[at:at + len(data)] = data
        return bytes(buf)

    # ---- 0x011C ------------------------------------------------------------

    def handle(self, request, session):
        sim = self.sim
        sub = request.u8(SUB)
        key = text(request.data, ID + NAMESPACE_SIZE, KEY_SIZE) if sub != REDFISH else ""
        word = replyfaults.status_word(
            sim, session, request,
            (replyfaults.STATUS_WORD, replyfaults.blob_status_kind(sub)),
            accept=lambda fault: fault.params.get("key") in (None, key))
        if word is not None:
            self.journal(SUB_NAMES.get(sub, str(sub)), "", "", word, fault=True)
            return self.reply(request, word)
        if sub == REDFISH:
            answer = self.redfish(request, session)
        else:
            answer = self.operation(sub, request, session)
        if replyfaults.take(sim, "lost_reply", session, request):
            # Done, but the host never hears of it.
            self.journal("lost_reply", "", "", 0, sub=sub)
            return None
        return replyfaults.cut(sim, session, request, answer)

    def operation(self, sub, request, session):
        data = request.data
        namespace = text(data, ID, NAMESPACE_SIZE)
        key = text(data, ID + NAMESPACE_SIZE, KEY_SIZE)
        name = SUB_NAMES.get(sub, str(sub))
        if sub not in SUB_NAMES or not namespace or not key:
            self.journal(name, namespace, key, STATUS_BAD_REQUEST)
            return self.reply(request, STATUS_BAD_REQUEST)
        blob = self.blobs.get((namespace, key))
        status, answer, extra = self.apply(sub, request, session, namespace, key, blob)
        self.journal(name, namespace, key, status, **extra)
        if sub in (CREATE, WRITE, DELETE, FINALIZE) and status == 0:
            self.save()
        return answer if answer is not None else self.reply(request, status)

    def apply(self, sub, request, session, namespace, key, blob):
        """(status, reply or None, journal fields) of one operation."""
        data = request.data
        if sub == CREATE:
            if_none_match = text(data, CREATE_IF_NONE_MATCH, ETAG_SIZE)
            if blob and if_none_match and if_none_match in ("*", blob.etag):
                return STATUS_EXISTS, None, {"if_none_match": if_none_match}
            info = data[AFTER_ID:AFTER_ID + INFO_SIZE]
            etag = text(info, 100, ETAG_SIZE) or self.new_etag()
            self.blobs[(namespace, key)] = Blob(namespace, key, info, etag)
            return 0, None, {"if_none_match": if_none_match}
        if blob is None:
            return STATUS_NOT_FOUND, None, {}
        if_match = text(data, READ_IF_MATCH if sub == READ else AFTER_ID, ETAG_SIZE)
        if if_match and if_match != blob.etag:
            return STATUS_PRECONDITION, None, {"if_match": if_match}
        if sub == WRITE:
            offset = request.u32(WRITE_OFFSET)
            length = request.u32(WRITE_LENGTH)
            if length > CHUNK or WRITE_DATA + length > len(data):
                return STATUS_BAD_REQUEST, None, {"offset": offset, "length": length}
            if offset > len(blob.data):
                blob.data.extend(bytes(offset - len(blob.data)))
            blob.data[offset:offset + length] = data[WRITE_DATA:WRITE_DATA + length]
            raw_tag = data[WRITE_NEW_ETAG:WRITE_NEW_ETAG + ETAG_SIZE]
            blob.etag = self.new_etag() if raw_tag == NO_NEW_ETAG else text(raw_tag, 0, ETAG_SIZE)
            return 0, None, {"offset": offset, "length": length,
                             "new_etag": raw_tag != NO_NEW_ETAG}
        if sub == GET_INFO:
            return 0, self.reply(request, 0, [(REPLY_LENGTH, "I", len(blob.data))],
                                 blob.info_block()), {"length": len(blob.data)}
        if sub == READ:
            offset = request.u32(READ_OFFSET)
            asked = min(request.u32(READ_COUNT), CHUNK)
            chunk = bytes(blob.data[offset:offset + asked])
            count = len(chunk)
            fault = replyfaults.take(self.sim, "blob_read_overcount", session, request)
            if fault:
                count = asked + int(fault.params.get("extra", 1))
            return 0, self.reply(request, 0, [(REPLY_LENGTH, "I", count)], chunk), \
                {"offset": offset, "count": len(chunk)}
        if sub == DELETE:
            del self.blobs[(namespace, key)]
            return 0, None, {}
        blob.finalized = True
        return 0, None, {}

    def redfish(self, request, session):
        data = request.data
        location = request.u32(RF_LOCATION)
        response_ns = text(data, RF_RESPONSE_ID, NAMESPACE_SIZE)
        response_key = text(data, RF_RESPONSE_ID + NAMESPACE_SIZE, KEY_SIZE)
        if location == 0:
            length = request.u32(RF_INLINE_LENGTH)
            if length > CHUNK or RF_INLINE + length > len(data):
                self.journal("redfish", "", "", STATUS_BAD_REQUEST, length=length)
                return self.reply(request, STATUS_BAD_REQUEST)
            http = data[RF_INLINE:RF_INLINE + length]
            source = {"inline": length}
        else:
            ns = text(data, RF_INLINE, NAMESPACE_SIZE)
            key = text(data, RF_INLINE + NAMESPACE_SIZE, KEY_SIZE)
            blob = self.blobs.get((ns, key))
            if blob is None:
                self.journal("redfish", ns, key, STATUS_NOT_FOUND)
                return self.reply(request, STATUS_NOT_FOUND)
            http = bytes(blob.data)
            source = {"request_blob": key}
        answer = self.sim.redfish.handle(http, transport="blob", channel=session)
        if not answer:
            # A scripted drop: the host sees its channel fail.
            self.journal("redfish", response_ns, response_key, None, dropped=True, **source)
            self.sim.hostchannel.reset(node=session.node)
            return None
        if len(answer) <= RF_INLINE_REPLY_MAX:
            count = len(answer)
            fault = replyfaults.take(self.sim, "redfish_inline_overlength", session, request)
            if fault:
                count = int(fault.params.get("length", RF_INLINE_REPLY_MAX + 1))
            self.journal("redfish", response_ns, response_key, 0, response_inline=len(answer), **source)
            return self.reply(request, 0, [(RF_REPLY_LOCATION, "I", 0), (RF_REPLY_LENGTH, "I", count)],
                              answer, RF_REPLY_DATA)
        if not response_ns or not response_key:
            self.journal("redfish", response_ns, response_key, STATUS_BAD_REQUEST, **source)
            return self.reply(request, STATUS_BAD_REQUEST)
        blob = Blob(response_ns, response_key, bytes(INFO_SIZE), self.new_etag())
        blob.data = bytearray(answer)
        self.blobs[(response_ns, response_key)] = blob
        self.save()
        self.journal("redfish", response_ns, response_key, 0, response_blob=len(answer), **source)
        return self.reply(request, 0, [(RF_REPLY_LOCATION, "I", 1)])

    # ---- 0x0108 list -------------------------------------------------------

    def handle_list(self, request, session):
        sim = self.sim
        data = request.data
        word = replyfaults.status_word(sim, session, request)
        namespace = text(data, LIST_NAMESPACE, LIST_NAMESPACE_SIZE)
        index = request.u32(LIST_INDEX)
        if word is not None:
            self.journal("list", namespace, "", word, index=index, fault=True)
            return self.reply(request, word)
        if (request.u8(LIST_SUB) != LIST or request.u16(LIST_MAGIC) != LIST_MAGIC_VALUE
                or data[LIST_SEPARATOR:LIST_SEPARATOR + 1] != b"/" or not namespace):
            self.journal("list", namespace, "", STATUS_BAD_REQUEST, index=index)
            return self.reply(request, STATUS_BAD_REQUEST)
        names = sorted(key for (ns, key) in self.blobs if ns == namespace)
        page = []
        room = REPLY_SIZE - LIST_NAMES - 1
        for name in names[index:]:
            size = len(name.encode()) + (1 if page else 0)
            if len(page) >= self.list_page or size > room:
                break
            page.append(name)
            room -= size
        more = index + len(page) < len(names)
        status = STATUS_MORE if more else 0
        count = len(page)
        text_bytes = "/".join(page).encode()
        if more and replyfaults.take(sim, "list_zero_count", session, request):
            count = 0
        if replyfaults.take(sim, "list_no_terminator", session, request):
            text_bytes = b"x" * (REPLY_SIZE - LIST_NAMES)
        self.journal("list", namespace, "", status, index=index, count=len(page))
        return replyfaults.cut(sim, session, request,
                               self.reply(request, status, [(LIST_COUNT, "I", count)],
                                          text_bytes, LIST_NAMES))

    # ---- control -----------------------------------------------------------

    def op_blobs(self, args):
        namespace = args.get("namespace")
        return {"blobs": [b.describe(bool(args.get("data")))
                          for b in self.blobs.values()
                          if namespace in (None, b.namespace)]}

    def op_put(self, args):
        namespace, key = args["namespace"], args["key"]
        if not (0 < len(namespace) < NAMESPACE_SIZE and 0 < len(key) < KEY_SIZE):
            raise ValueError("bad BLOB name")
        blob = Blob(namespace, key, bytes(INFO_SIZE), args.get("etag") or self.new_etag())
        if "size" in args:
            size = int(args["size"])
            if args.get("fill") == "zero":
                blob.data = bytearray(size)
            else:
                blob.data = bytearray((i * 13 + 5) % 256 for i in range(size))
        else:
            blob.data = bytearray(bytes.fromhex(args.get("hex", "")))
        self.blobs[(namespace, key)] = blob
        self.save()
        return {"blob": blob.describe()}

    def op_clear(self, args):
        self.blobs.clear()
        self.save()

    def op_list_page(self, args):
        size = int(args["names"])
        if size < 1:
            raise ValueError("names must be positive")
        self.list_page = size
        return {"names": size}


def register(sim):
    store = BlobStore(sim)
    sim.blobstore = store
    sim.dispatcher.register(wire.SERVICE_COMMANDS, CMD_BLOB, store.handle)
    sim.dispatcher.register(wire.SERVICE_COMMANDS, CMD_LEGACY_BLOB, store.handle_list)
    sim.control.register("blobs", store.op_blobs, ("namespace", "data"))
    sim.control.register("put_blob", store.op_put,
                         ("namespace", "key", "etag", "size", "fill", "hex"))
    sim.control.register("clear_blobs", store.op_clear)
    sim.control.register("blob_list_page", store.op_list_page, ("names",))
