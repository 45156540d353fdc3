#!/usr/bin/python3 -B
"""The demo's sample baseline, made at run time: a service-pack medium
whose package directory holds the bundle description, the update manager
(the newer build's layout with its signature files, its program running the
stand-in sim/bin/trelm) and three component packages signed by a key made
for the run, plus the built-in files the agent checks them with, and the
update-manager stand-in's scenario.

  demobaseline.py --top REPO --work WORK --root ROOT [--fail stage|deploy|verify]
      makes, below WORK:
        gnupg/             the run's gpg home (one RSA key, no passphrase)
        home/              the private HOME (rpm's database, "~/.rpmdb")
        media/sp/          the medium's files, packages/ its package directory
        baseline.env       the settings the agent needs, as shell exports
      and, below ROOT, the built-in files (BUILT_IN, the manager's checksum
      list "trelm810.sha512" and the key file "<id>.pub") and the stand-in's
      "sim/trelm/scenario.json". Prints the component file names.

The tools (gpg, rpmbuild, rpmsign) run with GNUPGHOME and HOME set to the
run's own, so nothing of the user's keys or rpm database is touched; the
caller stops the gpg agent the key generation starts.
"""

import argparse
import hashlib
import json
import os
import shlex
import subprocess
import sys

BUILD_FILE = "trelm810_b12.txt"
CHECKSUM_LIST = "trelm810.sha512"
PROGRAM = "trelm_bin_x64"
# The manager's own files, at the top of its directory and in x64 alike.
MANAGER_FILES = ["gatherlogs.sh", "zroncfg", "libzroncfg64.so", "trelm_drop_table_x64", "trelm_migration_x64",
                 "trelm_service_x64"]
REST_TOOL_FILES = ["zolrest_kivo.so", "zolrest", "zolrest.conf", "redfish.conf"]
OTHER_FILES = ["lumi_cn.qm", "lumi_en.qm", "lumi_ja.qm", "masterdependency.xml", "platformdependency.xml",
               "x64/kivodriver/kivo.ko", "x64/kivodriver/firmware/kivo.bin"]
# The signature layout the staged manager's file check accepts (a hash
# list makes it refuse the copy).
SIGNATURE_FILES = ["assets/signature/trelm_linux64.compsig", "assets/signature/trelm_aggr_linux64.compsig"]
BUNDLE = ("bp001234.xml", '<?xml version="1.0" encoding="UTF-8"?>\n'
          '<bundle>\n  <version value="2026.12.0" revision="A"/>\n</bundle>\n')
TRUSTED_KEY_COUNT = 4
# Where the program finds its built-in files (a system path).
BUILT_IN = "/opt/pevra/builtin"

# The three components: package name, version, what the manager calls it,
# and its kind in the inventory.
COMPONENTS = [
    ("zrv-system-rom", "2.10", "System ROM", "Firmware"),
    ("zrv-nic-firmware", "1.42", "Network Adapter Firmware", "Firmware"),
    ("zrv-storage-driver", "3.8.1", "Storage Controller Driver", "Software"),
]


def write(path, content, mode=0o600):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(content if isinstance(content, bytes) else content.encode())
    os.chmod(path, mode)


def run(argv, env, **kwargs):
    answer = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kwargs)
    if answer.returncode != 0:
        sys.exit("demobaseline: %s failed (%d): %s" % (argv[0], answer.returncode,
                                                        answer.stdout.decode(errors="replace")))
    return answer.stdout.decode(errors="replace")


def tool_environment(work):
    env = dict(os.environ, GNUPGHOME=os.path.join(work, "gnupg"), HOME=os.path.join(work, "home"))
    os.makedirs(env["GNUPGHOME"], mode=0o700, exist_ok=True)
    os.chmod(env["GNUPGHOME"], 0o700)
    os.makedirs(env["HOME"], exist_ok=True)
    return env


def make_key(work, env):
    """One signing key; answers its long id and creation time (hex)."""
    batch = os.path.join(work, "key.batch")
    write(batch, "%no-protection\nKey-Type: RSA\nKey-Length: 2048\nName-Real: Demo Package Key\n"
                 "Expire-Date: 0\n%commit\n")
    run(["gpg", "--batch", "--gen-key", batch], env)
    for line in run(["gpg", "--batch", "--with-colons", "--list-keys"], env).splitlines():
        fields = line.split(":")
        if fields[0] == "pub" and len(fields) > 5:
            return fields[4], "%08x" % int(fields[5])
    sys.exit("demobaseline: gpg listed no key")


def build_package(work, env, name, version, long_id):
    top = os.path.join(work, "rpmbuild")
    recipe = os.path.join(work, name + ".recipe")
    write(recipe, "Name: %s\nVersion: %s\nRelease: 1\nSummary: %s\nLicense: none\nBuildArch: noarch\n"
                  "%%description\nA sample component of the demo baseline.\n%%files\n" % (name, version, name))
    run(["rpmbuild", "-bb", "--quiet", "--define", "_topdir " + top, recipe], env)
    package = os.path.join(top, "RPMS", "noarch", "%s-%s-1.noarch.rpm" % (name, version))
    # Debian's default names a gpg2 that is not there.
    run(["rpmsign", "--define", "__gpg /usr/bin/gpg", "--define", "_gpg_name " + long_id, "--addsign", package], env)
    with open(package, "rb") as f:
        return f.read()


