"""Finding things in the accessibility tree, for the scripts that read the
programs as a screen reader does. A table's cells are not walked."""
import time

import pyatspi


def find(root, predicate, depth=0):
    """The first accessible under root (root too) that predicate accepts, or None."""
    if root is None or depth > 12:
        return None
    if predicate(root):
        return root
    for i in range(root.childCount if root.getRole() != pyatspi.ROLE_TABLE else 0):
        found = find(root.getChildAtIndex(i), predicate, depth + 1)
        if found is not None:
            return found
    return None


def wait_for(predicate, seconds=30):
    """The first accessible of any program that predicate accepts, once one
    appears within seconds; None when none does."""
    end = time.time() + seconds
    while time.time() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            found = find(desktop.getChildAtIndex(i), predicate)
            if found is not None:
                return found
        time.sleep(0.3)
    return None
