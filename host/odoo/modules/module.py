"""Finding add-ons on the add-ons path and reading their manifests."""

import ast
import os

import odoo.addons

from ..tools.config import config

STANDARD_ADDONS = os.path.dirname(os.path.abspath(odoo.addons.__file__))
MANIFEST_DEFAULTS = {
    "depends": [],
    "data": [],
    "demo": [],
    "installable": True,
    "auto_install": False,
    "version": "1.0",
    "license": "LGPL-3",
    "external_dependencies": {},
}


def addons_paths():
    """Directories searched for add-ons: ``config['addons_path']`` then the standard ones."""
    paths = config.get("addons_path") or []
    if isinstance(paths, str):
        paths = [path.strip() for path in paths.split(",") if path.strip()]
    result = [os.path.abspath(path) for path in paths]
    if STANDARD_ADDONS not in result:
        result.append(STANDARD_ADDONS)
    return result


def sync_addons_namespace():
    """Make ``odoo.addons.<name>`` importable from every directory of the add-ons path."""
    for path in addons_paths():
        if path not in odoo.addons.__path__:
            odoo.addons.__path__.append(path)


def get_module_path(name, display_warning=True):
    for path in addons_paths():
        candidate = os.path.join(path, name)
        if os.path.isfile(os.path.join(candidate, "__manifest__.py")):
            return candidate
    return False


def get_resource_path(module, *parts):
    path = get_module_path(module)
    if not path:
        return False
    resource = os.path.join(path, *parts)
    return resource if os.path.exists(resource) else False


def load_manifest(name):
    """The manifest of an add-on with Odoo's defaults; ``ValueError`` when it is not found."""
    path = get_module_path(name)
    if not path:
        raise ValueError("Add-on %r not found in the add-ons path %s" % (name, addons_paths()))
    with open(os.path.join(path, "__manifest__.py"), encoding="utf-8") as handle:
        manifest = ast.literal_eval(handle.read())
    if not isinstance(manifest, dict):
        raise ValueError("Manifest of add-on %r is not a dict" % name)
    result = dict(MANIFEST_DEFAULTS, **manifest)
    result["addons_path"] = os.path.dirname(path)
    result["path"] = path
    return result
