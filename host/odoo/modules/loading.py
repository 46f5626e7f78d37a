"""Installing add-ons into a registry, in the order of their ``depends``.

Each add-on package is imported once per process as ``odoo.addons.<name>``;
its definition classes were collected at that import, and every registry is
built from them. Then its data files are loaded and the models it defines
without any access rule are reported, as Odoo does.
"""

import importlib
import logging
import os

from .. import api
from ..tools.convert import convert_file
from .module import addons_paths, load_manifest, sync_addons_namespace

_logger = logging.getLogger(__name__)


def resolve_order(names):
    """The add-ons with their depends, each after what it depends on; refuses cycles."""
    order = []
    visiting = []
    manifests = {}

    def visit(name):
        if name in order:
            return
        if name in visiting:
            cycle = visiting[visiting.index(name) :] + [name]
            raise ValueError("Circular dependency of add-ons: %s" % " -> ".join(cycle))
        manifest = manifests.get(name) or load_manifest(name)
        manifests[name] = manifest
        if not manifest["installable"]:
            raise ValueError("Add-on %r is not installable" % name)
        visiting.append(name)
        for dependency in manifest["depends"] or (["base"] if name != "base" else []):
            visit(dependency)
        visiting.pop()
        order.append(name)

    for name in names:
        visit(name)
    _add_auto_install(order, visit)
    return order, manifests


def _available_addons():
    found = []
    for path in addons_paths():
        if not os.path.isdir(path):
            continue
        for name in sorted(os.listdir(path)):
            if os.path.isfile(os.path.join(path, name, "__manifest__.py")) and name not in found:
                found.append(name)
    return found


def _add_auto_install(order, visit):
    """Add-ons marked ``auto_install`` join once everything they depend on is installed."""
    candidates = []
    for name in _available_addons():
        if name in order:
            continue
        try:
            manifest = load_manifest(name)
        except (ValueError, SyntaxError):
            continue
        auto = manifest.get("auto_install")
        if auto and manifest["installable"]:
            trigger = auto if isinstance(auto, list) else manifest["depends"]
            candidates.append((name, set(trigger)))
    changed = True
    while changed:
        changed = False
        for name, trigger in candidates:
            if name not in order and trigger <= set(order):
                visit(name)
                changed = True


def load_modules(registry, names, force_demo=False):
    sync_addons_namespace()
    order, manifests = resolve_order(names)
    for name in order:
        importlib.import_module("odoo.addons." + name)
    env = registry.su_env({})
    for name in order:
        if name in registry._init_modules:
            continue
        load_addon(registry, env, name, manifests[name], force_demo)
    _load_languages(env, registry)
    registry.ready = True


def _load_languages(env, registry):
    """Languages of ``config['load_language']``, activated with their terms as at database creation.

    Naming languages without "en_US" makes them the only active ones and every user's language.
    """
    from ..tools.config import config

    langs = config.get("load_language") or []
    if isinstance(langs, str):
        langs = [lang.strip() for lang in langs.split(",") if lang.strip()]
    if not langs:
        return
    for lang in langs:
        if not env["res.lang"]._activate_lang(lang):
            raise ValueError("Language %r of load_language is unknown" % lang)
    env["ir.module.module"]._load_module_terms(registry.loaded_modules, langs)
    if "en_US" not in langs:
        env["res.lang"].search([("code", "not in", langs)]).write({"active": False})
        env["res.partner"].search([]).write({"lang": langs[0]})


def load_addon(registry, env, name, manifest, force_demo=False):
    registry.addon_paths[name] = manifest["path"]
    touched = registry.setup.add_definitions(name)
    _register_models(registry, env, name, touched)
    if "ir.module.module" in registry:
        env["ir.module.module"].create(
            {"name": name, "state": "installed", "shortdesc": manifest.get("name", name)}
        )
    files = list(manifest["data"])
    from ..tools.config import config

    if force_demo or not config.get("without_demo"):
        files += list(manifest.get("demo") or [])
    for filename in files:
        convert_file(env, name, filename, pathname=os.path.join(manifest["path"], filename))
    registry.loaded_modules.append(name)
    registry._init_modules.add(name)
    hook = manifest.get("post_init_hook")
    if hook:
        getattr(importlib.import_module("odoo.addons." + name), hook)(
            api.Environment(registry.cursor(), 1, {})
        )
    _warn_missing_access(registry, env, name, touched)


def _register_models(registry, env, name, touched):
    """An ``ir.model`` record with XML id ``<add-on>.model_<table>`` for each new model."""
    if "ir.model" not in registry:
        return
    known = {row.get("model") for row in registry.store["ir.model"].values()}
    for model_name in dict.fromkeys(touched):
        if model_name in known:
            continue
        cls = registry[model_name]
        model = env["ir.model"].create(
            {
                "model": model_name,
                "name": cls._description or model_name,
                "transient": bool(cls._transient),
                "modules": name,
            }
        )
        env["ir.model.data"].create(
            {
                "module": name,
                "name": "model_%s" % cls._table,
                "model": "ir.model",
                "res_id": model.id,
                "noupdate": False,
            }
        )


def _warn_missing_access(registry, env, name, touched):
    if "ir.model.access" not in registry:
        return
    for model_name in dict.fromkeys(touched):
        cls = registry[model_name]
        if cls._abstract or registry._model_access_rows(model_name):
            continue
        table = cls._table
        _logger.warning(
            "The model %s has no access rules, consider adding one. "
            "E.g. access_%s,access_%s,model_%s,base.group_user,1,0,0,0",
            model_name,
            table,
            table,
            table,
        )
