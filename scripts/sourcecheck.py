"""What the tree checks share: the sources of a folder in a stable order, and the
report of the faults found with the exit status.

A check script calls main(check, failed, passed): check(root) returns the fault
lines, failed is the closing line with {count} in it, passed the line of a clean tree.
"""
import os
import sys


def sources(root, top, pattern):
    """(path from root, text) of each file below root/top whose name matches pattern."""
    for folder, dirs, files in os.walk(os.path.join(root, top)):
        dirs.sort()
        for name in sorted(files):
            if not pattern.search(name):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                yield os.path.relpath(path, root), f.read()


def main(check, failed, passed):
    """Checks the tree given on the command line (default: this repository)."""
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(
        os.path.dirname(os.path.abspath(__file__)))
    faults = check(root)
    for f in faults:
        print(f)
    if faults:
        print(failed.format(count=len(faults)))
        return 1
    print(passed)
    return 0
