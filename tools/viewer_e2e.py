#!/usr/bin/env python3
"""Uses the viewer in a real window as a person would, reading what it shows
through the accessibility tree: opens a generated CSV file, ticks rows by
mouse and keyboard and reads the status bar, filters the rows from the
keyboard and sorts them by a title; opens an SQLite file, ticks two
rows, asks to delete them with Ctrl+Delete, keeps them with Enter (Cancel
is the question's default), deletes them with its Delete button, and
checks the file afterwards.
  viewer_e2e.py VIEWER WORKDIR"""
import sqlite3
import subprocess
import sys
import time

import pyatspi

from atspi_tree import find, wait_for

viewer, work = sys.argv[1], sys.argv[2]
app = None


def fail(message):
    print("viewer e2e: " + message, file=sys.stderr)
    if app is not None:
        app.kill()
    sys.exit(1)


def frame_named(title, seconds=30):
    roles = (pyatspi.ROLE_FRAME, pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT)
    found = wait_for(lambda a: a.getRole() in roles and a.name == title, seconds)
    if found is None:
        fail("no window '%s' appeared" % title)
    return found


def status(frame):
    label = find(frame, lambda a: a.getRole() == pyatspi.ROLE_LABEL and " ticked" in (a.name or ""))
    return label.name if label else None


def expect_status(frame, expected, seconds=10):
    end = time.time() + seconds
    while time.time() < end:
        if status(frame) == expected:
            print("viewer e2e: " + expected)
            return
        time.sleep(0.2)
    fail("the status bar reads %r, not %r" % (status(frame), expected))


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True)
    time.sleep(0.3)


def click_box(table, row):
    header = table.queryTable().getRowHeader(row)
    x, y, w, h = header.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    xdotool("mousemove", str(x + w // 2), str(y + h // 2), "click", "1")


def run(path):
    return subprocess.Popen([viewer, path])


# A CSV file: Amount is a decimal of one digit after the point, so its
# column's figures show, exactly and at that scale.
csv = work + "/orders.csv"
with open(csv, "w", encoding="utf-8") as f:
    f.write("Order,Customer,Amount\n")
    for i in range(1, 201):
        f.write('%d,"Customer %d, Ltd",%d.5\n' % (i, i % 7, i))
app = run(csv)
frame = frame_named("orders.csv - Ticksheet View")
table = find(frame, lambda a: a.getRole() == pyatspi.ROLE_TABLE)
expect_status(frame, "0 of 200 ticked")
click_box(table, 1)
click_box(table, 3)
expect_status(frame, "2 of 200 ticked    Order: sum 6, mean 3, min 2, max 4")
# The keyboard: to the Amount column, then Space unticks the current row.
xdotool("key", "Tab", "Tab")
expect_status(frame, "2 of 200 ticked    Amount: sum 7.0, mean 3.5, min 2.5, max 4.5")
xdotool("key", "space")
expect_status(frame, "1 of 200 ticked    Amount: sum 2.5, mean 2.5, min 2.5, max 2.5")
xdotool("key", "shift+Down", "shift+Down")
# The range starts at the current row, which it ticks again.
expect_status(frame, "4 of 200 ticked    Amount: sum 19.0, mean 4.75, min 2.5, max 6.5")
# The filter from the keyboard: the ticked rows it hides are unticked.
xdotool("key", "ctrl+f")
xdotool("type", "customer 3,")
expect_status(frame, "0 of 29 ticked (171 rows hidden by the filter)")
xdotool("key", "Escape")
expect_status(frame, "0 of 200 ticked")
# A click on a title sorts, and a screen reader hears which way.
amount = table.queryTable().getColumnHeader(2)
x, y, w, h = amount.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
for expected in ("sorted ascending", "sorted descending"):
    xdotool("mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
    time.sleep(0.5)  # past the double-click time
    header = table.queryTable().getColumnHeader(2)
    if header.description != expected:
        fail("the Amount title reads %r, not %r" % (header.description, expected))
    print("viewer e2e: Amount " + expected)
app.terminate()
app.wait()

# An SQLite file: two rows ticked and deleted from it.
db = work + "/shop.sqlite"
with sqlite3.connect(db) as c:
    c.execute("CREATE TABLE stock (id INTEGER PRIMARY KEY, item TEXT, count INTEGER)")
    c.executemany("INSERT INTO stock VALUES (?, ?, ?)", [(i, "Item %d" % i, i * 3) for i in range(1, 11)])
app = run(db)
frame = frame_named("stock - shop.sqlite - Ticksheet View")
table = find(frame, lambda a: a.getRole() == pyatspi.ROLE_TABLE)
click_box(table, 0)
click_box(table, 4)
expect_status(frame, "2 of 10 ticked    id: sum 6, mean 3, min 1, max 5")
xdotool("key", "ctrl+Delete")
ask = frame_named("Ticksheet View")
if find(ask, lambda a: a.getRole() == pyatspi.ROLE_LABEL and a.name == "Delete 2 ticked rows from stock?") is None:
    fail("the question does not name the count and the table")
xdotool("key", "Return")  # Cancel is the default button: the rows stay
expect_status(frame, "2 of 10 ticked    id: sum 6, mean 3, min 1, max 5")
xdotool("key", "ctrl+Delete")
frame_named("Ticksheet View")
xdotool("key", "alt+d")
expect_status(frame, "0 of 8 ticked")
app.terminate()
app.wait()
with sqlite3.connect(db) as c:
    left = [row[0] for row in c.execute("SELECT id FROM stock ORDER BY id")]
if left != [2, 3, 4, 6, 7, 8, 9, 10]:
    fail("the file holds rows %s" % left)
print("viewer e2e: the file lost rows 1 and 5; passed")
