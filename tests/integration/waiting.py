"""Polling for a condition that something else makes true, with a time limit."""

import time


def wait_until(condition, timeout=10, interval=0.05):
    """True once `condition()` holds; False if it still does not after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(interval)
    return condition()
