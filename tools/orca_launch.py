#!/usr/bin/python3
"""Starts Debian's Orca screen reader under a process name of its own.

Orca refuses to start while another Orca of the same user runs, and finds
one by the process name "orca"; started as "orca" itself, it would also be
found by any other user's "orca --replace" and killed. This runs the
installed launcher, /usr/bin/orca, unchanged, with the name given in
ORCA_PROCESS_NAME (at most 15 characters) and the check for other Orcas
made for that name. Arguments are Orca's own."""
import ctypes
import os
import subprocess
import sys

name = os.environ.get("ORCA_PROCESS_NAME", "orca-test")[:15]
launcher = "/usr/bin/orca"
scope = {"__name__": "orca_launch", "__file__": launcher}
with open(launcher, encoding="utf-8") as f:
    exec(compile(f.read(), launcher, "exec"), scope)


def set_process_name(_):
    sys.argv[0] = name
    ctypes.CDLL("libc.so.6").prctl(15, ctypes.c_char_p(name.encode()), 0, 0, 0)  # PR_SET_NAME


def other_orcas():
    found = subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", name], capture_output=True, text=True).stdout
    return [int(pid) for pid in found.split() if int(pid) != os.getpid()]


scope["setProcessName"] = set_process_name
scope["otherOrcas"] = other_orcas
sys.exit(scope["main"]())
