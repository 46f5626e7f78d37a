"""The registry of a database: its model classes, its rows and its transaction.

``Registry.new(db_name, modules=[...])`` builds a fresh registry with ``base``,
the listed add-ons and their ``depends``; ``Registry(db_name)`` returns the
existing one. ``registry.env(user=..., context=...)`` gives an environment.

Rows live in plain dicts (``store[model][id] -> {field: value}``); relation
tables of many2many fields in ``rel``. Every change goes through a few
mutators that append an undo entry while a savepoint is open, so rolling back
costs only what was changed.

The registry holds the parts of the ORM that work on its models and rows:
``setup`` builds the model classes (``model_setup``), ``compute`` keeps
computed fields and reads field values (``computation``), ``crud`` creates,
writes and unlinks (``crud``), ``domains`` evaluates domains
(``odoo.osv.expression``) and ``ordering`` sorts what a search finds
(``ordering``).
"""

from collections.abc import Mapping

from .. import api
from ..exceptions import AccessError, MissingError
from ..osv.expression import DomainEvaluator
from ..sql_db import Cursor, InFailedSqlTransaction
from .computation import Computation
from .crud import Crud
from .model_setup import ModelSetup
from .ordering import Ordering

_MISSING = object()
# Models whose rows the derived caches (XML ids, access rights, ...) are made of.
DERIVED_FROM = {
    "xmlids": ("ir.model.data",),
    "langs": ("res.lang",),
    "precision": ("decimal.precision",),
    "groups": ("res.users", "res.groups"),
    "acl": ("ir.model", "ir.model.access"),
    "access": ("ir.model", "ir.model.access", "res.users", "res.groups"),
}
WATCHED_MODELS = frozenset(model for models in DERIVED_FROM.values() for model in models)


class TransactionCache:
    """What the transaction has seen, as Odoo's record cache would hold it.

    ``values``: values of non-stored computed fields (per field, by id, or by
    (id, language) for fields that depend on the language); ``fetched``: ids
    whose grouped field was fetched; ``loaded``: ids per model whose row was
    created, written or read. Access rights are checked when a value is not
    in the cache yet, as in Odoo, so a value already seen reads without check.
    """

    def __init__(self):
        self.values = {}
        self.fetched = {}
        self.loaded = {}

    def clear(self):
        self.values.clear()
        self.fetched.clear()
        self.loaded.clear()

    def invalidate(self, model_name, fnames=None, ids=None):
        if ids is None:
            if not fnames:
                self.loaded.pop(model_name, None)
        elif not fnames:
            self.loaded.get(model_name, set()).difference_update(ids)
        for cache in (self.values, self.fetched):
            for field in [field for field in cache if field.model_name == model_name]:
                if fnames and field.name not in fnames:
                    continue
                if ids is None:
                    del cache[field]
                elif isinstance(cache[field], dict):
                    dropped = set(ids)
                    for key in [
                        key
                        for key in cache[field]
                        if (key[0] if isinstance(key, tuple) else key) in dropped
                    ]:
                        del cache[field][key]
                else:
                    cache[field].difference_update(ids)


