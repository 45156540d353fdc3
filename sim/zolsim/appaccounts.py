"""App accounts of host applications and their app tokens, on the one Redfish
router (redfishhook.py), so they answer over HTTPS and through the BLOB
store alike. Every route needs an authenticated session.

  GET    /redfish/v1/AccountService/Oem/Zrv/AppAccounts
         the collection; with the query "$expand=." every member whole
         ("Id", "HostAppId", "HostAppName", "Active")
  POST   /redfish/v1/AccountService/Oem/Zrv/AppAccounts
         {"HostAppName", "HostAppId"}: a new account, 201 with its app token
         in "X-Auth-AppToken" and its path in "Location"; 400 for a body
         without both texts, 409 when the host application id has one
  GET    .../AppAccounts/{id}                       one account
  DELETE .../AppAccounts/{id}                       200 with a Redfish message; its
                                                    sessions end too
  POST   .../AppAccounts/{id}/Actions/ZrvZolAppAccount.RecreateAccount
         {"HostAppName", "HostAppId"} of that account: a new app token, the
         account active again; 200 with the token as an argument of a
         Redfish message: {"error": {"@Message.ExtendedInfo":
         [{"MessageArgs": [id, token], ...}]}}

The app-token login is a login kind of the session service ("apptoken"):
a body with "AppToken" and "HostAppId" (and "HostAppName", which must be
the account's when given). The controller holds one app token per account:
  - "ComputedAT": true: the token must be the computed token of the held
    one, and on success the held token becomes it (the rotation the host
    follows by saving what it sent);
  - without it: the token must be the held token itself, which stays;
  - an inactive account: 403 whatever the token; a wrong token: 401;
  - a controller that knows no computed tokens ("app_tokens",
    "computed": false) answers a body naming "ComputedAT" with 400, and
    its message names the property.

The computed token of a held token T (32 hexadecimal characters), for the
account's name N and id I: NIST SP 800-108 in feedback mode with HMAC-SHA-384,
one block: HMAC(K, SHA-384(K) || 00000001 || N || 00 || I || 00000080), its
first 16 bytes as lower-case hexadecimal, K the 16 bytes of T.

Control operations:
  app_accounts  -> {"accounts": [{"id", "HostAppId", "HostAppName",
                   "active", "rotations"}]} (tokens are not listed)
  app_account   {"id", "active", "advance"}: the account made active or
                inactive; its held token moved on "advance" rotations, as
                if logins had happened whose new tokens the host never kept
  app_tokens    {"computed"}: whether the controller knows computed tokens
                (default true)
Fault kind:
  app_account_no_token  the next create answers without "X-Auth-AppToken"
                        (the account is made all the same)
"""
import hashlib
import hmac
import itertools
import secrets

from . import redfishhook

# The session service takes this module's login kind.
AFTER = ("redfishhook", "sessions")

COLLECTION = "/redfish/v1/AccountService/Oem/Zrv/AppAccounts"
RECREATE = "/Actions/ZrvZolAppAccount.RecreateAccount"
COMPUTED = "ComputedAT"


def computed_token(token, name, app_id):
    key = bytes.fromhex(token)
    data = (hashlib.sha384(key).digest() + (1).to_bytes(4, "big") + name.encode("utf-8") + b"\0" +
            app_id.encode("utf-8") + (128).to_bytes(4, "big"))
    return hmac.new(key, data, hashlib.sha384).digest()[:16].hex()


def same_token(a, b):
    return isinstance(a, str) and hmac.compare_digest(a.lower().encode(), b.lower().encode())


class Account:
    def __init__(self, number, app_id, name):
        self.id = str(number)
        self.app_id = app_id
        self.name = name
        self.token = secrets.token_hex(16)
        self.active = True
        self.rotations = 0

    @property
    def location(self):
        return "%s/%s" % (COLLECTION, self.id)

    @property
    def user(self):
        return "app %s" % self.id

    def resource(self):
        return {"@odata.id": self.location, "@odata.type": "#ZrvZolAppAccount.v1_0_0.ZrvZolAppAccount",
                "Id": self.id, "HostAppId": self.app_id, "HostAppName": self.name, "Active": self.active}

    def describe(self):
        return {"id": self.id, "HostAppId": self.app_id, "HostAppName": self.name, "active": self.active,
                "rotations": self.rotations}

    def rotate(self):
        self.token = computed_token(self.token, self.name, self.app_id)
        self.rotations += 1


