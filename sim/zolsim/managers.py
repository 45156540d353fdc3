"""The controller's own resources that the agent reads as facts or uses for
virtual media: the managers with their virtual-media slots, the manager's
clock, its security service and certificate login, and the external
managers named in the service root. They are answered over HTTPS and
through the BLOB store alike, like every resource of the data service
(dataservice.py): a valid X-Auth-Token is needed, a dataservice_status
fault applies to them, each request is journalled as "dataservice", and a
path a test stored or dropped with dataservice_store / dataservice_drop is
answered by the document store instead.

Resources (Redfish "/redfish/v1/Managers/..." and legacy
"/rest/v1/Managers/..." alike, paths matched with or without a trailing
"/"):
  GET   Managers                      "Members": links to the managers (one
                                      record instead of a list when the
                                      layout says so)
  GET   Managers/{m}                  a manager; "VirtualMedia" links to its
                                      collection unless it has none
  GET   Managers/{m}/VirtualMedia     "Members": links to its slots
  GET   Managers/{m}/VirtualMedia/{s} a slot: "MediaTypes", "Inserted",
                                      "Image" (null when nothing is inserted)
  PATCH Managers/{m}/VirtualMedia/{s} "Image" a text inserts it, null ejects;
                                      other members are kept as sent
                                      ("Oem"); anything else in place of
                                      Image answers 400
  GET   Managers/1/DateTime           "DateTime": the set text, else the
                                      current UTC time
  GET   Managers/1/SecurityService    "SecurityState"
  GET   Managers/1/SecurityService/CertificateAuthentication
                                      "CertificateLoginEnabled",
                                      "StrictCACModeEnabled"
The service root (GET /redfish/v1, redfishhook.py) carries "Oem" -> "Zrv"
-> "Manager": one record per external manager, "ExternalManager" its text.

At start there is one manager, 1, with slot 1 (Floppy, USBStick) and slot 2
(CD, DVD), nothing inserted; the clock answers the current time; the
security state is "SecureStandard"; both certificate-login flags are false;
the service root names one external manager with the empty text.

Control operations:
  managers                 {"layout": one entry per manager, in order: null
                           for a manager without virtual media, else a list
                           of slots, each a list of media types;
                           "single_member": the collection's Members as one
                           record} -> {"managers": the model}; slots start
                           empty; without arguments -> the model
  date_time                {"value": the DateTime text, null for a resource
                           without it}; without "value" the current time again
  security_service         {"state": the SecurityState text, null for none}
  certificate_authentication {"login_enabled", "strict_cac": bools, null to
                           leave the member out}
  external_managers        {"entries": list of ExternalManager texts, or null
                           for a service root without "Oem"}
  virtual_media_slot       {"manager": index (default 1), "slot": index,
                           "image": URL or null}: the slot's Image set as a
                           PATCH of another client would set it (an image a
                           killed run of the agent left inserted), the host
                           shown the change -> {"managers": the model}
Fault kind:
  virtual_media_connections  the next slot PATCH is refused with 400 and an
                           error whose message is ``text`` (default "Maximum
                           number of connections are already established");
                           the slot stays as it was
"""
import datetime
import json

from . import dataservice, redfishhook

AFTER = ("dataservice",)
ROOTS = ("/redfish/v1", "/rest/v1")
DEFAULT_LAYOUT = [[["Floppy", "USBStick"], ["CD", "DVD"]]]
CONNECTIONS_TEXT = "Maximum number of connections are already established"
CONNECTIONS_ID = "Zrv.1.0.MaxVirtualMediaConnectionEstablished"
CURRENT_TIME = object()


def now_text():
    return datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0).isoformat().replace("+00:00", "Z")


def in_form(root, path):
    """A path in the address form of its root: the Redfish form ends in
    "/", the legacy form does not."""
    return root + path + ("/" if root == "/redfish/v1" else "")


class Slot:
    def __init__(self, media_types):
        self.media_types = list(media_types)
        self.image = None
        self.extra = {}

    def document(self, path):
        document = dict(self.extra)
        document.update({"@odata.id": path, "Id": path.rstrip("/").rsplit("/", 1)[-1],
                         "Name": "VirtualMedia", "MediaTypes": list(self.media_types),
                         "Inserted": self.image is not None, "Image": self.image})
        return document

    def as_dict(self):
        return {"MediaTypes": self.media_types, "Inserted": self.image is not None, "Image": self.image,
                "extra": self.extra}