class Registry(Mapping):
    """Model classes and in-memory data of one database."""

    registries = {}

    def __new__(cls, db_name):
        existing = cls.registries.get(db_name)
        if existing is not None:
            return existing
        return cls.new(db_name)

    @classmethod
    def new(cls, db_name, modules=None, force_demo=False, update_module=False, install_modules=()):
        """A fresh registry of ``db_name`` with ``base``, ``modules`` and their depends."""
        from . import loading

        registry = object.__new__(cls)
        registry._init(db_name)
        cls.registries[db_name] = registry
        try:
            loading.load_modules(
                registry, ["base", *(modules or ()), *install_modules], force_demo=force_demo
            )
        except BaseException:
            cls.registries.pop(db_name, None)
            raise
        return registry

    @classmethod
    def delete(cls, db_name):
        cls.registries.pop(db_name, None)

    @classmethod
    def delete_all(cls):
        cls.registries.clear()

    def _init(self, db_name):
        self.db_name = db_name
        self.models = {}
        self.loaded_modules = []
        self._init_modules = set()
        self.store = {}
        self.rel = {}
        self.next_ids = {}
        self.cache = TransactionCache()
        self.m2o_index = {}
        self.indexed_fields = {}
        self.undo = None
        self.marks = []
        self.derived = {}
        self.derived_keys = {}
        self.cursor_obj = Cursor(self)
        self.ready = False
        self.aborted = False
        self.addon_paths = {}
        self.setup = ModelSetup(self)
        self.compute = Computation(self)
        self.crud = Crud(self)
        self.domains = DomainEvaluator(self)
        self.ordering = Ordering(self)

    # -- mapping of models ------------------------------------------------------------

    def __getitem__(self, model_name):
        return self.models[model_name]

    def __iter__(self):
        return iter(self.models)

    def __len__(self):
        return len(self.models)

    def __contains__(self, model_name):
        return model_name in self.models

    def __eq__(self, other):
        return self is other

    def __hash__(self):
        return id(self)

    def cursor(self):
        """The registry's one cursor. Odoo opens a new connection here, whose transaction
        commits apart from the caller's; the in-memory registry has one transaction, so a
        "cursor of its own" here writes into it (the real lane shows the difference)."""
        return self.cursor_obj

    def env(self, user=None, context=None, su=False):
        """An environment of this registry: ``user`` an id or a record (default the superuser)."""
        uid = api.SUPERUSER_ID if user is None else user
        return api.Environment(self.cursor_obj, uid, dict(context or {}), su=su)

    def clear_cache(self, *args):
        self.derived.clear()
        self.derived_keys.clear()
        self.cache.clear()

    clear_all_caches = clear_cache

    # -- rows and their undo log ----------------------------------------------------------

    def _touched(self, model_name):
        if model_name in WATCHED_MODELS:
            for key in self.derived_keys.pop(model_name, ()):
                self.derived.pop(key, None)

    def _index_move(self, model_name, rid, fname, old, new):
        index = self.m2o_index.get((model_name, fname))
        if index is None:
            return
        if old:
            children = index.get(old)
            if children is not None:
                children.pop(rid, None)
        if new:
            index.setdefault(new, {})[rid] = None

    def _raw_set(self, model_name, rid, fname, value):
        row = self.store[model_name][rid]
        old = row.get(fname)
        if value is _MISSING:
            row.pop(fname, None)
            value = None
        else:
            row[fname] = value
        self._index_move(model_name, rid, fname, old, value)

    def set_value(self, model_name, rid, fname, value):
        row = self.store[model_name][rid]
        if self.undo is not None:
            self.undo.append((0, model_name, rid, fname, row.get(fname, _MISSING)))
        old = row.get(fname)
        row[fname] = value
        self._index_move(model_name, rid, fname, old, value)
        self._touched(model_name)

    def _index_row(self, model_name, rid, row, adding):
        for fname in self.indexed_fields.get(model_name, ()):
            value = row.get(fname)
            if value:
                self._index_move(
                    model_name, rid, fname, None if adding else value, value if adding else None
                )

    def insert_row(self, model_name, rid, row):
        self.store[model_name][rid] = row
        if self.undo is not None:
            self.undo.append((1, model_name, rid, None, None))
        self._index_row(model_name, rid, row, True)
        if model_name == "ir.model.data" and "xmlids" in self.derived:
            # a new XML id extends the index; rebuilding it per record would make loading quadratic
            xml_id = "%s.%s" % (row.get("module"), row.get("name"))
            self.derived["xmlids"][xml_id] = (row.get("model"), row.get("res_id"))
        else:
            self._touched(model_name)

    def delete_row(self, model_name, rid):
        row = self.store[model_name].pop(rid)
        if self.undo is not None:
            self.undo.append((2, model_name, rid, None, row))
        self._index_row(model_name, rid, row, False)
        self._touched(model_name)

    def _relation(self, field):
        table = self.rel.get(field.relation)
        if table is None:
            table = self.rel[field.relation] = {
                "columns": (field.column1, field.column2),
                0: {},
                1: {},
            }
        return table, 0 if table["columns"][0] == field.column1 else 1

    def rel_ids(self, field, rid):
        table, side = self._relation(field)
        return tuple(table[side].get(rid, ()))

    def _raw_link(self, relation, side, left, right, add):
        table = self.rel[relation]
        forward, backward = table[side], table[1 - side]
        if add:
            forward.setdefault(left, {})[right] = None
            backward.setdefault(right, {})[left] = None
        else:
            forward.get(left, {}).pop(right, None)
            backward.get(right, {}).pop(left, None)

    def rel_link(self, field, rid, other_id, add=True):
        table, side = self._relation(field)
        present = other_id in table[side].get(rid, ())
        if present == add:
            return
        if self.undo is not None:
            self.undo.append((3, field.relation, side, (rid, other_id), add))
        self._raw_link(field.relation, side, rid, other_id, add)
        self._touched(field.model_name)

    def _undo_entry(self, entry):
        kind, model_name, rid, fname, old = entry
        if kind == 0:
            if rid in self.store[model_name]:
                self._raw_set(model_name, rid, fname, old)
        elif kind == 1:
            self._index_row(model_name, rid, self.store[model_name].pop(rid, None) or {}, False)
        elif kind == 2:
            self.store[model_name][rid] = old
            self._index_row(model_name, rid, old, True)
        else:
            left, right = fname
            self._raw_link(model_name, rid, left, right, not old)

    # -- lookups through the indexes and relation tables --------------------------------

    def _followable(self, field):
        """Whether ``_referrers`` can answer for ``field`` exactly as a scan of its rows would."""
        if not field.store:
            return False
        if field.type == "many2one":
            return (field.model_name, field.name) in self.m2o_index
        if field.type == "one2many":
            return (field.comodel_name, field.inverse_name) in self.m2o_index
        return field.type == "many2many"

    def _referrers(self, field, ids):
        """Ids of the records of ``field``'s model whose value of ``field`` holds one of ``ids``."""
        if field.type == "many2one":
            index = self.m2o_index[field.model_name, field.name]
            return {rid for target in ids for rid in index.get(target, ())}
        owners = self.store[field.model_name]
        if field.type == "one2many":
            rows = self.store[field.comodel_name]
            parents = (rows[cid].get(field.inverse_name) for cid in ids if cid in rows)
            return {rid for rid in parents if rid in owners}
        table, side = self._relation(field)
        return {rid for target in ids for rid in table[1 - side].get(target, ()) if rid in owners}

    def _lookup_cost(self, field, ids):
        """How many rows ``_referrers`` would visit for ``ids``."""
        if field.type == "one2many":
            return len(ids)
        if field.type == "many2one":
            buckets = self.m2o_index[field.model_name, field.name]
        else:
            table, side = self._relation(field)
            buckets = table[1 - side]
        return sum(len(buckets.get(target, ())) for target in ids)

    def _links(self, field, rid):
        if field.type == "many2one":
            value = self.store[field.model_name][rid].get(field.name)
            return (value,) if value else ()
        if field.type == "one2many":
            return tuple(
                self.m2o_index.get((field.comodel_name, field.inverse_name), {}).get(rid, ())
            )
        return self.rel_ids(field, rid)

    # -- savepoints ---------------------------------------------------------------------

    def begin_savepoint(self):
        if self.undo is None:
            self.undo = []
        self.marks.append(len(self.undo))
        return len(self.marks)

    def _undo_to(self, position):
        log = self.undo
        while len(log) > position:
            self._undo_entry(log.pop())
        self.derived.clear()
        self.derived_keys.clear()
        self.cache.clear()

    def rollback_savepoint(self, mark):
        self.aborted = False
        position = self.marks[mark - 1]
        del self.marks[mark - 1 :]
        self._undo_to(position)
        if not self.marks:
            self.undo = None

    def release_savepoint(self, mark):
        del self.marks[mark - 1 :]
        if not self.marks:
            self.undo = None

    def rollback_transaction(self):
        self.aborted = False
        if self.marks:
            self._undo_to(self.marks[0])

    def check_not_aborted(self):
        if self.aborted:
            raise InFailedSqlTransaction(
                "current transaction is aborted, commands ignored until end of transaction block"
            )

    # -- derived caches -------------------------------------------------------------------

    def _derived(self, key, compute):
        value = self.derived.get(key, _MISSING)
        if value is _MISSING:
            value = self.derived[key] = compute()
            kind = key[0] if isinstance(key, tuple) else key
            for model_name in DERIVED_FROM[kind]:
                self.derived_keys.setdefault(model_name, set()).add(key)
        return value

    def su_env(self, context=None):
        return api.Environment(
            self.cursor_obj, api.SUPERUSER_ID, context or {"active_test": False}, su=True
        )

    def _xmlid_index(self):
        index = {}
        for row in self.store.get("ir.model.data", {}).values():
            index["%s.%s" % (row.get("module"), row.get("name"))] = (
                row.get("model"),
                row.get("res_id"),
            )
        return index

    def xmlid_to_res(self, xml_id):
        if "." not in xml_id:
            raise ValueError("External ID not found in the system: %s" % xml_id)
        return self._derived("xmlids", self._xmlid_index).get(xml_id)

    def external_ids(self, records):
        found = {rid: False for rid in records._ids}
        for row in self.store.get("ir.model.data", {}).values():
            if row.get("model") == records._name and row.get("res_id") in found:
                found[row["res_id"]] = "%s.%s" % (row.get("module"), row.get("name"))
        return found

    def active_langs(self):
        def compute():
            rows = self.store.get("res.lang", {}).values()
            return frozenset(row.get("code") for row in rows if row.get("active")) or frozenset(
                ["en_US"]
            )

        return self._derived("langs", compute)

    def precision_digits(self, env, name):
        def compute():
            for row in self.store.get("decimal.precision", {}).values():
                if row.get("name") == name:
                    return row.get("digits", 2)
            return 2

        return self._derived(("precision", name), compute)

    # -- access rights --------------------------------------------------------------------

    def user_group_ids(self, uid):
        def compute():
            users = self.models.get("res.users")
            if users is None or uid not in self.store.get("res.users", {}):
                return frozenset()
            return frozenset(self.rel_ids(users._fields["groups_id"], uid))

        return self._derived(("groups", uid), compute)

    def user_in_groups(self, env, uid, groups):
        user_groups = self.user_group_ids(uid)
        for group_name in groups.split(","):
            group_name = group_name.strip()
            negate = group_name.startswith("!")
            found = self.xmlid_to_res(group_name.lstrip("!"))
            in_group = bool(found) and found[1] in user_groups
            if in_group != negate:
                return True
        return False

    def _group_names(self, xml_ids):
        names = []
        for xml_id in xml_ids:
            found = self.xmlid_to_res(xml_id.strip().lstrip("!"))
            if found:
                names.append(self.su_env()["res.groups"].browse(found[1]).full_name)
        return names

    def check_field_groups(self, env, field, operation):
        self.check_fields_groups(env, [field], operation)

    def check_fields_groups(self, env, fields, operation):
        """Refuse the operation if the user is outside the groups of one of ``fields``."""
        if env.su:
            return
        refused = sorted(
            (
                field
                for field in fields
                if field.groups and not self.user_in_groups(env, env.uid, field.groups)
            ),
            key=lambda field: field.name,
        )
        if not refused:
            return
        model = self.models[refused[0].model_name]
        raise AccessError(
            "The requested operation can not be completed due to security restrictions.\n\n"
            "Document type: %s (%s)\nOperation: %s\nUser: %s\nFields:\n%s"
            % (
                model._description or model._name,
                model._name,
                operation,
                env.uid,
                "\n".join(
                    "- %s (allowed for groups '%s')"
                    % (field.name, "', '".join(self._group_names(field.groups.split(","))))
                    for field in refused
                ),
            )
        )

    def _model_access_rows(self, model_name):
        def compute():
            model_ids = {
                rid
                for rid, row in self.store.get("ir.model", {}).items()
                if row.get("model") == model_name
            }
            return [
                row
                for row in self.store.get("ir.model.access", {}).values()
                if row.get("model_id") in model_ids and row.get("active", True)
            ]

        return self._derived(("acl", model_name), compute)

    def check_model_access(self, env, model_name, operation):
        """Refuse with ``AccessError`` unless a rule of ``ir.model.access`` allows the operation."""
        if env.su:
            return
        key = ("access", env.uid, model_name, operation)
        allowed = self.derived.get(key)
        if allowed is None:
            groups = self.user_group_ids(env.uid)
            allowed = self.derived[key] = any(
                row.get("perm_" + operation)
                and (not row.get("group_id") or row.get("group_id") in groups)
                for row in self._model_access_rows(model_name)
            )
        if not allowed:
            raise AccessError(self._access_message(model_name, operation))

    def _access_message(self, model_name, operation):
        model = self.models[model_name]
        verbs = {"read": "access", "write": "modify", "create": "create", "unlink": "delete"}
        group_ids = [
            row["group_id"]
            for row in self._model_access_rows(model_name)
            if row.get("perm_" + operation) and row.get("group_id")
        ]
        if group_ids:
            groups = self.su_env()["res.groups"].browse(group_ids)
            allowed = "This operation is allowed for the following groups:\n%s" % "\n".join(
                "\t- %s" % name for name in groups.mapped("full_name")
            )
        else:
            allowed = "No group currently allows this operation."
        return (
            "You are not allowed to %s '%s' (%s) records.\n\n%s\n\n"
            "Contact your administrator to request access if necessary."
            % (
                verbs.get(operation, operation),
                model._description or model_name,
                model_name,
                allowed,
            )
        )

    # -- reading ------------------------------------------------------------------------------

    def addon_path(self, name):
        return self.addon_paths[name]

    def missing(self, record, rid):
        return MissingError(
            "Record does not exist or has been deleted.\n(Record: %s%r, User: %s)"
            % (record._name, (rid,), record.env.uid)
        )


__all__ = ["Registry", "TransactionCache"]
