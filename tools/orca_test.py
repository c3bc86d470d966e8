#!/usr/bin/env python3
"""Drives the demo and the viewer from the keyboard (and a box and a title
with the mouse) while the real Orca screen reader runs, and checks what
Orca says for each gesture. Orca's speech is read from the file that
speech-dispatcher writes it to (tools/orca.sh sets that up).
  orca_test.py SPEECH_LOG BUILD"""
import os
import re
import subprocess
import sys
import time

import pyatspi

from atspi_tree import find, wait_for

log, build = sys.argv[1], sys.argv[2]
KEY_WAIT = 1.5  # Orca needs about this long after a key before all of its speech is out
TICKED = r"(?<!not )ticked"  # "ticked", and not the end of "not ticked"
results = []  # (program, gesture, heard, missing)


def size():
    try:
        return os.path.getsize(log)
    except FileNotFoundError:
        return 0


def heard_since(offset):
    try:
        with open(log, "rb") as f:
            f.seek(offset)
            text = f.read().decode("utf-8", "replace")
    except FileNotFoundError:
        return ""
    # speech-dispatcher hands Orca's utterances over in pieces, a line each.
    return " ".join(line.strip() for line in text.splitlines() if line.strip())


def listen(offset, expect, seconds):
    """What Orca says from offset on: until every pattern of expect is
    heard (or seconds pass), then until it has been quiet for a moment,
    and at least KEY_WAIT seconds after the start."""
    start = time.time()
    last, changed = size(), start
    while True:
        time.sleep(0.1)
        now = time.time()
        if size() != last:
            last, changed = size(), now
        text = heard_since(offset)
        done = all(re.search(p, text) for p in expect) or now - start > seconds
        if done and now - start >= KEY_WAIT and now - changed >= 0.6:
            return text


def check(program, gesture, act, expect, seconds=8):
    offset = size()
    act()
    text = listen(offset, expect, seconds)
    missing = [p for p in expect if not re.search(p, text)]
    results.append((program, gesture, text, missing))
    print("orca: %s: %s -> %r%s" % (program, gesture, text, " MISSING %s" % missing if missing else ""), flush=True)


def keys(*names):
    return lambda: subprocess.run(["xdotool", "key", "--delay", "100", *names], check=True)


def typed(text):
    return lambda: subprocess.run(["xdotool", "type", "--delay", "150", text], check=True)


def click_at(accessible):
    def act():
        x, y, w, h = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1"], check=True)
        subprocess.run(["xdotool", "mousemove", "1270", "1010"], check=True)  # off the window, no tooltip
    return act


def start(program, argv, frame_name, expect):
    app = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check(program, "start", lambda: None, expect, seconds=30)
    frame = wait_for(lambda a: a.getRole() == pyatspi.ROLE_FRAME and a.name == frame_name, 30)
    table = find(frame, lambda a: a.getRole() == pyatspi.ROLE_TABLE) if frame else None
    return app, table


def stop(app):
    app.kill()
    app.wait()
    time.sleep(1)


# Orca is up once it has said so.
end = time.time() + 60
while "Screen reader on" not in heard_since(0):
    if time.time() > end:
        print("orca: Orca never said it was on; it said %r" % heard_since(0), file=sys.stderr)
        sys.exit(1)
    time.sleep(0.2)

# The demo: 42 employees, the cursor on the first (EmpNo 2, Ashby).
demo, table = start("demo", [build + "/app/Ticksheet"], "Ticksheet Demo",
                    ["Employees", "table with 42 rows", "Ashby", "not ticked"])