class Managers:
    def __init__(self, sim):
        self.sim = sim
        self.single_member = False
        self.managers = []
        self.date_time = CURRENT_TIME
        self.security_state = "SecureStandard"
        self.certificate = {"CertificateLoginEnabled": False, "StrictCACModeEnabled": False}
        self.set_layout(DEFAULT_LAYOUT)
        self.set_external([""])
        self.routes = []
        # Called as hook(slot, previous image, new image) after each slot
        # PATCH the controller took (mediaimages.py shows the host the medium).
        self.media_hooks = []
        for root in ROOTS:
            base = root + "/Managers"
            self.add(root, "GET", base, self.get_collection)
            self.add(root, "GET", base + "/{m}", self.get_manager)
            self.add(root, "GET", base + "/{m}/VirtualMedia", self.get_media_collection)
            self.add(root, "GET", base + "/{m}/VirtualMedia/{s}", self.get_slot)
            self.add(root, "PATCH", base + "/{m}/VirtualMedia/{s}", self.patch_slot)
            self.add(root, "GET", base + "/1/DateTime", self.get_date_time)
            self.add(root, "GET", base + "/1/SecurityService", self.get_security_service)
            self.add(root, "GET", base + "/1/SecurityService/CertificateAuthentication",
                     self.get_certificate_authentication)

    def add(self, root, method, pattern, fn):
        route = redfishhook.Route(method, pattern, fn, True)
        route.root = root
        self.routes.append(route)

    # ---- the model -----------------------------------------------------------

    def set_layout(self, layout):
        if not isinstance(layout, list) or not layout:
            raise ValueError("layout must list at least one manager")
        managers = []
        for entry in layout:
            if entry is None:
                managers.append(None)
                continue
            if not isinstance(entry, list) or not all(
                    isinstance(types, list) and all(isinstance(t, str) for t in types) for types in entry):
                raise ValueError("a manager is null or a list of slots, each a list of media types")
            managers.append([Slot(types) for types in entry])
        self.managers = managers

    def set_external(self, entries):
        root = self.sim.redfish.service_root
        if entries is None:
            root.pop("Oem", None)
            return
        if not isinstance(entries, list) or not all(isinstance(e, str) for e in entries):
            raise ValueError("entries must be a list of texts or null")
        root["Oem"] = {"Zrv": {"Manager": [{"ExternalManager": e} for e in entries]}}

    def manager(self, m):
        try:
            index = int(m)
        except ValueError:
            return None, False
        if index < 1 or index > len(self.managers):
            return None, False
        return self.managers[index - 1], True

    def slot(self, m, s):
        slots, found = self.manager(m)
        if not found or slots is None:
            return None
        try:
            index = int(s)
        except ValueError:
            return None
        return slots[index - 1] if 1 <= index <= len(slots) else None

    def as_dict(self):
        return {"single_member": self.single_member,
                "managers": [None if slots is None else [slot.as_dict() for slot in slots]
                             for slots in self.managers]}

    # ---- requests --------------------------------------------------------------

    def handle(self, request):
        for route in self.routes:
            names = route.match(request)
            if names is None:
                continue
            if self.sim.dataservice.overridden(request.path):
                return None
            return self.sim.dataservice.serve(request, lambda r: route.fn(r, route.root, **names))
        return None

    @staticmethod
    def missing(request):
        return dataservice.error_body(404, dataservice.RESOURCE_MISSING,
                                      "The resource %s was not found." % request.path)

    def get_collection(self, request, root):
        members = [{"@odata.id": in_form(root, "/Managers/%d" % (i + 1))} for i in range(len(self.managers))]
        return redfishhook.json_response(200, {
            "@odata.id": in_form(root, "/Managers"), "Name": "Manager Collection",
            "Members@odata.count": len(members),
            "Members": members[0] if self.single_member and len(members) == 1 else members})

    def get_manager(self, request, root, m):
        slots, found = self.manager(m)
        if not found:
            return self.missing(request)
        document = {"@odata.id": in_form(root, "/Managers/%s" % m), "Id": m, "Name": "Manager",
                    "ManagerType": "BMC"}
        if slots is not None:
            document["VirtualMedia"] = {"@odata.id": in_form(root, "/Managers/%s/VirtualMedia" % m)}
        return redfishhook.json_response(200, document)

    def get_media_collection(self, request, root, m):
        slots, found = self.manager(m)
        if not found or slots is None:
            return self.missing(request)
        members = [{"@odata.id": in_form(root, "/Managers/%s/VirtualMedia/%d" % (m, i + 1))}
                   for i in range(len(slots))]
        return redfishhook.json_response(200, {"@odata.id": in_form(root, "/Managers/%s/VirtualMedia" % m),
                                               "Name": "Virtual Media Services", "Members": members})

    def get_slot(self, request, root, m, s):
        slot = self.slot(m, s)
        if slot is None:
            return self.missing(request)
        return redfishhook.json_response(200, slot.document(in_form(root, "/Managers/%s/VirtualMedia/%s" % (m, s))))

    def patch_slot(self, request, root, m, s):
        slot = self.slot(m, s)
        if slot is None:
            return self.missing(request)
        body = request.json()
        if body is None or "Image" not in body or not (body["Image"] is None or isinstance(body["Image"], str)):
            return dataservice.error_body(400, dataservice.MALFORMED_JSON,
                                          "The body must be an object whose Image is a text or null.")
        fault = self.sim.faults.take("virtual_media_connections")
        if fault is not None:
            return dataservice.error_body(400, CONNECTIONS_ID, str(fault.params.get("text", CONNECTIONS_TEXT)))
        previous = slot.image
        slot.image = body["Image"]
        slot.extra = {name: value for name, value in body.items() if name != "Image"}
        for hook in self.media_hooks:
            hook(slot, previous, slot.image)
        return redfishhook.json_response(200, slot.document(in_form(root, "/Managers/%s/VirtualMedia/%s" % (m, s))))

    def get_date_time(self, request, root):
        document = {"@odata.id": in_form(root, "/Managers/1/DateTime"), "Name": "Date and time",
                    "DateTimeLocalOffset": "+00:00"}
        if self.date_time is CURRENT_TIME:
            document["DateTime"] = now_text()
        elif self.date_time is not None:
            document["DateTime"] = self.date_time
        return redfishhook.json_response(200, document)

    def get_security_service(self, request, root):
        document = {"@odata.id": in_form(root, "/Managers/1/SecurityService"), "Name": "Security Service"}
        if self.security_state is not None:
            document["SecurityState"] = self.security_state
        return redfishhook.json_response(200, document)

    def get_certificate_authentication(self, request, root):
        document = {"@odata.id": in_form(root, "/Managers/1/SecurityService/CertificateAuthentication"),
                    "Name": "Certificate Authentication"}
        document.update({k: v for k, v in self.certificate.items() if v is not None})
        return redfishhook.json_response(200, document)

    # ---- control ---------------------------------------------------------------

    def op_managers(self, args):
        if "layout" in args:
            self.set_layout(args["layout"])
        if "single_member" in args:
            if not isinstance(args["single_member"], bool):
                raise ValueError("single_member must be true or false")
            self.single_member = args["single_member"]
        return {"managers": self.as_dict()}

    def op_date_time(self, args):
        value = args.get("value", CURRENT_TIME)
        if value is not CURRENT_TIME and value is not None and not isinstance(value, str):
            raise ValueError("value must be a text or null")
        self.date_time = value
        return {}

    def op_security_service(self, args):
        state = args["state"]
        if state is not None and not isinstance(state, str):
            raise ValueError("state must be a text or null")
        self.security_state = state
        return {}

    def op_certificate_authentication(self, args):
        for arg, member in (("login_enabled", "CertificateLoginEnabled"), ("strict_cac", "StrictCACModeEnabled")):
            if arg in args:
                if args[arg] is not None and not isinstance(args[arg], bool):
                    raise ValueError("%s must be true, false or null" % arg)
                self.certificate[member] = args[arg]
        return {}

    def op_virtual_media_slot(self, args):
        slot = self.slot(str(args.get("manager", 1)), str(args["slot"]))
        if slot is None:
            raise ValueError("no such virtual-media slot")
        image = args["image"]
        if image is not None and not isinstance(image, str):
            raise ValueError("image must be a text or null")
        previous = slot.image
        slot.image = image
        for hook in self.media_hooks:
            hook(slot, previous, image)
        return {"managers": self.as_dict()}

    def op_external_managers(self, args):
        self.set_external(args["entries"])
        return {"service_root": json.loads(json.dumps(self.sim.redfish.service_root))}


def register(sim):
    managers = Managers(sim)
    sim.managers = managers
    sim.redfish.add_handler(managers.handle)
    sim.faults.declare("virtual_media_connections", "text")
    sim.control.register("managers", managers.op_managers, ("layout", "single_member"))
    sim.control.register("date_time", managers.op_date_time, ("value",))
    sim.control.register("security_service", managers.op_security_service, ("state",))
    sim.control.register("certificate_authentication", managers.op_certificate_authentication,
                         ("login_enabled", "strict_cac"))
    sim.control.register("external_managers", managers.op_external_managers, ("entries",))
    sim.control.register("virtual_media_slot", managers.op_virtual_media_slot, ("manager", "slot", "image"))
