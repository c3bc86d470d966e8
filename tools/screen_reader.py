#!/usr/bin/env python3
"""Walks the running demo's accessibility tree as a screen reader does.

Finds the "Ticksheet Demo" frame and its table, checks its name, rows and
column headers, ticks EmpNo 11 through its box's toggle action and hears the state
change and the header box's count, then reaches the button with Ctrl+Tab,
presses it with Space and reads the sum from the message box."""
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

import atspi_tree
from atspi_tree import find


def fail(message):
    print("screen reader: " + message, file=sys.stderr)
    sys.exit(1)


def wait_for(what, predicate, seconds=30):
    found = atspi_tree.wait_for(predicate, seconds)
    if found is None:
        fail("no " + what + " appeared")
    return found


def pump(seconds):
    context = GLib.MainContext.default()
    end = time.time() + seconds
    while time.time() < end:
        context.iteration(False)
        time.sleep(0.02)


frame = wait_for("Ticksheet Demo frame",
                 lambda a: a.getRole() == pyatspi.ROLE_FRAME and a.name == "Ticksheet Demo")
table = find(frame, lambda a: a.getRole() == pyatspi.ROLE_TABLE)
if table is None:
    fail("the frame holds no table")
t = table.queryTable()
headers = [t.getColumnDescription(c) for c in range(t.nColumns)]
print("screen reader: table %r, %d rows, columns %s" % (table.name, t.nRows, headers))
if t.nRows != 42 or headers != ["EmpNo", "LastName", "FirstName", "PhoneExt", "HireDate", "Salary"]:
    fail("the table is not the 42 employees")
if table.name != "Employees":
    fail("the table is announced as %r, not as what it shows" % table.name)

columns = t.nColumns + 1
row = next(r for r in range(t.nRows) if t.getAccessibleAt(r, 0).name == "11")
box = table.getChildAtIndex((row + 1) * columns)
select_all = table.getChildAtIndex(0)
if box.getRole() != pyatspi.ROLE_CHECK_BOX or select_all.name != "Select all":
    fail("no check boxes: %s, %r" % (box.getRoleName(), select_all.name))

heard = []
pyatspi.Registry.registerEventListener(lambda e: heard.append(e.type), "object:state-changed:checked")
action = box.queryAction()
names = [action.getName(i) for i in range(action.nActions)]
action.doAction(names.index(next(n for n in names if n.lower() == "toggle")))
pump(2)
if not box.getState().contains(pyatspi.STATE_CHECKED):
    fail("the box of EmpNo 11 is not checked after its toggle")
if not heard:
    fail("no state change was heard")
print("screen reader: heard %s; the header box says %r" % (heard[0], select_all.description))
if select_all.description != "1 of 42 ticked":
    fail("the header box's count is wrong")

# The keyboard: Ctrl+Tab to the button, Space to press it.
for keys in (["ctrl+Tab"], ["space"]):
    subprocess.run(["xdotool", "key"] + keys, check=True)
    time.sleep(0.5)
label = wait_for("message box", lambda a: a.getRole() == pyatspi.ROLE_LABEL and a.name.startswith("Salary = "), 10)
print("screen reader: the message box says %r" % label.name)
if label.name != "Salary = 33292.9375":
    fail("the sum is wrong")
subprocess.run(["xdotool", "key", "Return"], check=True)
print("screen reader: passed")
