"""Pytest plugin of the repository: the Odoo stand-in and the add-on tests.

Puts ``host/`` (the in-memory Odoo) on ``sys.path``, adds ``addons/`` to the
add-ons path, and collects the tests of an add-on (``<dir>/<name>/tests/
test_*.py`` where ``<dir>/<name>/__manifest__.py`` exists) as the modules
``odoo.addons.<name>.tests.<module>``, the way Odoo imports them, with
``<dir>`` added to the add-ons path; their ``TransactionCase`` classes then
run on a registry with ``<name>`` installed.
"""

import importlib
import os
import sys

import pytest

ROOT = os.path.dirname(os.path.abspath(__file__))
HOST = os.path.join(ROOT, "host")
ADDONS = os.path.join(ROOT, "addons")
# fixture add-ons of the stand-in's own tests (tests/test_host_*.py)
HOST_TEST_ADDONS = os.path.join(ROOT, "tests", "host_addons")

if HOST not in sys.path:
    sys.path.insert(0, HOST)

from odoo.tools import config  # noqa: E402 - needs host/ on sys.path first

for _path in (ADDONS, HOST_TEST_ADDONS):
    if _path not in config["addons_path"]:
        config["addons_path"].append(_path)


def addon_of_test(path):
    """(add-ons directory, module name under ``odoo.addons``) of an add-on's test file, or None."""
    directory = os.path.dirname(os.path.abspath(str(path)))
    parts = [os.path.splitext(os.path.basename(str(path)))[0]]
    while os.path.basename(directory) != "tests" and directory != os.path.dirname(directory):
        parts.insert(0, os.path.basename(directory))
        directory = os.path.dirname(directory)
    addon_dir = os.path.dirname(directory)
    if not os.path.isfile(os.path.join(addon_dir, "__manifest__.py")):
        return None
    name = os.path.basename(addon_dir)
    return os.path.dirname(addon_dir), "odoo.addons.%s.tests.%s" % (name, ".".join(parts))


def missing_dependencies(name):
    """The add-ons that ``name`` depends on and the stand-in's add-ons path does not hold."""
    from odoo.modules.module import get_module_path, load_manifest

    return [
        dependency
        for dependency in load_manifest(name)["depends"]
        if not get_module_path(dependency)
    ]


class AddonTestModule(pytest.Module):
    """A test module of an add-on, imported under ``odoo.addons``.

    An add-on that depends on one the stand-in does not have (such as queue_job,
    which needs PostgreSQL and Odoo's job runner) is skipped, saying so: its
    tests run in the real Odoo 17 lane.
    """

    def _getobj(self):
        from odoo.modules.module import sync_addons_namespace

        addons_dir, module_name = addon_of_test(self.path)
        if addons_dir not in config["addons_path"]:
            config["addons_path"].append(addons_dir)
        sync_addons_namespace()
        name = module_name.split(".")[2]
        missing = missing_dependencies(name)
        if missing:
            pytest.skip(
                "%s depends on %s, which cannot run in the Odoo stand-in; its tests run in "
                "real Odoo 17 (ODOO_SRC=/path/to/odoo17 realhost/lane test)"
                % (name, ", ".join(missing)),
                allow_module_level=True,
            )
        return importlib.import_module(module_name)


def _inside_addon(path):
    directory = os.path.abspath(str(path))
    while directory != os.path.dirname(directory):
        if os.path.isfile(os.path.join(directory, "__manifest__.py")):
            return True
        directory = os.path.dirname(directory)
    return False


def pytest_collect_directory(path, parent):
    """Add-on folders are plain directories to pytest: Odoo, not pytest, imports their packages."""
    if _inside_addon(path):
        return pytest.Dir.from_parent(parent, path=path)
    return None


def pytest_pycollect_makemodule(module_path, parent):
    if addon_of_test(module_path):
        return AddonTestModule.from_parent(parent, path=module_path)
    return None
