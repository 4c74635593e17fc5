#!/usr/bin/env python3
"""Checks that every include of our own code follows the module arrows.

Usage: check-layering.py [ROOT]   (default: the repository this script lives in)

Every include of our own headers names its module from the repository root
("base/trace.h", "server/engine/procedure.h"). A file may include headers of its
own module and of the modules its module builds on; outside devlink only the
headers at devlink's top (its public interface) may be included, and outside
display nothing of display/detail/. Prints one line per forbidden include and
exits with 1 when there is any.
"""
import re
import sys

sys.dont_write_bytecode = True  # no cache beside the sources
import sourcecheck  # noqa: E402

# Module -> what it may include. "devlink:public" is a header at devlink's top;
# "display/detail" is the display library's private folder.
ALLOWED = {
    "base": {"base"},
    "fit": {"base", "fit"},
    "productspec": {"base", "productspec"},
    # The simulator reads the loaded product specification.
    "devlink": {"base", "productspec", "devlink"},
    "server": {"base", "fit", "productspec", "devlink:public", "server"},
    "util": {"base", "util"},
    "display": {"base", "fit", "util", "display", "display/detail"},
    "flash": {"base", "util", "devlink:public", "flash"},
    "timetag": {"base", "fit", "devlink:public", "util", "timetag"},
    "client": {"base", "util", "display", "flash", "client"},
}
# Folders of a module that follow arrows of their own inside it: a file there is
# checked by its folder's rule, and an include of the folder is told apart from
# one of the rest of the module; the deepest folder listed decides. The client's
# folders stack controls <- panels <- macros, and the instruments and the channels
# sit on panels, and so do the maintenance tools, which also own a flasher of the
# flashing library; the core, which names the whole module, sits on top of every
# client folder, and so does the panel builder, the one folder of the panels that
# works on the core's main window.
FOLDERS = {
    "client/controls": {"base", "util", "client/controls"},
    "client/panels": {"base", "util", "display", "client/controls", "client/panels"},
    "client/macros": {"base", "util", "client/controls", "client/panels", "client/macros"},
    "client/instruments": {"base", "util", "display", "client/controls", "client/panels",
                           "client/instruments"},
    "client/channels": {"base", "util", "display", "client/controls", "client/panels",
                        "client/channels"},
    "client/maintenance": {"base", "util", "flash", "client/controls", "client/panels",
                           "client/maintenance"},
    "client/core": {"base", "util", "display", "flash", "client"},
    "client/panels/builder": {"base", "util", "display", "flash", "client"},
}
# Benchmarks and fuzz targets measure and probe modules from the inside.
UNCHECKED = {"bench", "fuzz"}
SOURCE = re.compile(r"\.(h|hpp|c|cc|cpp)$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path):
    """The deepest listed folder that holds the file at path, or None."""
    parts = path.split("/")
    for depth in range(len(parts) - 1, 1, -1):
        folder = "/".join(parts[:depth])
        if folder in FOLDERS:
            return folder
    return None


def target_of(path):
    """The module name an include path reaches, with devlink and display split in two."""
    parts = path.split("/")
    if parts[0] == "devlink":
        return "devlink:public" if len(parts) == 2 else "devlink"
    if parts[0] == "display" and len(parts) > 2 and parts[1] == "detail":
        return "display/detail"
    return folder_of(path) or parts[0]


def module_of(top, rel):
    """The rule a file follows: its folder's when it has one, else its module's."""
    return folder_of(rel) or top


def allowed(module, target):
    rules = FOLDERS[module] if module in FOLDERS else ALLOWED[module]
    if target in rules:
        return True
    # The rest of a module, and a folder allowed the whole module, reach all of
    # its folders.
    if target in FOLDERS and target.split("/")[0] in ({module} | rules):
        return True
    # A module that may reach into devlink's inside may reach its top as well.
    return target == "devlink:public" and "devlink" in rules


def check(root):
    faults = []
    for top in sorted(ALLOWED):
        for rel, text in sourcecheck.sources(root, top, SOURCE):
            module = module_of(top, rel.replace("\\", "/"))
            for m in INCLUDE.finditer(text):
                inc = m.group(1)
                line = text.count("\n", 0, m.start()) + 1
                if inc.endswith(".moc") or inc.startswith(("moc_", "ui_")):
                    continue  # generated beside the source by Qt's tools
                if "/" not in inc:
                    faults.append(f"{rel}:{line}: \"{inc}\" does not name its module")
                    continue
                first = inc.split("/")[0]
                if first not in ALLOWED and first not in UNCHECKED:
                    continue  # not ours (a generated or third-party header)
                target = target_of(inc)
                if not allowed(module, target):
                    faults.append(f"{rel}:{line}: {module} must not include \"{inc}\"")
    return faults


if __name__ == "__main__":
    sys.exit(sourcecheck.main(check, "{count} include(s) cross a forbidden arrow",
                              "layering: every include follows the module arrows"))
