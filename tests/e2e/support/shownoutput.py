"""Whether what a command printed is the output the README shows for it,
whole: a line changed, added or left out is a difference.

  shownoutput.py [--readme README] PRINTED SHOWN LABEL [PRINTED SHOWN LABEL ...]

PRINTED and SHOWN are files of lines, a pair for each command LABEL; the
first pair that does not agree is reported. They are compared as a reader sees
them: the blanks that end a line do not count, nor do empty lines at the
end of an output, and these placeholders in a shown line stand for
what changes from run to run (a placeholder's own text stands for itself
too, as in the help text's "dir=<path>"):

  <port> <pid>   a number
  <seconds>      a number, with a fraction or without
  <time>         a time stamp of the log (any text up to what follows)
  <path>         an absolute path

With --readme, a shown line of the table SLOWER may stand for the lines a
slower run prints in its place (placeholders as above); the README must give
those lines itself.
Exit status 0 when they agree, 1 with a diff when they do not.
"""
import difflib
import re
import sys

PLACEHOLDERS = {
    "<port>": "[0-9]+",
    "<pid>": "[0-9]+",
    "<seconds>": "[0-9]+(?:[.][0-9]+)?",
    "<time>": ".+?",
    "<path>": "/[^ ]*",
}
# A shown line, and what a run prints in its place when the service is not
# yet up after -start's wait, or not yet ended after -stop's; or when the
# daemon control script's start came before the service -start asked for.
SLOWER = {
    "PEVRA Service started successfully": [
        "PEVRA Service accepted the start request successfully Check the service status after some time"
    ],
    "PEVRA Service stopped successfully": [
        "Waiting for PEVRA Service to stop",
        "PEVRA Service stopped successfully",
    ],
    "pevraservice is already running (pid <pid>)": ["pevraservice started (pid <pid>)"],
}


def lines_of(path):
    lines = [l.rstrip() for l in open(path, encoding="utf-8", errors="replace").read().split("\n")]
    while lines and lines[-1] == "":
        lines.pop()
    return lines


def pattern(shown):
    parts = re.split("(" + "|".join(re.escape(p) for p in PLACEHOLDERS) + ")", shown)
    return re.compile(
        "".join("(?:%s|%s)" % (re.escape(p), PLACEHOLDERS[p]) if p in PLACEHOLDERS else re.escape(p) for p in parts)
        + r"\Z"
    )


def agree(got, want, slower):
    at = 0
    for line in want:
        if at < len(got) and pattern(line).match(got[at]):
            at += 1
        elif line in slower and len(got) - at >= len(slower[line]) and all(
            pattern(s).match(g) for s, g in zip(slower[line], got[at:])
        ):
            at += len(slower[line])
        else:
            return False
    return at == len(got)


def main(argv):
    args = argv[1:]
    slower = {}
    if args[:1] == ["--readme"]:
        # The README's text as read, its line breaks aside.
        readme = " ".join(open(args[1], encoding="utf-8").read().split())
        for lines in SLOWER.values():
            for line in lines:
                if line not in readme:
                    sys.stderr.write("the README does not give the slower answer [%s]\n" % line)
                    return 1
        slower = SLOWER
        args = args[2:]
    if not args or len(args) % 3:
        sys.stderr.write(__doc__)
        return 2
    for at in range(0, len(args), 3):
        printed, shown_file, label = args[at:at + 3]
        got, want = lines_of(printed), lines_of(shown_file)
        if agree(got, want, slower):
            continue
        # In the diff a printed line that a shown line's placeholders match
        # reads as the shown line, so that only the differences stand out.
        patterns = [(line, pattern(line)) for line in want if any(p in line for p in PLACEHOLDERS)]
        shown = [next((line for line, p in patterns if p.match(g)), g) for g in got]
        diff = "\n".join(difflib.unified_diff(want, shown, "README", "printed", lineterm="", n=2))
        sys.stderr.write("[%s] printed what the README does not show:\n%s\n" % (label, diff))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
