"""What the host sees of an image the controller inserts into one of its
virtual-media slots (managers.py), so the agent's image mounter meets a
host that reacts: an image URL is looked up in a map a test sets, and the
medium it stands for appears under the root (the agent's PEVRA_ROOT) in one
of two ways:

  host_mount   the host mounts the medium by itself: the directory (a system
               path such as "/vmfs/volumes/sp1") is created under the root,
               filled with the fixture's files and entered into the mount
               stand-in's table ("$ROOT/sim/mount/table.json", sim/bin/mount)
  drives       new CD-ROM drives appear: each name is added to the drive-name
               line of "$ROOT/proc/sys/dev/cdrom/info", gets
               "$ROOT/sys/block/<name>/device/vendor" and "model" and a device
               file "$ROOT/dev/<name>", and the fixture's files become
               "$ROOT/sim/mount/content/<name>/", which the mount stand-in
               copies into the directory the drive is mounted at

A host mount of an image inserted into a Floppy slot (or of an IMAGE with
"usb": true) is a USB medium: its table entry reads "/dev/zrvusbfloppy ...
type vfat (ro,usb)", so the agent's search of the USB mounts meets it;
other host mounts read "/dev/zrvmedia ... type iso9660".

An eject (Image null), or the insert of another image into the same slot,
undoes what the slot's image did; a mount the agent made of a drive stays
in the table until it unmounts it. An image not in the map shows nothing.
The busy answer is the managers' fault "virtual_media_connections" (its
count says how many inserts in a row are refused).

Control operation:
  virtual_media_images  {"images": {URL: IMAGE, ...}} replaces the map
                        -> {"images": the map}
  IMAGE: {"fixture": real path of a directory holding the medium's files,
          "host_mount": system path (leave out for none),
          "drives": [{"name": "sr1", "vendor": "ZR", "model":
                     "Virtual DVD-ROM", "fixture": ...}, ...]
                     (vendor, model and fixture as shown unless given; when
                     neither host_mount nor drives is given, one drive named
                     "sr<N>" with the first N not in use),
          "usb": true or false (default: whether the slot takes "Floppy")}
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import simtool  # noqa: E402

AFTER = ("managers",)
INFO_FILE = "proc/sys/dev/cdrom/info"
INFO_HEADER = "CD-ROM information, Id: cdrom.c 3.20 2003/12/17\n\n"
DRIVE_LABEL = "drive name:"
VENDOR = "ZR"
MODEL = "Virtual DVD-ROM"
# The sources of the host's own mounts of an inserted medium.
MEDIA_SOURCE = "/dev/zrvmedia"
USB_SOURCE = "/dev/zrvusbfloppy"


def under(root, system_path):
    return os.path.join(root, system_path.lstrip("/"))


class MediaImages:
    def __init__(self, sim):
        self.sim = sim
        self.images = {}
        # id(slot) -> what its image did, to undo it
        self.effects = {}

    # ---- the map -----------------------------------------------------------------

    def op_images(self, args):
        images = args["images"]
        if not isinstance(images, dict):
            raise ValueError("images must map URLs to image descriptions")
        for url, image in images.items():
            if not isinstance(image, dict) or not isinstance(image.get("fixture"), str):
                raise ValueError("image %r needs a fixture directory" % url)
            if "host_mount" in image and not (isinstance(image["host_mount"], str)
                                              and image["host_mount"].startswith("/")):
                raise ValueError("host_mount of %r must be a system path" % url)
            if "usb" in image and not isinstance(image["usb"], bool):
                raise ValueError("usb of %r must be true or false" % url)
            drives = image.get("drives", [])
            if not isinstance(drives, list) or not all(isinstance(d, dict) and isinstance(d.get("name"), str)
                                                       for d in drives):
                raise ValueError("drives of %r must be a list of {name, ...}" % url)
        self.images = images
        return {"images": self.images}

    # ---- the host's side ---------------------------------------------------------

    def changed(self, slot, previous, image):
        effect = self.effects.pop(id(slot), None)
        if effect is not None:
            self.undo(effect)
        if isinstance(image, str) and image in self.images:
            image_description = self.images[image]
            usb = image_description.get("usb", "Floppy" in slot.media_types)
            self.effects[id(slot)] = self.show(image_description, usb)

    def show(self, image, usb=False):
        root = self.sim.root
        effect = {"mount": None, "drives": []}
        fixture = image["fixture"]
        if "host_mount" in image:
            target = under(root, image["host_mount"])
            os.makedirs(target, exist_ok=True)
            copied = copy_contents(fixture, target)
            table = read_table(root)
            if usb:
                entry = {"source": USB_SOURCE, "options": ["usb"], "type": "vfat"}
            else:
                entry = {"source": MEDIA_SOURCE, "options": [], "type": "iso9660"}
            entry.update({"target": target, "copied": copied})
            table.append(entry)
            write_table(root, table)
            effect["mount"] = target
        drives = image.get("drives")
        if drives is None and "host_mount" not in image:
            drives = [{"name": self.free_drive_name()}]
        for drive in drives or []:
            name = drive["name"]
            add_drive_name(root, name)
            device = under(root, "/sys/block/%s/device" % name)
            os.makedirs(device, exist_ok=True)
            write_text(os.path.join(device, "vendor"), drive.get("vendor", VENDOR) + "\n")
            write_text(os.path.join(device, "model"), drive.get("model", MODEL) + "\n")
            write_text(under(root, "/dev/" + name), "")
            content = under(root, "/sim/mount/content/" + name)
            shutil.rmtree(content, ignore_errors=True)
            os.makedirs(content)
            copy_contents(drive.get("fixture", fixture), content)
            effect["drives"].append(name)
        return effect

    def undo(self, effect):
        root = self.sim.root
        if effect["mount"] is not None:
            target = effect["mount"]
            table = read_table(root)
            for entry in [e for e in table
                          if e.get("target") == target and e.get("source") in (MEDIA_SOURCE, USB_SOURCE)]:
                for name in entry.get("copied", []):
                    remove(os.path.join(target, name))
                table.remove(entry)
            write_table(root, table)
            try:
                os.rmdir(target)
            except OSError:
                pass
        for name in effect["drives"]:
            remove_drive_name(root, name)
            shutil.rmtree(under(root, "/sys/block/" + name), ignore_errors=True)
            remove(under(root, "/dev/" + name))
            shutil.rmtree(under(root, "/sim/mount/content/" + name), ignore_errors=True)

    def free_drive_name(self):
        names = drive_names(self.sim.root)
        n = 0
        while "sr%d" % n in names:
            n += 1
        return "sr%d" % n


def copy_contents(source, target):
    copied = []
    for name in sorted(os.listdir(source)):
        path = os.path.join(source, name)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.copytree(path, os.path.join(target, name), symlinks=True, dirs_exist_ok=True)
        else:
            shutil.copy2(path, os.path.join(target, name), follow_symlinks=False)
        copied.append(name)
    return copied


def remove(path):
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path, ignore_errors=True)
    elif os.path.lexists(path):
        os.remove(path)


def write_text(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def table_path(root):
    return os.path.join(root, "sim", "mount", "table.json")


def read_table(root):
    return simtool.read_json(table_path(root), [])


def write_table(root, table):
    simtool.write_json(table_path(root), table)


def read_info(root):
    try:
        with open(os.path.join(root, INFO_FILE), encoding="utf-8") as f:
            return f.read().split("\n")
    except OSError:
        return None


def drive_names(root):
    for line in read_info(root) or []:
        if line.lower().startswith(DRIVE_LABEL):
            return line[len(DRIVE_LABEL):].split()
    return []


def write_drive_names(root, names):
    lines = read_info(root)
    label = DRIVE_LABEL + "\t\t" + "\t".join(names)
    if lines is None:
        text = INFO_HEADER + label + "\n"
    else:
        for i, line in enumerate(lines):
            if line.lower().startswith(DRIVE_LABEL):
                lines[i] = label
                break
        else:
            lines.insert(0, label)
        text = "\n".join(lines)
    write_text(os.path.join(root, INFO_FILE), text)


def add_drive_name(root, name):
    names = drive_names(root)
    if name not in names:
        write_drive_names(root, names + [name])


def remove_drive_name(root, name):
    write_drive_names(root, [n for n in drive_names(root) if n != name])


def register(sim):
    images = MediaImages(sim)
    sim.media_images = images
    sim.managers.media_hooks.append(images.changed)
    sim.control.register("virtual_media_images", images.op_images, ("images",))