class AppAccounts:
    def __init__(self, sim):
        self.sim = sim
        self.accounts = {}
        self.computed = True
        self._numbers = itertools.count(1)

    def by_app_id(self, app_id):
        for account in self.accounts.values():
            if account.app_id == app_id:
                return account
        return None

    # ---- the login kind ------------------------------------------------------

    def login(self, body, request):
        if "AppToken" not in body or "HostAppId" not in body:
            return None
        if COMPUTED in body and not self.computed:
            return redfishhook.error_response(
                400, "The property %s is not a known property of the session." % COMPUTED)
        account = self.by_app_id(body["HostAppId"])
        name = body.get("HostAppName")
        if account is None or (name is not None and name != account.name):
            return redfishhook.error_response(401, "no app account of that host application")
        if not account.active:
            return redfishhook.error_response(403, "the app account is inactive")
        if body.get(COMPUTED) is True:
            expected = computed_token(account.token, account.name, account.app_id)
            if not same_token(body["AppToken"], expected):
                return redfishhook.error_response(401, "invalid app token")
            account.rotate()
        elif not same_token(body["AppToken"], account.token):
            return redfishhook.error_response(401, "invalid app token")
        return account.user

    login.kind = "apptoken"

    # ---- routes --------------------------------------------------------------

    def collection(self, request):
        query = request.target.partition("?")[2]
        expand = "$expand=." in query.split("&")
        members = [a.resource() if expand else {"@odata.id": a.location}
                   for a in sorted(self.accounts.values(), key=lambda a: int(a.id))]
        return redfishhook.json_response(200, {"@odata.id": COLLECTION, "Members": members,
                                               "Members@odata.count": len(members)})

    @staticmethod
    def names(request):
        body = request.json()
        if body is None:
            return None
        app_id, name = body.get("HostAppId"), body.get("HostAppName")
        if not isinstance(app_id, str) or not isinstance(name, str) or not app_id or not name:
            return None
        return app_id, name

    def create(self, request):
        names = self.names(request)
        if names is None:
            return redfishhook.error_response(400, "HostAppName and HostAppId are required")
        app_id, name = names
        if self.by_app_id(app_id) is not None:
            return redfishhook.error_response(409, "the host application has an app account")
        account = Account(next(self._numbers), app_id, name)
        self.accounts[account.id] = account
        headers = {"Location": account.location}
        if self.sim.faults.take("app_account_no_token") is None:
            headers["X-Auth-AppToken"] = account.token
        return redfishhook.json_response(201, account.resource(), headers=headers)

    def get(self, request, id):
        account = self.accounts.get(id)
        if account is None:
            return redfishhook.error_response(404, "no app account %s" % id)
        return redfishhook.json_response(200, account.resource())

    def delete(self, request, id):
        account = self.accounts.pop(id, None)
        if account is None:
            return redfishhook.error_response(404, "no app account %s" % id)
        self.sim.sessions.end(lambda s: s.kind == AppAccounts.login.kind and s.user == account.user)
        return redfishhook.json_response(200, {"@Message.ExtendedInfo": [{
            "MessageId": "Base.1.0.Success", "Message": "The app account %s was deleted." % account.id,
            "MessageArgs": [account.id], "Severity": "OK"}]})

    def recreate(self, request, id):
        account = self.accounts.get(id)
        if account is None:
            return redfishhook.error_response(404, "no app account %s" % id)
        if self.names(request) != (account.app_id, account.name):
            return redfishhook.error_response(400, "the body must name the account's application")
        account.token = secrets.token_hex(16)
        account.active = True
        message = {"MessageId": "ZrvZol.1.0.AppAccountRecreated",
                   "Message": "The app account %s was recreated." % account.id,
                   "MessageArgs": [account.id, account.token], "Severity": "OK"}
        return redfishhook.json_response(200, {"error": {"code": "ZrvZol.1.0.AppAccountRecreated",
                                                         "message": "See @Message.ExtendedInfo.",
                                                         "@Message.ExtendedInfo": [message]}})

    # ---- control ---------------------------------------------------------------

    def op_accounts(self, args):
        return {"accounts": [a.describe() for a in sorted(self.accounts.values(), key=lambda a: int(a.id))]}

    def op_account(self, args):
        account = self.accounts.get(str(args["id"]))
        if account is None:
            raise ValueError("no app account %s" % args["id"])
        if "active" in args:
            if not isinstance(args["active"], bool):
                raise ValueError("active must be true or false")
            account.active = args["active"]
        advance = args.get("advance", 0)
        if not isinstance(advance, int) or isinstance(advance, bool) or advance < 0:
            raise ValueError("advance must be a number of rotations")
        for _ in range(advance):
            account.rotate()
        return {"account": account.describe()}

    def op_tokens(self, args):
        if "computed" in args:
            if not isinstance(args["computed"], bool):
                raise ValueError("computed must be true or false")
            self.computed = args["computed"]
        return {"computed": self.computed}


def register(sim):
    service = AppAccounts(sim)
    sim.app_accounts = service
    sim.sessions.add_login(service.login)
    router = sim.redfish
    router.route("GET", COLLECTION, service.collection)
    router.route("POST", COLLECTION, service.create)
    router.route("GET", COLLECTION + "/{id}", service.get)
    router.route("DELETE", COLLECTION + "/{id}", service.delete)
    router.route("POST", COLLECTION + "/{id}" + RECREATE, service.recreate)
    sim.control.register("app_accounts", service.op_accounts)
    sim.control.register("app_account", service.op_account, ("id", "active", "advance"))
    sim.control.register("app_tokens", service.op_tokens, ("computed",))
    sim.faults.declare("app_account_no_token")
