"""The two Odoo hosts the main job runs in.

``StandIn`` is the in-memory Odoo under host/: each step gets a registry of its
own. ``RealOdoo`` is an Odoo 17 source tree with PostgreSQL: the add-ons are
installed once into a new database, and every step works in a transaction of
that database, committed when the step ends.
"""

import contextlib
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
ADDONS = ROOT / "addons"


class StandIn:
    title = "the Odoo stand-in"

    def __init__(self):
        sys.path.insert(0, str(ROOT / "host"))
        from odoo.tools import config

        self.config = config
        config["addons_path"] = [str(ADDONS)]

    @contextlib.contextmanager
    def environment(self, db_name, modules):
        from odoo.modules.registry import Registry

        yield Registry.new(db_name, modules=modules).env()


class RealOdoo:
    """Odoo from ``odoo_src``, configured by ``odoo_args`` (database, server, data folder)."""

    title = "Odoo 17 with PostgreSQL"

    def __init__(self, odoo_src, odoo_args, modules):
        sys.path.insert(0, str(odoo_src))
        import odoo
        from odoo.tools import config

        addons_path = "%s/odoo/addons,%s/addons,%s" % (odoo_src, odoo_src, ADDONS)
        config.parse_config(["--addons-path=%s" % addons_path, *odoo_args])
        self.odoo, self.config = odoo, config
        self.modules = modules
        self.registry = None

    def _load(self):
        """Create the database and install the add-ons the first time a step needs them."""
        from odoo.modules.registry import Registry
        from odoo.service import db

        db_name = self.config["db_name"]
        db._create_empty_database(db_name)
        self.config["init"] = dict.fromkeys(self.modules, 1)
        print("Installing %s into database %r..." % (", ".join(self.modules), db_name))
        return Registry.new(db_name, update_module=True)

    @contextlib.contextmanager
    def environment(self, db_name, modules):
        from odoo import SUPERUSER_ID, api

        if self.registry is None:
            self.registry = self._load()
        with self.registry.cursor() as cr:
            yield api.Environment(cr, SUPERUSER_ID, {})
