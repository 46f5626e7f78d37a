"""tarvo_base_hook, through which the add-ons install the hook: once per process and metaclass."""

import json
import subprocess
import sys
import threading
import time
import types
from pathlib import Path

import pytest
import tarvo_base
import tarvo_base_hook

ROOT = Path(__file__).resolve().parents[1]
FUNCTIONS = [
    name for name, value in vars(tarvo_base).items() if isinstance(value, types.BuiltinFunctionType)
]

# Loads the given add-ons into a stand-in registry of a fresh interpreter, with every function
# of tarvo_base counting its calls, and prints the counts.
LOAD_AND_COUNT = r"""
import collections, json, sys

host, addons, names = sys.argv[1], sys.argv[2], sys.argv[3].split(",")
sys.path.insert(0, host)
from odoo.tools import config

config["addons_path"].append(addons)
import tarvo_base

calls = collections.Counter()


def counted(name, function):
    def call(argument):
        calls[name] += 1
        return function(argument)

    return call


for name in sys.argv[4:]:
    setattr(tarvo_base, name, counted(name, getattr(tarvo_base, name)))

from odoo.modules.registry import Registry

Registry.new("hook_helper", modules=names)
print(json.dumps(calls))
"""


@pytest.mark.parametrize(
    "addons",
    [["velkora_connector", "tarvo_sample"], ["tarvo_sample", "velkora_connector"]],
    ids=["connector-first", "sample-first"],
)
def test_with_both_addons_loaded_each_function_runs_once(addons):
    result = subprocess.run(
        [sys.executable, "-c", LOAD_AND_COUNT, ROOT / "host", ROOT / "addons", ",".join(addons)]
        + FUNCTIONS,
        capture_output=True,
        text=True,
        check=True,
    )
    assert json.loads(result.stdout.splitlines()[-1]) == dict.fromkeys(FUNCTIONS, 1)


def model_class(meta, runs):
    class Model(metaclass=meta):
        dynamic_init_fields = runs.append

    return Model


def test_a_metaclass_asked_for_twice_is_hooked_once_and_another_one_too():
    first, second = type("First", (type,), {}), type("Second", (type,), {})
    for meta in (first, first, second, second):
        tarvo_base_hook.install_hook(meta)
    first_runs, second_runs = [], []
    model_class(first, first_runs)
    model_class(second, second_runs)
    assert (len(first_runs), len(second_runs)) == (1, 1)


def test_threads_asking_at_the_same_time_install_once(monkeypatch):
    meta = type("Meta", (type,), {})
    installations = []
    patch_meta_model = tarvo_base.patch_meta_model

    def slow_patch_meta_model(argument):
        installations.append(argument["MetaModel"])
        # Leaves the other threads time to reach the check before this installation ends.
        time.sleep(0.05)
        patch_meta_model(argument)

    monkeypatch.setattr(tarvo_base, "patch_meta_model", slow_patch_meta_model)
    start = threading.Barrier(4)

    def ask():
        start.wait()
        tarvo_base_hook.install_hook(meta)

    threads = [threading.Thread(target=ask) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert installations == [meta]
    runs = []
    model_class(meta, runs)
    assert len(runs) == 1
