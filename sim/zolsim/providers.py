"""The data service's external providers and its registry and schema
stores: what a program does to publish its own namespaces on the
controller. Answered like every resource of the data service
(dataservice.py): a valid X-Auth-Token is needed, a dataservice_status
fault applies, each request is journalled as "dataservice", and a path a
test stored or dropped with dataservice_store / dataservice_drop is
answered by the document store instead.

Providers, in the Redfish form ("/redfish/v1/Providers/", links as
"Members" -> "@odata.id", a provider's namespaces as "Resources" ->
"href") and the legacy form ("/rest/v1/Providers", both as "links" ->
"Member" -> "href"):
  GET    the collection          the providers, in the order they came
  POST   the collection          a provider page (a JSON object listing its
                                 namespaces, each with an "href"; else 400):
                                 201 with Location. Every namespace it lists
                                 that is absent becomes registered but never
                                 written (its GET answers 204); a namespace
                                 already there keeps its document. A page
                                 sent again with the same
                                 X-QMTL-NORVA-PROVIDER-ID replaces the first.
  GET    a provider              its page, with "@odata.id" (Redfish)
  DELETE a provider              200; the namespaces it lists are dropped
                                 (404 from then on)
At start the manager's server settings are a provider of their own
(Providers/1, listing ".../systems/1/zrserversettings/"), in both forms.

Stores: every path below "registrystore/" and "schemastore/" of
"/redfish/v1" and "/rest/v1" takes a PUT of a gzip-compressed JSON object
("Content-Encoding: gzip"; another encoding answers 415, a body that does
not decompress or is no JSON object 400): 201 when the path was empty, 200
when it replaced a document, never 204; a GET answers the document or 404.

Control operations:
  providers  -> {"providers": [{"path", "provider_id", "page"}]}
  stores     {"path": optional} -> {"documents": {path: document}} (each
             path as it was first sent; only that one when given)
"""
import gzip
import json
import zlib

from . import dataservice, redfishhook

AFTER = ("dataservice",)
FORMS = {"/redfish/v1/providers": ("/redfish/v1/Providers/", True),
         "/rest/v1/providers": ("/rest/v1/Providers", False)}
SERVER_SETTINGS = {True: "/redfish/v1/systems/1/zrserversettings/", False: "/rest/v1/systems/1/zrserversettings"}
STORE_PREFIXES = ("/redfish/v1/registrystore/", "/redfish/v1/schemastore/",
                  "/rest/v1/registrystore/", "/rest/v1/schemastore/")
PROVIDER_HEADER = "x-qmtl-norva-provider-id"
MANAGER_PROVIDER_ID = "ZRSERVERSETTINGS-PROVIDER"
# A decompressed document beyond this is refused, so a small body cannot
# make the simulator hold an unbounded one.
DECOMPRESSED_LIMIT = 16 << 20


def hrefs_of(page, redfish):
    """The namespace links a page lists, or None when it lists none in the
    form of its collection."""
    if redfish:
        entries = page.get("Resources")
    else:
        links = page.get("links")
        entries = links.get("Member") if isinstance(links, dict) else None
    if not isinstance(entries, list) or not entries:
        return None
    hrefs = []
    for entry in entries:
        if not isinstance(entry, dict) or not isinstance(entry.get("href"), str) or not entry["href"].startswith("/"):
            return None
        hrefs.append(entry["href"])
    return hrefs


class Provider:
    def __init__(self, number, provider_id, page, redfish):
        self.number = number
        self.provider_id = provider_id
        self.page = page
        self.redfish = redfish

    @property
    def path(self):
        return ("/redfish/v1/Providers/%d/" if self.redfish else "/rest/v1/Providers/%d") % self.number

    def document(self):
        document = dict(self.page)
        if self.redfish:
            document["@odata.id"] = self.path
        return document

    def as_dict(self):
        return {"path": self.path, "provider_id": self.provider_id, "page": self.page}


