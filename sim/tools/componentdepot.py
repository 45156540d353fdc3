#!/usr/bin/python3 -B
"""A queued component as the controller's file repository holds it:

  componentdepot.py ARCHIVE DEPOT

writes the zip ARCHIVE holding one entry, DEPOT, itself a zip that the
esxcli stand-in takes as a depot (it holds "metadata.zip" and "index.xml").
"""
import io
import sys
import zipfile


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    depot = io.BytesIO()
    with zipfile.ZipFile(depot, "w") as z:
        z.writestr("metadata.zip", "metadata")
        z.writestr("index.xml", "<vendorList/>")
    with zipfile.ZipFile(argv[1], "w") as z:
        z.writestr(argv[2], depot.getvalue())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
