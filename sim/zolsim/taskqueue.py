"""The controller's update task queue: the items of
"/redfish/v1/updateService/updatetaskqueue/", each a data-service resource
at its own "@odata.id" (so an item is read, PATCHed and failed like any
resource), listed under the queue's "Members" with "Members@odata.count";
"?$expand=." reads them all in full.

An item carries the controller's members: "State" ("Pending",
"InProgress", "Complete", "Expired", "Exception"), "Command",
"Filename", "UpdatableBy" (a list: "Bmc", "Uefi", "RuntimeAgent"),
"Result" with "MessageId", "Created", and whatever else a test gives
("Component", "StartAfter", "Expire", "ResultLog", ...).

Control operations:
  taskqueue_add    {"item": {...}}: a new last item; the members given over
                   the defaults State "Pending", Command "ApplyUpdate",
                   UpdatableBy ["RuntimeAgent"], Result {"MessageId": ""}
                   -> {"uri"}
  taskqueue_set    {"uri", "members"}: the members merged into the item
                   (null removes one) -> {"item"}
  taskqueue_clear  {}: no items
  taskqueue_read   {} -> {"items": [documents in queue order]}
"""
import time

from . import dataservice

AFTER = ("dataservice",)
DEFAULTS = {"State": "Pending", "Command": "ApplyUpdate", "UpdatableBy": ["RuntimeAgent"],
            "Result": {"MessageId": ""}}


class TaskQueue:
    def __init__(self, sim):
        self.service = sim.dataservice
        self.next_number = 1

    def queue(self):
        resource = self.service.resources.get(dataservice.key_of(dataservice.TASK_QUEUE))
        if resource is None or resource.body is None:
            resource = self.service.put(dataservice.TASK_QUEUE, {"@odata.id": dataservice.TASK_QUEUE})
        return resource

    def links(self):
        return [m.get("@odata.id") for m in self.queue().body.get("Members", []) if isinstance(m, dict)]

    def write_links(self, links):
        body = dict(self.queue().body)
        body["Members"] = [{"@odata.id": link} for link in links]
        body["Members@odata.count"] = len(links)
        self.service.put(dataservice.TASK_QUEUE, body)

    def op_add(self, args):
        given = args.get("item", {})
        if not isinstance(given, dict):
            raise ValueError("item must be a JSON object")
        uri = "%s%d/" % (dataservice.TASK_QUEUE, self.next_number)
        self.next_number += 1
        item = dict(DEFAULTS)
        item["Created"] = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())
        item.update(given)
        item["@odata.id"] = uri
        self.service.put(uri, item)
        self.write_links(self.links() + [uri])
        return {"uri": uri}

    def op_set(self, args):
        uri = args["uri"]
        members = args["members"]
        if not isinstance(members, dict):
            raise ValueError("members must be a JSON object")
        resource = self.service.resources.get(dataservice.key_of(uri))
        if resource is None or resource.body is None:
            raise ValueError("no item %s" % uri)
        return {"item": self.service.put(resource.path, dataservice.merged(resource.body, members)).body}

    def op_clear(self, args):
        for link in self.links():
            self.service.drop(link)
        self.write_links([])

    def op_read(self, args):
        items = []
        for link in self.links():
            resource = self.service.resources.get(dataservice.key_of(link))
            items.append(resource.body if resource is not None else None)
        return {"items": items}


def register(sim):
    queue = TaskQueue(sim)
    sim.taskqueue = queue
    sim.control.register("taskqueue_add", queue.op_add, ("item",))
    sim.control.register("taskqueue_set", queue.op_set, ("uri", "members"))
    sim.control.register("taskqueue_clear", queue.op_clear, ())
    sim.control.register("taskqueue_read", queue.op_read, ())