class Providers:
    def __init__(self, sim):
        self.sim = sim
        self.providers = {True: [], False: []}
        self.numbers = {True: 0, False: 0}
        self.stores = {}
        for redfish in (True, False):
            href = SERVER_SETTINGS[redfish]
            page = ({"Name": "ZrServerSettings", "Resources": [{"href": href, "Type": "ServerSettings"}]}
                    if redfish else {"Name": "ZrServerSettings", "links": {"Member": [{"href": href}]}})
            self.add(MANAGER_PROVIDER_ID, page, redfish)

    def add(self, provider_id, page, redfish):
        listed = self.providers[redfish]
        for provider in listed:
            if provider.provider_id == provider_id:
                provider.page = page
                return provider
        self.numbers[redfish] += 1
        provider = Provider(self.numbers[redfish], provider_id, page, redfish)
        listed.append(provider)
        return provider

    # ---- requests --------------------------------------------------------------

    def handle(self, request):
        key = dataservice.key_of(request.path)
        if self.sim.dataservice.overridden(request.path):
            return None
        if key in FORMS:
            return self.sim.dataservice.serve(request, lambda r: self.collection(r, *FORMS[key]))
        for redfish, listed in self.providers.items():
            for provider in listed:
                if dataservice.key_of(provider.path) == key:
                    return self.sim.dataservice.serve(request, lambda r: self.one(r, provider))
        if any(key.startswith(prefix.lower()) for prefix in STORE_PREFIXES):
            return self.sim.dataservice.serve(request, self.store)
        if any(key.startswith(form + "/") for form in FORMS):
            return self.sim.dataservice.serve(request, self.missing)
        return None

    @staticmethod
    def missing(request):
        return dataservice.error_body(404, dataservice.RESOURCE_MISSING,
                                      "The resource %s was not found." % request.path)

    def listing(self, path, redfish):
        providers = self.providers[redfish]
        if redfish:
            return {"@odata.id": path, "Name": "Providers",
                    "Members": [{"@odata.id": p.path} for p in providers]}
        return {"links": {"Member": [{"href": p.path} for p in providers]}, "Name": "Providers"}

    def collection(self, request, path, redfish):
        if request.method == "GET":
            return redfishhook.json_response(200, self.listing(path, redfish))
        if request.method != "POST":
            return dataservice.error_body(405, "Base.1.0.OperationNotAllowed", "The method is not allowed.")
        page = request.json()
        hrefs = hrefs_of(page, redfish) if page is not None else None
        if hrefs is None:
            return dataservice.error_body(400, dataservice.MALFORMED_JSON,
                                          "A provider page lists its namespaces, each with an href.")
        provider = self.add(request.header(PROVIDER_HEADER) or "", page, redfish)
        store = self.sim.dataservice
        for href in hrefs:
            resource = store.resources.get(dataservice.key_of(href))
            if resource is None:
                store.put(href, None)
        return redfishhook.json_response(201, provider.document(), headers={"Location": provider.path})

    def one(self, request, provider):
        if request.method == "GET":
            return redfishhook.json_response(200, provider.document())
        if request.method != "DELETE":
            return dataservice.error_body(405, "Base.1.0.OperationNotAllowed", "The method is not allowed.")
        self.providers[provider.redfish].remove(provider)
        for href in hrefs_of(provider.page, provider.redfish) or []:
            self.sim.dataservice.drop(href)
        return redfishhook.json_response(200, {})

    def store(self, request):
        key = dataservice.key_of(request.path)
        if request.method == "GET":
            found = self.stores.get(key)
            if found is None:
                return self.missing(request)
            return redfishhook.json_response(200, found[1])
        if request.method != "PUT":
            return dataservice.error_body(405, "Base.1.0.OperationNotAllowed", "The method is not allowed.")
        if (request.header("content-encoding") or "").strip().lower() != "gzip":
            return dataservice.error_body(415, "Base.1.0.UnsupportedMediaType",
                                          "The store takes gzip-compressed documents only.")
        try:
            reader = zlib.decompressobj(16 + zlib.MAX_WBITS)
            text = reader.decompress(request.body, DECOMPRESSED_LIMIT)
            if reader.unconsumed_tail or not reader.eof:
                raise ValueError("not one whole gzip member within the limit")
            document = json.loads(text.decode("utf-8"))
        except (zlib.error, ValueError, UnicodeDecodeError, EOFError, gzip.BadGzipFile):
            document = None
        if not isinstance(document, dict):
            return dataservice.error_body(400, dataservice.MALFORMED_JSON,
                                          "The body is no gzip-compressed JSON object.")
        replaced = key in self.stores
        self.stores[key] = (self.stores[key][0] if replaced else request.path, document)
        return redfishhook.json_response(200 if replaced else 201, document)

    # ---- control ---------------------------------------------------------------

    def op_providers(self, args):
        return {"providers": [p.as_dict() for redfish in (True, False) for p in self.providers[redfish]]}

    def op_stores(self, args):
        wanted = args.get("path")
        documents = {path: document for key, (path, document) in sorted(self.stores.items())
                     if wanted is None or key == dataservice.key_of(wanted)}
        return {"documents": documents}


def register(sim):
    providers = Providers(sim)
    sim.providers = providers
    sim.redfish.add_handler(providers.handle)
    sim.control.register("providers", providers.op_providers, ())
    sim.control.register("stores", providers.op_stores, ("path",))
