#!/usr/bin/env python3
"""Checks that the server's logic names the parameters it reads and writes.

Usage: check-addresses.py [ROOT]   (default: the repository this script lives in)

In server/engine, server/procedures, server/modules and server/runtime a parameter
address is written by its name from base/params.h, never as a number: the first
argument of the value services (val, store, storeAndSend, send, sendForced, sendInt,
sendAt, setForced, correct, hasValue, valueCount), the address of the register
publishers (publish, publish64), the case labels of a switch over
an address, and a comparison of an address with a constant. The image tables keep
their numbers (they are compared with their lists line by line). Prints one line per
numeric address and exits with 1 when there is any.
"""
import re
import sys

sys.dont_write_bytecode = True  # no cache beside the sources
import sourcecheck  # noqa: E402

FOLDERS = ["server/engine", "server/procedures", "server/modules", "server/runtime"]
SOURCE = re.compile(r"\.(h|cpp)$")
NUMBER = r"(?:0x[0-9A-Fa-f]+|\d+)"
# A value service called with a number for its address.
SERVICE = re.compile(
    r"(?<![\w.])(val|store|storeAndSend|send|sendForced|sendInt|sendAt|setForced|correct"
    r"|hasValue|valueCount)\(\s*" + NUMBER + r"\s*[,)+-]")
# The register publishers take the procedure first, then the address (or two).
PUBLISH = re.compile(r"(?<![\w.])publish(64)?\(\s*\w+\s*,\s*" + NUMBER + r"\s*,")
# An address compared with a number.
COMPARE = re.compile(r"(?:->Addr|\baddress|\baddr)\s*(?:==|!=)\s*" + NUMBER + r"\b")
# A switch over an address, and a numeric case label.
SWITCH = re.compile(r"switch\s*\(\s*(?:\w+->Addr|address|addr)\s*\)\s*\{")
CASE = re.compile(r"\bcase\s+" + NUMBER + r"\s*:")


def strip_comments(text):
    """Blanks comments and string literals, keeping the line breaks."""
    def blank(m):
        return re.sub(r"[^\n]", " ", m.group(0))
    return re.sub(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"', blank, text, flags=re.S)


def body_end(text, start):
    depth = 0
    for i in range(start, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return i
    return len(text)


def check_text(rel, text):
    faults = []
    code = strip_comments(text)

    def fault(pos, what):
        line = code.count("\n", 0, pos) + 1
        faults.append(f"{rel}:{line}: {what}")

    for m in SERVICE.finditer(code):
        fault(m.start(), f"numeric address in {m.group(1)}()")
    for m in PUBLISH.finditer(code):
        fault(m.start(), f"numeric address in publish{m.group(1) or ''}()")
    for m in COMPARE.finditer(code):
        fault(m.start(), "address compared with a number")
    for m in SWITCH.finditer(code):
        end = body_end(code, m.end() - 1)
        for c in CASE.finditer(code, m.end(), end):
            fault(c.start(), "numeric case label in a switch over an address")
    return faults


def check(root):
    faults = []
    for top in FOLDERS:
        for rel, text in sourcecheck.sources(root, top, SOURCE):
            faults += check_text(rel, text)
    return faults


if __name__ == "__main__":
    sys.exit(sourcecheck.main(
        check, "{count} numeric parameter address(es); use the names of base/params.h",
        "addresses: the server's logic names every parameter it reaches"))
