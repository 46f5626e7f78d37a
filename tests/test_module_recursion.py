"""Re-entering the module ever deeper ends in RecursionError, never in a crash.

Each case runs in its own interpreter, so that a crash fails the case, not the whole suite.
"""

import json
import subprocess
import sys

import pytest

# Re-enters the module from inside a script until the module refuses, twice over (the second
# descent must reach as deep as the first: each call gives back what it took), then calls it
# once more at the top. Prints what happened as JSON.
CHILD = """
import json, sys, threading, tarvo_base

sys.setrecursionlimit({limit})
PATH = {path!r}


class ReEnteringFields:
    # A field class whose every field makes the script run again.
    def __init__(self):
        self.depth = 0

    def __getattr__(self, kind):
        self.depth += 1
        tarvo_base.setup_sale_order({{"fields": self, "attrs": {{}}}})


class ReEnteringArgument:
    # An argument whose key lookup calls the module again.
    def __init__(self):
        self.depth = 0

    def __getitem__(self, key):
        self.depth += 1
        tarvo_base.patch_meta_model(self)


def descend():
    if PATH == "script":
        reentry = ReEnteringFields()
        call = lambda: tarvo_base.setup_sale_order({{"fields": reentry, "attrs": {{}}}})
    else:
        reentry = ReEnteringArgument()
        call = lambda: tarvo_base.patch_meta_model(reentry)
    try:
        call()
    except RecursionError as error:
        return reentry.depth, str(error)
    return reentry.depth, None


def run(report):
    first, second = descend(), descend()
    fields = type("F", (), {{"__getattr__": lambda self, kind: lambda *a, **k: kind}})()
    tarvo_base.setup_sale_order({{"fields": fields, "attrs": {{}}}})
    report.update(first=first, second=second, after="called")


report = {{}}
if {in_thread}:
    threading.stack_size(1024 * 1024)
    worker = threading.Thread(target=run, args=(report,))
    worker.start()
    worker.join()
else:
    run(report)
print(json.dumps(report))
"""


@pytest.mark.parametrize("path", ["script", "argument"])
@pytest.mark.parametrize(
    ("limit", "in_thread"),
    [
        pytest.param(1000, False, id="default-limit"),
        pytest.param(20_000, False, id="raised-limit"),
        pytest.param(20_000, True, id="raised-limit-1MiB-thread"),
    ],
)
def test_deep_reentry_raises_recursion_error(path, limit, in_thread):
    child = CHILD.format(limit=limit, path=path, in_thread=in_thread)
    result = subprocess.run(
        [sys.executable, "-c", child], capture_output=True, text=True, timeout=120
    )
    assert result.returncode == 0, f"the interpreter died ({result.returncode}): {result.stderr}"
    report = json.loads(result.stdout)
    (first_depth, first_error), (second_depth, second_error) = report["first"], report["second"]
    assert first_error and "maximum recursion depth exceeded" in first_error
    assert second_error == first_error
    assert second_depth == first_depth > 10
    assert report["after"] == "called"
