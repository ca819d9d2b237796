#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Reads a running program's accessibility tree from outside, through AT-SPI, for the desktop
# tests: as a screen reader sees it.
#   atspi.py tree APP       one line per object: depth, role, name, states, x y w h on screen
#   atspi.py text APP NAME  the text of the first object named NAME
# Exits 1 when no application of that name is on the accessibility bus.
import sys

import pyatspi


def find_app(name):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == name:
            return app
    return None


def walk(acc, depth=0):
    if acc is None:
        return
    yield depth, acc
    for i in range(acc.childCount):
        yield from walk(acc.getChildAtIndex(i), depth + 1)


def line(depth, acc):
    states = sorted(pyatspi.stateToString(s) for s in acc.getState().getStates())
    try:
        box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        place = f"{box.x} {box.y} {box.width} {box.height}"
    except NotImplementedError:
        place = "- - - -"
    return f"{depth}|{acc.getRoleName()}|{acc.name}|{','.join(states)}|{place}"


def main():
    app = find_app(sys.argv[2])
    if app is None:
        return 1
    if sys.argv[1] == "tree":
        for depth, acc in walk(app):
            print(line(depth, acc))
    elif sys.argv[1] == "text":
        for _, acc in walk(app):
            if acc.name == sys.argv[3]:
                text = acc.queryText()
                print(text.getText(0, text.characterCount))
                break
    return 0


sys.exit(main())