def lay_out_manager(packages, top):
    """The manager's tree in the package directory, every file readable and
    writable by its owner only as a mount shows them; answers the checked
    files' contents by their path below the staging directory."""
    files = {}
    for name in MANAGER_FILES:
        files[name] = name + "\n"
        files["x64/" + name] = name + "\n"
    files[PROGRAM] = PROGRAM + "\n"
    files["x64/" + PROGRAM] = ("#!/bin/sh\n# The update manager of the demo's baseline: the stand-in in sim/bin.\n"
                               "PEVRA_TRELM_PROGRAM=%s exec /usr/bin/python3 -B %s \"$@\"\n"
                               % (PROGRAM, shlex.quote(os.path.join(top, "sim", "bin", "trelm"))))
    files[BUILD_FILE] = BUILD_FILE + "\n"
    for name in REST_TOOL_FILES:
        files["x64/rest/" + name] = name + "\n"
    checked = dict(files)
    for name in OTHER_FILES + SIGNATURE_FILES:
        files[name] = os.path.basename(name) + "\n"
    files["assets/TRELMRegistryEN.json"] = '{"Messages": {}}\n'
    for path, content in files.items():
        write(os.path.join(packages, path), content)
    return checked


def checksum_list(checked):
    return "".join("%s  %s\n" % (hashlib.sha512(content.encode()).hexdigest(), path)
                   for path, content in sorted(checked.items()))


def progress_document(code, args=None):
    node = {"name": "localhost", "status_code": code}
    if args is not None:
        node["status_args"] = args
    return {"executiondetails": {"startuperror": "false", "noderesults": {"node": node}}}


def scenario(components, fail):
    """The manager's runs: the stage finds the three components applicable
    (or its inventory breaks); the deploy reports its progress a component
    at a time (paced, and each document read by the agent's progress
    watcher before the next is written, however loaded the host) and needs
    a reboot (or fails every component); the verification after
    the reboot finds nothing left to apply (or all three still to apply)."""
    names = [c["filename"] for c in components]
    progress = [progress_document("PEVRA.6.9.0.DeploymentStarted")]
    for at in range(len(names)):
        progress.append(progress_document("PEVRA.6.9.0.DeploymentCompleted", ",".join(names[:at + 1])))
    deploy = {"progress": progress, "stepSeconds": 30, "waitForReads": True}
    if fail == "deploy":
        deploy.update({"class": 7, "failed": names})
    else:
        deploy.update({"class": 3, "succeeded": names})
    stage = {"exit": 0, "inventory": {"applicable": components}}
    if fail == "stage":
        stage = {"exit": 2, "progress": [{"executiondetails": {
            "startuperror": True, "errorreport": {"errorcode": "TRELM.1.0.InventoryBroken"}}}]}
    verify = {"report": {"document": {"combinedreport": {"updatetobeappliedreport": {"system": {}}}}}}
    if fail == "verify":
        verify = {"inventory": {"applicable": components}, "report": {}}
    return {"stage": stage, "deploy": deploy, "verify": verify}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--top", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--fail", choices=("stage", "deploy", "verify"))
    options = parser.parse_args()
    work = os.path.abspath(options.work)
    env = tool_environment(work)

    long_id, created = make_key(work, env)
    signer = long_id[-8:].lower()
    builtin = os.path.join(options.root, BUILT_IN.lstrip("/"))
    write(os.path.join(builtin, signer + ".pub"), run(["gpg", "--batch", "--armor", "--export", long_id], env))

    packages = os.path.join(work, "media", "sp", "packages")
    write(os.path.join(packages, BUNDLE[0]), BUNDLE[1])
    write(os.path.join(builtin, CHECKSUM_LIST), checksum_list(lay_out_manager(packages, options.top)))

    components = []
    for name, version, display, kind in COMPONENTS:
        filename = "%s-%s-1.noarch.rpm" % (name, version)
        write(os.path.join(packages, filename), build_package(work, env, name, version, long_id))
        write(os.path.join(packages, filename[:-len(".rpm")] + ".compsig"), filename + " signature\n")
        components.append({"filename": filename, "name": display, "version": version, "type": kind,
                           "installedversion": "1.0", "reboot_required": "yes"})

    write(os.path.join(options.root, "sim", "trelm", "scenario.json"),
          json.dumps(scenario(components, options.fail), indent=1) + "\n", 0o644)

    def repeated(text):
        return ",".join([text] * TRUSTED_KEY_COUNT)
    exports = {"GNUPGHOME": env["GNUPGHOME"], "HOME": env["HOME"],
               "PEVRA_TRUSTED_SIGNER_IDS": repeated(signer),
               "PEVRA_TRUSTED_KEY_PACKAGES": repeated("gpg-pubkey-%s-%s" % (signer, created)),
               "PEVRA_TRUSTED_KEY_FILES": repeated(signer + ".pub"),
               "PEVRA_BUILT_IN_FILES": BUILT_IN}
    write(os.path.join(work, "baseline.env"),
          "".join("export %s=%s\n" % (k, shlex.quote(v)) for k, v in exports.items()), 0o644)
    for component in components:
        print(component["filename"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
