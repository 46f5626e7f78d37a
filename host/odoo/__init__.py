"""An in-memory stand-in for Odoo 17's Python side, for tests and the demo.

Add-ons written as genuine Odoo 17 code (``from odoo import api, fields,
models, _``) run on it unchanged. It is put on ``sys.path`` only by the test
suite and the demo; nothing installs it.

Entry points
------------
``odoo.tools.config['addons_path']``
    List of directories holding add-ons (each a folder with ``__manifest__.py``).
    The standard add-ons of ``odoo/addons`` are always searched last. The loader
    extends ``odoo.addons.__path__`` with these directories.
``odoo.modules.registry.Registry.new(db_name, modules=[...])``
    A fresh registry with ``base``, the listed add-ons, their ``depends`` and
    the ``auto_install`` add-ons they complete. Add-on packages are imported
    once per process; every registry is built from the classes collected then.
    ``Registry(db_name)`` returns the existing registry of that name.
``registry.env(user=None, context=None)``
    An environment (``user`` an id or a record, default the superuser).
    ``env[model]``, ``env.ref(xml_id)``, ``env.user``, ``env.company``,
    ``env.cr.savepoint()``, ``env.flush_all()``, ``env.invalidate_all()``.
``odoo.tests.common.TransactionCase`` and ``odoo.tests.tagged``
    Odoo test classes. A class under ``odoo.addons.<name>.tests`` gets the
    registry of ``<name>`` (cached per add-on set); each test runs in a
    savepoint that is rolled back afterwards, and the class's ``setUpClass``
    data is rolled back after its last test. ``assertRaises`` takes one
    exception class and runs the block in a savepoint that the expected
    exception rolls back, as in Odoo 17. HTTP requests to hosts other than this
    machine raise ``odoo.tests.common.BlockedRequest`` during tests. A test class
    outside ``odoo.addons`` names its add-ons in ``registry_modules``.
    ``odoo.tests.common.new_test_user(env, login, groups=...)`` makes users.
``odoo.service.model.execute_kw(db, uid, model, method, args, kw)``
    A remote call: public methods only, on the ids given first unless the
    method is ``api.model``.
``odoo.tools.config['load_language']``
    "fr_FR" or "en_US,fr_FR": languages activated (with their terms) when a
    registry is built; without "en_US" they become the only ones.

The root ``conftest.py`` of the repository collects ``addons/*/tests/test_*.py``
as ``odoo.addons.<name>.tests.<module>``.

Storage is plain dicts per registry; a savepoint records an undo log of the
changes made inside it, so rolling back costs only what changed. Missing
required values, dangling references and duplicates of ``unique(...)`` SQL
constraints raise ``psycopg2.IntegrityError`` subclasses (from the
``psycopg2`` stand-in beside this package) and leave nothing of the refused
create or write, as the database of a real server would; until a savepoint is
rolled back, the next command then fails with ``InFailedSqlTransaction``.
Access rights and field groups are checked when a row or value is not in the
transaction's cache yet (``env.invalidate_all()`` empties it), as in Odoo.
Not emulated: ``new()`` records and onchanges, ``odoo.tests.Form``, record
rules, multi-company restrictions, SQL (``cr.execute`` raises).
"""

from . import api, exceptions, fields, models, netsvc, tools
from .api import SUPERUSER_ID
from .fields import Command
from .tools.translate import _, _lt

from .release import version_info

__all__ = [
    "Command",
    "SUPERUSER_ID",
    "_",
    "_lt",
    "api",
    "exceptions",
    "fields",
    "models",
    "tools",
    "version_info",
]