check("demo", "Down", keys("Down"), ["Brenn", "not ticked"])
check("demo", "Space", keys("space"), [TICKED + ", 1 of 42 ticked"])
check("demo", "Space again", keys("space"), ["not ticked, 0 of 42 ticked"])
check("demo", "Up", keys("Up"), ["Ashby", "not ticked"])
check("demo", "Shift+Down", keys("shift+Down"), ["Brenn", TICKED, "row 1 " + TICKED + ", 2 of 42 ticked"])
check("demo", "Shift+Down", keys("shift+Down"), ["Callow", TICKED, "3 of 42 ticked"])
check("demo", "Shift+Up", keys("shift+Up"), ["Brenn", TICKED, "row 3 not ticked, 2 of 42 ticked"])
check("demo", "Ctrl+A", keys("ctrl+a"), ["Ashby", TICKED, "42 of 42 ticked"])
check("demo", "Escape", keys("Escape"), ["all unticked"])
check("demo", "Space", keys("space"), [TICKED + ", 1 of 42 ticked"])
check("demo", "Down, which clears", keys("Down"), ["Brenn", "not ticked", "all unticked"])
if table is not None:
    check("demo", "a press on Callow's box", click_at(table.queryTable().getRowHeader(2)),
          ["Callow", TICKED, "1 of 42 ticked"])
else:
    results.append(("demo", "a press on a box", "", ["the table in the accessibility tree"]))
check("demo", "Ctrl+Tab", keys("ctrl+Tab"), ["Get Salary Sum push button"])
check("demo", "Ctrl+Shift+Tab", keys("ctrl+shift+Tab"), ["Employees", "table with 42 rows", "Callow", TICKED])
check("demo", "Ctrl+Delete", keys("ctrl+Delete"), ["Confirm", "Delete record\\?"])
check("demo", "Escape in the box", keys("Escape"), ["Employees", "Callow"])
stop(demo)

# The viewer on the demo's data: the keyboard starts in the table.
viewer, table = start("viewer", [build + "/viewer/ticksheet-view", "app/employees.csv"],
                      "employees.csv - Ticksheet View",
                      ["employees.csv - Ticksheet View", "table with 42 rows", "Ashby", "not ticked"])
check("viewer", "Space", keys("space"), [TICKED + ", 1 of 42 ticked"])
check("viewer", "End", keys("End"), ["Salary", "40000", TICKED])
# The viewer keeps the ticks while the cursor moves.
check("viewer", "Down, which keeps the ticks", keys("Down"), ["Brenn", "not ticked"])
check("viewer", "Up", keys("Up"), ["Ashby", TICKED])
check("viewer", "Ctrl+Shift+S", keys("ctrl+shift+s"), ["sorted by Salary, ascending"])
check("viewer", "Ctrl+Shift+S", keys("ctrl+shift+s"), ["sorted by Salary, descending"])
check("viewer", "Ctrl+Shift+S", keys("ctrl+shift+s"), ["in the table's own order"])
check("viewer", "Orca+KP_Enter twice: the status bar", keys("Insert+KP_Enter", "Insert+KP_Enter"),
      ["1 of 42 ticked", "Salary: sum 40000"])
if table is not None:
    check("viewer", "a click on the LastName title", click_at(table.queryTable().getColumnHeader(1)),
          ["sorted by LastName, ascending"])
else:
    results.append(("viewer", "a title click", "", ["the table in the accessibility tree"]))
check("viewer", "Ctrl+F", keys("ctrl+f"), ["Filter"])
check("viewer", "typing Bre in the filter", typed("Bre"), ["1 row matches, 1 tick dropped"])
check("viewer", "Escape in the filter", keys("Escape"), ["all 42 rows shown"])
check("viewer", "Tab to the table", keys("Tab"), ["table with 42 rows", "not ticked"])
check("viewer", "Ctrl+A", keys("ctrl+a"), ["42 of 42 ticked"])
check("viewer", "Ctrl+Delete", keys("ctrl+Delete"), ["Delete 42 ticked rows from employees.csv\\?", "Cancel push button"])
check("viewer", "Escape in the box", keys("Escape"), ["table with 42 rows"])
stop(viewer)

failed = [r for r in results if r[3]]
for program, gesture, text, missing in failed:
    print("orca: FAILED %s: %s: missing %s in %r" % (program, gesture, missing, text), file=sys.stderr)
print("orca: %d passed, %d failed" % (len(results) - len(failed), len(failed)))
sys.exit(1 if failed else 0)
