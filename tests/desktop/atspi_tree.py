#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Reads a running program's window through the AT-SPI accessibility bus, as a
screen reader does.

  atspi_tree.py dump PID          writes one JSON object per accessible object
  atspi_tree.py press PID PATH    runs the press action of the object at PATH

PATH is the list of child indices from the application down, joined by dots,
as "dump" gives it. The program must be on the desktop within 60 seconds.
"""
import json
import sys
import time

import pyatspi

# The children of these are data (cells, items), not controls.
DATA_CONTAINERS = {"table", "tree table", "list", "list box", "tree"}


def application(pid, timeout=60.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            try:
                if app is not None and app.get_process_id() == pid and app.childCount > 0:
                    return app
            except Exception:
                continue
        time.sleep(0.2)
    raise SystemExit("no accessible application with process id %d" % pid)


def actions(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def walk(node, path, out, depth=0):
    role = node.getRoleName()
    states = node.getState()
    out.write(json.dumps({
        "path": ".".join(str(i) for i in path),
        "role": role,
        "name": node.name or "",
        "description": node.description or "",
        "focusable": states.contains(pyatspi.STATE_FOCUSABLE),
        "enabled": states.contains(pyatspi.STATE_ENABLED),
        "actions": actions(node),
        "depth": depth,
    }, ensure_ascii=False) + "\n")
    if role in DATA_CONTAINERS:
        return
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is not None:
            walk(child, path + [index], out, depth + 1)


def main():
    command, pid = sys.argv[1], int(sys.argv[2])
    app = application(pid)
    if command == "dump":
        walk(app, [], sys.stdout)
        return
    if command == "press":
        node = app
        for index in sys.argv[3].split("."):
            node = node.getChildAtIndex(int(index))
        names = actions(node)
        wanted = [i for i, name in enumerate(names) if name.lower() in ("press", "click")]
        if not wanted:
            raise SystemExit("no press action on %s: %s" % (sys.argv[3], names))
        node.queryAction().doAction(wanted[0])
        return
    raise SystemExit("unknown command " + command)


if __name__ == "__main__":
    main()
