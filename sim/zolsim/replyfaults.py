"""Faults of the command replies of the BLOB store, the file repository and
the legacy flash command: a status word instead of the answer, and replies
whose counts or lengths break their own layout.

Kinds (all take the usual node/service/command filters and a count):
  status_word             answer the command with status word ``word``
  blob_status.<n>         the same for BLOB sub-command n only (1 to 7),
                          optionally only for the BLOB named ``key``
  short_reply             cut the reply to ``length`` bytes, size field too
  lost_reply              carry a BLOB command out but send no reply
  blob_read_overcount     a BLOB read reply claims ``extra`` more bytes than
                          were asked for
  redfish_inline_overlength  an inline Redfish reply claims ``length`` bytes
  list_no_terminator      a list page fills the reply without its NUL
  list_zero_count         a list page with more to come claims 0 names
  repo_overcount          a repository chunk claims ``count`` bytes
  repo_not_ready          a repository chunk at offset 0 brings no data yet
"""
import struct

STATUS_WORD = "status_word"
BLOB_SUB_COMMANDS = range(1, 8)
KINDS = (STATUS_WORD, "short_reply", "lost_reply", "blob_read_overcount",
         "redfish_inline_overlength", "list_no_terminator", "list_zero_count",
         "repo_overcount", "repo_not_ready")


def blob_status_kind(sub):
    return "blob_status.%d" % sub


def take(sim, kind, session, request, accept=None):
    return sim.faults.take(kind, node=session.node, service=request.service,
                           command=request.command, accept=accept)


def status_word(sim, session, request, kinds=(STATUS_WORD,), accept=None):
    """The status word a fault puts in place of the answer, or None;
    ``accept(fault)`` may narrow which faults apply."""
    for kind in kinds:
        fault = take(sim, kind, session, request, accept)
        if fault:
            return int(fault.params.get("word", 200)) & 0xFFFFFFFF
    return None


def cut(sim, session, request, reply):
    """Applies a short_reply fault: a well-formed packet, only shorter than
    the fields it should carry."""
    fault = take(sim, "short_reply", session, request)
    if not fault:
        return reply
    length = max(8, min(len(reply), int(fault.params.get("length", 12))))
    buf = bytearray(reply[:length])
    struct.pack_into("<H", buf, 0, length)
    return bytes(buf)


# The parameters of each kind besides the filters.
PARAMS = {STATUS_WORD: ("word",), "short_reply": ("length",),
          "blob_read_overcount": ("extra",), "redfish_inline_overlength": ("length",)}


def register(sim):
    for kind in KINDS:
        sim.faults.declare(kind, *PARAMS.get(kind, ()))
    for sub in BLOB_SUB_COMMANDS:
        sim.faults.declare(blob_status_kind(sub), "word", "key")
