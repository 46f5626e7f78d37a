"""Building model classes, and reading, writing and searching rows in memory.

``Engine`` is the part of the registry that knows the models: it combines
definition classes into registry classes, makes their fields, keeps stored
computed fields up to date (recomputed at once when a field they depend on
changes, through dotted paths too) and evaluates domains.
"""

import datetime
import re
import time
from collections.abc import Mapping

from .. import fields
from ..models import LOG_ACCESS_COLUMNS, MAGIC_COLUMNS, MetaModel, is_definition_class
from ..osv.expression import domain_list
from ..sql_db import (
    ForeignKeyViolation,
    IntegrityError,
    NotNullViolation,
    UniqueViolation,
)

_MAX_RECOMPUTE_DEPTH = 64
_INHERITED_DROP = frozenset(
    [
        "compute",
        "inverse",
        "search",
        "related",
        "store",
        "default",
        "required",
        "depends",
        "index",
        "precompute",
        "compute_sudo",
        "company_dependent",
        "readonly",
        "tracking",
    ]
)


def _is_null(field, value):
    if field.type == "boolean":
        return value is None
    if field.type in ("integer", "float", "monetary"):
        return value is None
    return value is None or value is False


class Engine:
    """Model setup, CRUD and search of a registry (mixed into ``Registry``)."""

    # -- building classes ------------------------------------------------------------------

    def add_definitions(self, addon):
        """Combine the definition classes an add-on created at import into the registry."""
        touched = []
        for cls in MetaModel.module_to_models.get(addon, ()):
            name = cls.__dict__.get("_name")
            if not name:
                raise TypeError("Model class %s.%s has no _name" % (cls.__module__, cls.__name__))
            inherit = cls.__dict__.get("_inherit") or ()
            if name not in self.definitions and name in inherit:
                raise TypeError("Model %r does not exist in registry." % name)
            self.definitions.setdefault(name, []).append(cls)
            touched.append(name)
        if touched:
            self.build_models(touched)
        return touched

    def _parents(self, name):
        parents = []
        for cls in self.definitions[name]:
            parents.extend(
                parent for parent in cls.__dict__.get("_inherit") or () if parent != name
            )
            parents.extend(cls.__dict__.get("_inherits", {}))
            parents.extend(
                field.args.get("comodel_name")
                for field in cls.__dict__.get("_field_definitions", {}).values()
                if field.args.get("delegate")
            )
        return parents

    def _affected(self, touched):
        affected = set(touched)
        changed = True
        while changed:
            changed = False
            for name in self.definitions:
                if name not in affected and any(
                    parent in affected for parent in self._parents(name)
                ):
                    affected.add(name)
                    changed = True
        return affected

    def _build_order(self, affected):
        order, visiting = [], []

        def visit(name):
            if name in order or name not in affected:
                return
            if name in visiting:
                raise TypeError(
                    "Models inherit from each other in a cycle: %s" % " -> ".join(visiting + [name])
                )
            visiting.append(name)
            for parent in self._parents(name):
                if parent not in self.definitions:
                    raise TypeError(
                        "Model %r inherits from non-existing model %r." % (name, parent)
                    )
                visit(parent)
            visiting.pop()
            order.append(name)

        for name in sorted(affected):
            visit(name)
        return order

    def build_models(self, touched):
        affected = self._affected(touched)
        order = self._build_order(affected)
        previous = {name: set(self.models[name]._fields) for name in order if name in self.models}
        for name in order:
            self.models[name] = self._build_class(name)
        for name in order:
            self._setup_fields(self.models[name])
        for name in order:
            self._setup_relations(self.models[name])
            self._drop_unfit_indexes(self.models[name])
        self._build_triggers()
        for name in order:
            self._init_storage(self.models[name], previous.get(name))

    def _build_class(self, name):
        definitions = self.definitions[name]
        bases = []
        for cls in definitions:
            for parent in cls.__dict__.get("_inherit") or ():
                if parent != name:
                    bases.append(self.models[parent])
            bases.append(cls)
        ordered = []
        for base in reversed(bases):
            if base not in ordered:
                ordered.append(base)
        attrs = {
            "_name": name,
            "_register": False,
            "_original_module": definitions[0]._module,
            "__module__": definitions[0].__module__,
            "_fields": {},
        }
        return type(name, tuple(ordered), attrs)

    def _merged_definitions(self, cls):
        merged = {}
        for klass in reversed(cls.__mro__):
            if not is_definition_class(klass):
                continue
            for name, field in klass.__dict__.get("_field_definitions", {}).items():
                previous = merged.get(name)
                if previous is not None and previous[0] is type(field):
                    args = dict(previous[1], **field.args)
                    if "selection_add" in field.args:
                        args["selection"] = _add_selection(
                            previous[1].get("selection") or [], field.args["selection_add"]
                        )
                        args.pop("selection_add")
                    merged[name] = (type(field), args)
                else:
                    merged[name] = (type(field), dict(field.args))
        return merged

    def _inherits_of(self, cls):
        inherits = {}
        for klass in reversed(cls.__mro__):
            if is_definition_class(klass):
                inherits.update(klass.__dict__.get("_inherits", {}))
                for name, field in klass.__dict__.get("_field_definitions", {}).items():
                    if field.args.get("delegate"):
                        inherits[field.args["comodel_name"]] = name
        return inherits

    def _setup_fields(self, cls):
        field_map = {"id": fields.Id(string="ID", readonly=True)}
        for name, (field_class, args) in self._merged_definitions(cls).items():
            field_map[name] = field_class(**args)
        if "display_name" not in field_map:
            field_map["display_name"] = fields.Char(
                string="Display Name",
                compute="_compute_display_name",
                search="_search_display_name",
            )
        if not cls._abstract and cls._log_access:
            for name in LOG_ACCESS_COLUMNS:
                if name not in field_map:
                    field_map[name] = _log_field(name)
        inherits = self._inherits_of(cls)
        for parent, link in inherits.items():
            for pname, pfield in self.models[parent]._fields.items():
                if pname in field_map or pname in MAGIC_COLUMNS or pname == "display_name":
                    continue
                args = {
                    key: value for key, value in pfield.args.items() if key not in _INHERITED_DROP
                }
                inherited = type(pfield)(
                    related="%s.%s" % (link, pname), readonly=pfield.readonly, **args
                )
                inherited._inherited = True
                field_map[pname] = inherited
        cls._inherits = inherits
        cls._table = cls._name.replace(".", "_")
        if cls._rec_name is None or cls._rec_name not in field_map:
            cls._rec_name = "name" if "name" in field_map else None
        for name, field in field_map.items():
            field.setup(cls, name)
            type.__setattr__(cls, name, field)
        cls._fields = field_map

    def _setup_relations(self, cls):
        for field in cls._fields.values():
            if (
                field.type == "many2one"
                and "ondelete" not in field.args
                and cls._transient
                and field.comodel_name in self.models
                and not self.models[field.comodel_name]._transient
            ):
                # wizards must never block deleting the records they point at
                field.ondelete = "cascade" if field.required else "set null"
            if field.relational and field.comodel_name not in self.models:
                raise TypeError(
                    "Field %s with unknown comodel_name %r" % (field, field.comodel_name)
                )
            if field.related:
                try:
                    field.setup_related(self)
                except (KeyError, AttributeError) as error:
                    raise ValueError(
                        "Field %s: invalid related path %r (%s)" % (field, field.related, error)
                    ) from None
            if field.type == "many2many":
                field.setup_relation(cls._table, self.models[field.comodel_name]._table)
                self._relation(field)
            if field.type == "one2many" and not field.related:
                comodel = self.models[field.comodel_name]
                if field.inverse_name not in comodel._fields:
                    raise TypeError(
                        "Field %s: inverse field %r is missing on %s"
                        % (field, field.inverse_name, comodel._name)
                    )
                self._ensure_index(comodel._name, field.inverse_name)
            if isinstance(field.compute, str) and not callable(getattr(cls, field.compute, None)):
                raise TypeError(
                    "Field %s: compute method %r is not defined" % (field, field.compute)
                )
            field._reader = _reader_of(field)
            field._depends = self._field_depends(cls, field)
            field._context_dependent = self._is_context_dependent(cls, field)
        cls._constraint_methods = _collect_marked(cls, "_constrains")
        cls._ondelete_methods = _collect_marked(cls, "_ondelete")
        cls._compute_groups = _compute_groups(cls)
        cls._stored_compute_groups = [
            group for group in cls._compute_groups.values() if group[0].store
        ]
        cls._grouped_fields = [field for field in cls._fields.values() if field.groups]
        cls._defaultable_fields = [
            name
            for name, field in cls._fields.items()
            if name not in MAGIC_COLUMNS and not (field.compute and field.readonly)
        ]
        cls._unique_constraints = _unique_constraints(cls)
        for _name, columns in cls._unique_constraints:
            for column in columns:
                if _indexable(cls._fields.get(column)):
                    self._ensure_index(cls._name, column)
        cls._required_columns = [
            field
            for field in cls._fields.values()
            if field.required and field.store and field.column_type and field.type != "many2many"
        ]

    def _is_context_dependent(self, cls, field):
        """Whether a non-stored computed value depends on the language (translated sources)."""
        if field.store or not field.compute:
            return False
        if field.depends_context:
            return True
        if field.related:
            return bool(getattr(field.related_field, "translate", False))
        if field.name == "display_name":
            rec_name = cls._fields.get(cls._rec_name) if cls._rec_name else None
            return bool(rec_name and (rec_name.translate or rec_name.relational))
        method = field.compute if callable(field.compute) else getattr(cls, field.compute, None)
        return bool(getattr(method, "_depends_context", None))

    def _field_depends(self, cls, field):
        if field.related:
            return [field.related]
        if field.name == "display_name":
            return [cls._rec_name] if cls._rec_name else []
        if not field.compute:
            return []
        method = field.compute if callable(field.compute) else getattr(cls, field.compute)
        depends = getattr(method, "_depends", None) or field.depends or ()
        if callable(depends):
            depends = depends(cls)
        return list(depends)

    def resolve_path(self, model_name, names):
        """The fields along a dotted path, starting on ``model_name``."""
        result = []
        current = model_name
        for name in names:
            field = self.models[current]._fields[name]
            result.append(field)
            current = field.comodel_name if field.relational else None
        return result

    def _ensure_index(self, model_name, fname):
        key = (model_name, fname)
        if key in self.m2o_index:
            return
        index = self.m2o_index[key] = {}
        self.indexed_fields.setdefault(model_name, []).append(fname)
        for rid, row in self.store.get(model_name, {}).items():
            if row.get(fname):
                index.setdefault(row[fname], {})[rid] = None

    def _drop_unfit_indexes(self, cls):
        """Forget the indexes of columns that a later definition removed or made translated."""
        fnames = self.indexed_fields.get(cls._name, [])
        for fname in [fname for fname in fnames if not _indexable(cls._fields.get(fname))]:
            fnames.remove(fname)
            del self.m2o_index[cls._name, fname]

    def _init_storage(self, cls, previous_fields):
        name = cls._name
        self.store.setdefault(name, {})
        self.next_ids.setdefault(name, 0)
        if previous_fields is None or not self.store[name]:
            return
        new_fields = [
            field
            for fname, field in cls._fields.items()
            if fname not in previous_fields and field.store
        ]
        if not new_fields:
            return
        env = self.su_env()
        records = env[name].browse(list(self.store[name]))
        for field in new_fields:
            if field.compute:
                self.compute_field_values(field, records)
            elif field.default is not None and field.column_type:
                for record in records:
                    value = field.default(record) if callable(field.default) else field.default
                    self.set_value(
                        name, record.id, field.name, self.convert_for_store(field, value, record)
                    )

    # -- dependencies -----------------------------------------------------------------------

    def _build_triggers(self):
        self.triggers = {}
        self.m2o_refs = {}
        for cls in self.models.values():
            for field in cls._fields.values():
                if field.type == "many2one" and field.store:
                    self.m2o_refs.setdefault(field.comodel_name, []).append(field)
                    # finding the records that point at a record must not scan their table
                    self._ensure_index(cls._name, field.name)
        for cls in self.models.values():
            for field in cls._fields.values():
                for path in getattr(field, "_depends", ()):
                    self._add_dependency(field, cls._name, path.split("."), [], set())

    def _add_trigger(self, key, field, prefix):
        """Recompute ``field`` on the records whose ``prefix`` path leads to a change of ``key``."""
        walk = self._backward_walk(field.model_name, prefix)
        self.triggers.setdefault(key, []).append((field, prefix, walk))

    def _backward_walk(self, model_name, prefix):
        """The fields of ``prefix``, last first, when each can be followed backwards by lookup.

        None when one of them cannot (a field that is not stored), so the
        records are then found by a search.
        """
        walk = self.resolve_path(model_name, prefix)
        if not all(self._followable(field) for field in walk):
            return None
        return walk[::-1]

    def _add_dependency(self, field, model_name, path, prefix, seen):
        current = model_name
        for position, fname in enumerate(path):
            model = self.models.get(current)
            dep_field = model._fields.get(fname) if model is not None else None
            if dep_field is None:
                raise ValueError(
                    "Field %s depends on unknown field %s.%s" % (field, current, fname)
                )
            here = prefix + path[:position]
            self._add_trigger((current, fname), field, tuple(here))
            if dep_field.type == "one2many" and not dep_field.related:
                key = (dep_field.comodel_name, dep_field.inverse_name)
                self._add_trigger(key, field, tuple(here + [fname]))
            for mirror in self._mirrors(dep_field):
                self._add_trigger((mirror.model_name, mirror.name), field, tuple(here + [fname]))
            if dep_field.compute and not dep_field.store and dep_field is not field:
                marker = (dep_field, tuple(here))
                if marker not in seen:
                    seen.add(marker)
                    for sub_path in getattr(dep_field, "_depends", None) or ():
                        self._add_dependency(field, current, sub_path.split("."), list(here), seen)
            if not dep_field.relational:
                break
            current = dep_field.comodel_name

    def _mirrors(self, field):
        """Many2many fields of the comodel that show the same relation from the other side."""
        if field.type != "many2many" or not field.store or field.related:
            return []
        comodel = self.models.get(field.comodel_name)
        return [
            other
            for other in (comodel._fields.values() if comodel else ())
            if other.type == "many2many"
            and other.store
            and other is not field
            and other.relation == field.relation
            and other.column1 == field.column2
        ]

    def collect_targets(self, model_name, ids, fnames, skip_self=False):
        """Stored computed fields to recompute (and ids) after ``fnames`` changed on ``ids``."""
        result = {}
        for fname in fnames:
            for dep, prefix, walk in self.triggers.get((model_name, fname), ()):
                if not dep.store:
                    self.cache.values.pop(dep, None)
                    continue
                if not prefix:
                    if skip_self:
                        continue
                    targets = ids
                elif walk is not None:
                    targets = self._follow_back(walk, ids)
                else:
                    targets = self.domains.search_ids_su(
                        dep.model_name, [(".".join(prefix), "in", list(ids))]
                    )
                if targets:
                    result.setdefault(dep, set()).update(targets)
        return result

    def _follow_back(self, walk, ids):
        """Ids of the records from which the fields of ``walk`` (last first) reach ``ids``."""
        for field in walk:
            if not ids:
                break
            ids = self._referrers(field, ids)
        return ids

    def recompute(self, env, targets, exclude=(), depth=0):
        if depth > _MAX_RECOMPUTE_DEPTH:
            raise RecursionError("Stored computed fields depend on each other without end")
        done = set()
        for dep, ids in targets.items():
            group = type(env[dep.model_name])._compute_groups[_compute_key(dep)]
            if group[0] in done:
                continue
            done.add(group[0])
            rows = self.store[dep.model_name]
            protected = self.protected.get(dep, ())
            ids = [
                rid
                for rid in ids
                if rid in rows and rid not in protected and (dep, rid) not in exclude
            ]
            if not ids:
                continue
            before = {(field, rid): self._stored_raw(field, rid) for field in group for rid in ids}
            self.compute_field_values(dep, env(su=True)[dep.model_name].browse(ids))
            changed = [
                field.name
                for field in group
                if any(before[field, rid] != self._stored_raw(field, rid) for rid in ids)
            ]
            if changed:
                self.recompute(
                    env, self.collect_targets(dep.model_name, ids, changed), exclude, depth + 1
                )

    def _stored_raw(self, field, rid):
        if field.type == "many2many":
            return self.rel_ids(field, rid)
        return self.store[field.model_name][rid].get(field.name)

    def protect(self, group, ids):
        saved = {field: self.protected.get(field) for field in group}
        for field in group:
            self.protected[field] = (saved[field] or set()) | set(ids)
        return saved

    def unprotect(self, saved):
        for field, ids in saved.items():
            if ids is None:
                self.protected.pop(field, None)
            else:
                self.protected[field] = ids

    def compute_field_values(self, field, records):
        """Run the compute method of ``field`` (and of the fields sharing it) on ``records``."""
        group = type(records)._compute_groups.get(_compute_key(field), [field])
        if field.compute_sudo and field.store:
            records = records.sudo()
        saved = self.protect(group, records._ids)
        try:
            if callable(field.compute):
                field.compute(records)
            else:
                getattr(records, field.compute)()
        finally:
            self.unprotect(saved)

    def assign_computed(self, records, field, value):
        """Value given by a compute method: stored for stored fields, cached for the others."""
        for record in records:
            rid = record._ids[0]
            if field.store and field.type == "many2many":
                self._set_links(field, rid, self._x2many_ids(field, value))
            elif field.store:
                new = self.convert_for_store(field, value, record)
                if self.store[field.model_name][rid].get(field.name) != new:
                    self.set_value(field.model_name, rid, field.name, new)
            else:
                key = _cache_key(field, record.env, rid)
                self.cache.values.setdefault(field, {})[key] = self._cache_value(
                    field, value, record
                )

    def _cache_value(self, field, value, record):
        if field.type in ("one2many", "many2many"):
            return self._x2many_ids(field, value)
        return field.convert_to_cache(value, record, validate=False)

    def _x2many_ids(self, field, value):
        if not value:
            return ()
        if hasattr(value, "_ids"):
            return tuple(value._ids)
        ids = []
        for item in value:
            if isinstance(item, int):
                ids.append(item)
            elif isinstance(item, (list, tuple)) and item and item[0] == 6:
                ids = list(item[2])
            elif isinstance(item, (list, tuple)) and item and item[0] == 4:
                ids.append(item[1])
        return tuple(ids)

    # -- readers ------------------------------------------------------------------------------

    def read_stored(self, record, field, rid):
        env = record.env
        loaded = self.cache.loaded.get(field.model_name)
        if loaded is None:
            loaded = self.cache.loaded[field.model_name] = set()
        if rid not in loaded:
            self.check_not_aborted()
        if not env.su:
            if rid not in loaded:
                self.check_model_access(env, field.model_name, "read")
            if field.groups:
                fetched = self.cache.fetched.setdefault(field, set())
                if rid not in fetched:
                    self.check_field_groups(env, field, "read")
                    fetched.add(rid)
        elif field.groups:
            self.cache.fetched.setdefault(field, set()).add(rid)
        row = self.store[field.model_name].get(rid)
        if row is None:
            raise self.missing(record, rid)
        loaded.add(rid)
        value = row.get(field.name)
        if value is None:
            return field.null()
        if field.translate and isinstance(value, dict):
            return field.get_translation(value, env.lang or "en_US")
        return value

    def read_computed(self, record, field, rid):
        key = _cache_key(field, record.env, rid)
        values = self.cache.values.get(field)
        if values is not None and key in values:
            return values[key]
        if not field.compute:
            return field.null()
        if not type(record)._abstract and rid not in self.store[field.model_name]:
            raise self.missing(record, rid)
        self.compute_field_values(field, record.browse(rid))
        values = self.cache.values.get(field, {})
        if key not in values:
            raise ValueError(
                "Compute method failed to assign %s(%r,).%s" % (record._name, rid, field.name)
            )
        return values[key]

    def read_one2many(self, record, field, rid):
        children = self.m2o_index.get((field.comodel_name, field.inverse_name), {}).get(rid)
        if not children:
            return ()
        return self._visible_ids(record, field, list(children))

    def read_many2many(self, record, field, rid):
        ids = self.rel_ids(field, rid)
        if not ids:
            return ()
        return self._visible_ids(record, field, list(ids))

    def _visible_ids(self, record, field, ids):
        comodel = record.env[field.comodel_name]
        # as Odoo reads an x2many: a search of the comodel, on its domain and in its order
        inverse = [(field.inverse_name, "in", record.ids)] if field.type == "one2many" else []
        self.domains.check_search_fields(
            comodel, domain_list(field, record) + inverse, comodel._order
        )
        if "active" in comodel._fields and record.env.context.get("active_test", True):
            rows = self.store[field.comodel_name]
            ids = [cid for cid in ids if rows[cid].get("active")]
        if field.domain and isinstance(field.domain, list):
            matching = self.domains.search_ids(
                comodel.with_context(active_test=False), field.domain, among=ids
            )
            ids = [cid for cid in ids if cid in matching]
        return tuple(self.ordering.order_ids(comodel, ids, comodel._order))

    # -- conversions ------------------------------------------------------------------------

    def convert_for_store(self, field, value, record, previous=None):
        converted = field.convert_to_cache(value, record)
        if field.type == "many2one" and converted:
            if converted not in self.store.get(field.comodel_name, {}):
                raise ForeignKeyViolation(
                    'insert or update on table "%s" violates foreign key constraint: '
                    "%s(%s) does not exist (field %s)"
                    % (record._table, field.comodel_name, converted, field)
                )
        if field.translate and converted is not False:
            lang = record.env.lang or "en_US"
            translations = dict(previous) if isinstance(previous, dict) else {}
            if not translations or lang == "en_US":
                translations.setdefault("en_US", converted)
            if lang == "en_US" and previous and not isinstance(previous, dict):
                translations = {}
            translations[lang] = converted
            translations.setdefault("en_US", converted)
            return translations
        return converted

    # -- create -------------------------------------------------------------------------------

    def _check_fields(self, cls, vals):
        if not isinstance(vals, Mapping):
            raise TypeError("Expected a dict of field values for %s, got %r" % (cls._name, vals))
        for name in vals:
            if name not in cls._fields:
                raise ValueError("Invalid field %r on model %r" % (name, cls._name))

    def _split_inherited(self, cls, vals):
        """Values of fields inherited through ``_inherits``, per parent model."""
        parents = {}
        for parent, link in cls._inherits.items():
            parent_vals = {}
            for name in list(vals):
                field = cls._fields[name]
                if getattr(field, "_inherited", False) and field.related.split(".")[0] == link:
                    parent_vals[name] = vals.pop(name)
            parents[parent] = (link, parent_vals)
        return parents

    def _statement(self, run, *args):
        """Run one create or write as the database runs a statement: refused rows leave nothing."""
        self.check_not_aborted()
        mark = self.begin_savepoint()
        try:
            result = run(*args)
        except IntegrityError:
            self.rollback_savepoint(mark)
            # the transaction refuses every command until a savepoint is rolled back
            self.aborted = True
            raise
        except BaseException:
            self.release_savepoint(mark)
            raise
        self.release_savepoint(mark)
        return result

    def create_records(self, model, vals_list):
        return self._statement(self._create_records, model, vals_list)

    def write_records(self, records, vals):
        return self._statement(self._write_records, records, vals)

    def _create_records(self, model, vals_list):
        env = model.env
        cls = type(model)
        if cls._abstract:
            raise TypeError("Records of abstract model %s cannot be created" % cls._name)
        self.check_model_access(env, cls._name, "create")
        if isinstance(vals_list, Mapping):
            vals_list = [vals_list]
        name = cls._name
        rows = []
        for vals in vals_list:
            self._check_fields(cls, vals)
            vals = model._add_missing_default_values(dict(vals))
            for parent, (link, parent_vals) in self._split_inherited(cls, vals).items():
                if not vals.get(link):
                    vals[link] = env[parent].create(parent_vals).id
                elif parent_vals:
                    env[parent].browse(
                        self.convert_for_store(cls._fields[link], vals[link], model)
                    ).write(parent_vals)
            rid = self.next_ids[name] = self.next_ids[name] + 1
            row, later = self._create_row(model, cls, vals, rid)
            self.insert_row(name, rid, row)
            rows.append((rid, vals, later))
        records = model.browse([rid for rid, _vals, _later in rows])
        self._after_create(records, cls, rows)
        return records

    def _create_row(self, model, cls, vals, rid):
        row = {}
        later = {}
        for fname, value in vals.items():
            field = cls._fields[fname]
            if fname in MAGIC_COLUMNS:
                continue
            if field.store and field.column_type and field.type != "many2many":
                row[fname] = self.convert_for_store(field, value, model)
            else:
                later[fname] = value
        if "create_date" in cls._fields:
            now = _now()
            row["create_uid"] = row["write_uid"] = model.env.uid
            row["create_date"] = row["write_date"] = now
        return row, later

    def _after_create(self, records, cls, rows):
        env = records.env
        for field in cls._grouped_fields:
            self.cache.fetched.setdefault(field, set()).update(records._ids)
        self.cache.loaded.setdefault(cls._name, set()).update(records._ids)
        inverse_calls = {}
        for rid, vals, later in rows:
            record = records.browse(rid)
            for fname, value in later.items():
                field = cls._fields[fname]
                if field.type in ("one2many", "many2many") and field.store and not field.compute:
                    self.write_x2many(record, field, value)
                elif field.inverse:
                    self._pending(field, record, value)
                    inverse_calls.setdefault(_inverse_key(field), (field, []))[1].append(rid)
                elif not field.store:
                    self._pending(field, record, value)
        for rid, vals, later in rows:
            for fname in vals:
                field = cls._fields[fname]
                if field.store and field.compute and field.inverse and fname not in later:
                    inverse_calls.setdefault(_inverse_key(field), (field, []))[1].append(rid)
        self._compute_new(records, cls, rows)
        for field, ids in inverse_calls.values():
            self._call_inverse(field, records.browse(ids))
        for rid, vals, later in rows:
            self._check_required(cls, rid)
        self._check_unique(cls, records._ids, None)
        fnames = set()
        for _rid, vals, _later in rows:
            fnames.update(vals)
        self.recompute(env, self.collect_targets(cls._name, records._ids, fnames, skip_self=True))
        self.validate_constraints(records, fnames)

    def _compute_new(self, records, cls, rows):
        given = {}
        for rid, vals, _later in rows:
            for fname in vals:
                given.setdefault(fname, set()).add(rid)
        computed = []
        for group in cls._stored_compute_groups:
            field = group[0]
            ids = [
                rid for rid in records._ids if not all(rid in given.get(f.name, ()) for f in group)
            ]
            if ids:
                self.compute_field_values(field, records.browse(ids))
                computed.extend(f.name for f in group)
        if computed:
            self.recompute(records.env, self.collect_targets(cls._name, records._ids, computed))

    def _check_required(self, cls, rid):
        row = self.store[cls._name].get(rid)
        if row is None:
            return
        for field in cls._required_columns:
            if _is_null(field, row.get(field.name)):
                raise NotNullViolation(
                    'null value in column "%s" of relation "%s" violates not-null constraint'
                    % (field.name, cls._table)
                )

    def _check_unique(self, cls, ids, fnames):
        """Refuse rows repeating the values of a ``unique(...)`` SQL constraint."""
        rows = self.store[cls._name]
        for name, columns in cls._unique_constraints:
            if fnames is not None and not set(columns) & set(fnames):
                continue
            for rid in ids:
                key = tuple(rows[rid].get(column) for column in columns)
                if any(value is None or value is False for value in key):
                    continue
                for other in self._same_values(cls._name, columns, key):
                    if other != rid and tuple(rows[other].get(column) for column in columns) == key:
                        raise UniqueViolation(
                            'duplicate key value violates unique constraint "%s_%s"\n'
                            "DETAIL:  Key (%s)=(%s) already exists."
                            % (cls._table, name, ", ".join(columns), ", ".join(map(str, key)))
                        )

    def _same_values(self, model_name, columns, key):
        """Ids of the rows that may hold ``key`` in ``columns``: the smallest index bucket of
        one of the columns, or every row when no column has an index for its value."""
        buckets = [
            self.m2o_index[model_name, column].get(value, {})
            for column, value in zip(columns, key)
            if value and (model_name, column) in self.m2o_index
        ]
        if not buckets:
            return self.store[model_name]
        return min(buckets, key=len)

    def _pending(self, field, record, value):
        key = _cache_key(field, record.env, record._ids[0])
        self.cache.values.setdefault(field, {})[key] = self._cache_value(field, value, record)

    def _call_inverse(self, field, records):
        group = [
            f
            for f in type(records)._fields.values()
            if f.inverse and _inverse_key(f) == _inverse_key(field)
        ]
        saved = self.protect(group, records._ids)
        try:
            if callable(field.inverse):
                field.inverse(records)
            else:
                getattr(records, field.inverse)()
        finally:
            self.unprotect(saved)
            if field.related and not field.store:
                self.cache.values.pop(field, None)

    # -- write ----------------------------------------------------------------------------------

    def _write_records(self, records, vals):
        env = records.env
        cls = type(records)
        self.check_model_access(env, cls._name, "write")
        self._check_fields(cls, vals)
        vals = dict(vals)
        if not env.su:
            for fname in vals:
                if cls._fields[fname].groups:
                    self.check_field_groups(env, cls._fields[fname], "write")
        for parent, (link, parent_vals) in self._split_inherited(cls, vals).items():
            if parent_vals:
                env[parent].browse(records.mapped(link).ids).write(parent_vals)
        if not vals:
            return
        ids = records._ids
        rows = self.store[cls._name]
        for rid in ids:
            if rid not in rows:
                raise self.missing(records, rid)
        fnames = list(vals)
        self.cache.loaded.setdefault(cls._name, set()).update(ids)
        before = self.collect_targets(cls._name, ids, fnames)
        written = [cls._fields[fname] for fname in fnames if cls._fields[fname].compute]
        saved = self.protect(written, ids)
        try:
            self._write_values(records, cls, vals)
        finally:
            self.unprotect(saved)
        after = self.collect_targets(cls._name, ids, fnames)
        for dep, targets in before.items():
            after.setdefault(dep, set()).update(targets)
        self._check_unique(cls, ids, fnames)
        exclude = {(field, rid) for field in written for rid in ids}
        self.recompute(env, after, exclude)
        self.validate_constraints(records, fnames)

    def _write_values(self, records, cls, vals):
        name = cls._name
        rows = self.store[name]
        inverse_calls = {}
        for fname, value in vals.items():
            field = cls._fields[fname]
            if fname in MAGIC_COLUMNS:
                continue
            if field.store and field.column_type and field.type != "many2many":
                self._write_column(records, field, value, rows)
                if field.inverse and field.compute:
                    inverse_calls.setdefault(_inverse_key(field), field)
            elif field.type in ("one2many", "many2many") and field.store and not field.compute:
                for record in records:
                    self.write_x2many(record, field, value)
            else:
                for record in records:
                    self._pending(field, record, value)
                if field.inverse:
                    inverse_calls.setdefault(_inverse_key(field), field)
        if "write_date" in cls._fields:
            now = _now()
            for rid in records._ids:
                self.set_value(name, rid, "write_uid", records.env.uid)
                self.set_value(name, rid, "write_date", now)
        for field in inverse_calls.values():
            self._call_inverse(field, records)

    def _write_column(self, records, field, value, rows):
        if field.translate:
            for record in records:
                rid = record._ids[0]
                new = self.convert_for_store(field, value, record, rows[rid].get(field.name))
                self.set_value(field.model_name, rid, field.name, new)
        else:
            new = self.convert_for_store(field, value, records)
            if field.required and _is_null(field, new):
                raise NotNullViolation(
                    'null value in column "%s" of relation "%s" violates not-null constraint'
                    % (field.name, type(records)._table)
                )
            for rid in records._ids:
                if rows[rid].get(field.name, self) != new:
                    self.set_value(field.model_name, rid, field.name, new)
        if field.groups:
            self.cache.fetched.setdefault(field, set()).update(records._ids)

    # -- x2many commands --------------------------------------------------------------------

    def _commands(self, field, value):
        if value is None or value is False:
            return [(5, 0, 0)]
        if hasattr(value, "_ids"):
            return [(6, 0, list(value._ids))]
        if not isinstance(value, (list, tuple)):
            raise ValueError("Wrong value for %s: %r" % (field, value))
        if all(isinstance(item, int) for item in value):
            return [(6, 0, list(value))]
        commands = []
        for command in value:
            if not isinstance(command, (list, tuple)) or not command or command[0] not in range(7):
                raise ValueError("Wrong value for %s: %r" % (field, value))
            commands.append(tuple(command) + (0,) * (3 - len(command)))
        return commands

    def write_x2many(self, record, field, value):
        """Apply ``Command`` tuples (or a list of ids, or records) to one record's x2many field."""
        commands = self._commands(field, value)
        if field.type == "one2many":
            self._write_one2many(record, field, commands)
        else:
            self._write_many2many(record, field, commands)

    def _write_one2many(self, record, field, commands):
        comodel = record.env[field.comodel_name]
        inverse = field.inverse_name
        rid = record._ids[0]
        inverse_field = comodel._fields[inverse]

        def detach(line_ids):
            lines = comodel.browse(line_ids)
            if inverse_field.required or inverse_field.ondelete == "cascade":
                lines.unlink()
            else:
                lines.write({inverse: False})

        for code, line_id, payload in commands:
            if code == 0:
                comodel.create(dict(payload or {}, **{inverse: rid}))
            elif code == 1:
                comodel.browse(line_id).write(payload)
            elif code == 2:
                comodel.browse(line_id).unlink()
            elif code == 3:
                detach([line_id])
            elif code == 4:
                comodel.browse(line_id).write({inverse: rid})
            elif code == 5:
                detach(list(self.m2o_index.get((field.comodel_name, inverse), {}).get(rid, ())))
            elif code == 6:
                keep = set(payload)
                current = list(self.m2o_index.get((field.comodel_name, inverse), {}).get(rid, ()))
                gone = [cid for cid in current if cid not in keep]
                if gone:
                    detach(gone)
                new = [cid for cid in payload if cid not in current]
                if new:
                    comodel.browse(new).write({inverse: rid})

    def _set_links(self, field, rid, ids):
        current = set(self.rel_ids(field, rid))
        wanted = list(dict.fromkeys(ids))
        for other in current - set(wanted):
            self.rel_link(field, rid, other, add=False)
        for other in wanted:
            if other not in current:
                self._check_exists(field, other)
                self.rel_link(field, rid, other)

    def _check_exists(self, field, other):
        if other not in self.store.get(field.comodel_name, {}):
            raise ForeignKeyViolation(
                'insert or update on table "%s" violates foreign key constraint: '
                "%s(%s) does not exist" % (field.relation, field.comodel_name, other)
            )

    def _write_many2many(self, record, field, commands):
        comodel = record.env[field.comodel_name]
        rid = record._ids[0]
        for code, other_id, payload in commands:
            if code == 0:
                self.rel_link(field, rid, comodel.create(payload or {}).id)
            elif code == 1:
                comodel.browse(other_id).write(payload)
            elif code == 2:
                comodel.browse(other_id).unlink()
            elif code == 3:
                self.rel_link(field, rid, other_id, add=False)
            elif code == 4:
                self._check_exists(field, other_id)
                self.rel_link(field, rid, other_id)
            elif code == 5:
                self._set_links(field, rid, ())
            elif code == 6:
                self._set_links(field, rid, payload)

    # -- unlink ---------------------------------------------------------------------------------

    def unlink_records(self, records):
        self.check_not_aborted()
        env = records.env
        cls = type(records)
        self.check_model_access(env, cls._name, "unlink")
        rows = self.store[cls._name]
        records = records.browse([rid for rid in records._ids if rid in rows])
        if not records:
            return
        for method_name, _at_uninstall in cls._ondelete_methods:
            getattr(records, method_name)()
        ids = set(records._ids)
        fnames = [fname for (model_name, fname) in self.triggers if model_name == cls._name]
        before = self.collect_targets(cls._name, records._ids, fnames)
        self._unlink_references(env, cls._name, ids)
        for field in cls._fields.values():
            if field.type == "many2many" and field.store:
                for rid in ids:
                    self._set_links(field, rid, ())
        for rid in records._ids:
            if rid in rows:
                self.delete_row(cls._name, rid)
        self.cache.invalidate(cls._name, None, records._ids)
        self.recompute(env, before)

    def _unlink_references(self, env, model_name, ids):
        for field in self.m2o_refs.get(model_name, ()):
            index = self.m2o_index.get((field.model_name, field.name))
            if index is not None:
                referencing = [cid for rid in ids for cid in index.get(rid, ())]
            else:
                referencing = [
                    cid
                    for cid, row in self.store[field.model_name].items()
                    if row.get(field.name) in ids
                ]
            if field.model_name == model_name:
                referencing = [cid for cid in referencing if cid not in ids]
            if not referencing:
                continue
            if field.ondelete == "cascade":
                env(su=True)[field.model_name].browse(referencing).unlink()
            elif field.ondelete == "restrict":
                raise ForeignKeyViolation(
                    'update or delete on table "%s" violates foreign key constraint of %s'
                    % (self.models[model_name]._table, field)
                )
            else:
                for cid in referencing:
                    if cid in self.store[field.model_name]:
                        self.set_value(field.model_name, cid, field.name, False)
        for cls in self.models.values():
            for field in cls._fields.values():
                if field.type == "many2many" and field.store and field.comodel_name == model_name:
                    table, side = self._relation(field)
                    for rid in ids:
                        for owner in list(table[1 - side].get(rid, ())):
                            self.rel_link(field, owner, rid, add=False)

    # -- constraints ----------------------------------------------------------------------------

    def validate_constraints(self, records, fnames):
        fnames = set(fnames)
        for method_name, names in type(records)._constraint_methods:
            if fnames.intersection(names):
                getattr(records, method_name)()

    # -- search ---------------------------------------------------------------------------------


def _now():
    """The current naive UTC time to the second, as the log columns keep it."""
    return datetime.datetime.utcfromtimestamp(int(time.time()))


def _add_selection(selection, additions):
    result = list(selection) if isinstance(selection, list) else []
    for item in additions:
        values = [value for value, _label in result]
        if isinstance(item, (list, tuple)) and len(item) == 2:
            if item[0] in values:
                result[values.index(item[0])] = tuple(item)
            else:
                result.append(tuple(item))
    return result


def _log_field(name):
    if name.endswith("_uid"):
        return fields.Many2one(
            "res.users",
            string="Created by" if name == "create_uid" else "Last Updated by",
            readonly=True,
        )
    return fields.Datetime(
        string="Created on" if name == "create_date" else "Last Updated on", readonly=True
    )


def _reader_of(field):
    if field.type == "one2many" and field.store:
        return Engine.read_one2many
    if field.store and field.type == "many2many":
        return Engine.read_many2many
    if field.store and field.column_type:
        return Engine.read_stored
    return Engine.read_computed


def _indexable(field):
    """Whether the stored values of ``field`` can key an index (translations are dicts)."""
    return (
        field is not None
        and field.store
        and bool(field.column_type)
        and not field.translate
        and field.type not in ("many2many", "json")
    )


def _unique_constraints(cls):
    """(name, field names) of the ``unique(...)`` entries of ``_sql_constraints``."""
    found = []
    for klass in reversed(cls.__mro__):
        for name, definition, _message in klass.__dict__.get("_sql_constraints", ()):
            match = re.match(r"\s*unique\s*\(([^)]*)\)\s*$", definition, re.IGNORECASE)
            if match:
                columns = tuple(column.strip() for column in match.group(1).split(","))
                found = [item for item in found if item[0] != name] + [(name, columns)]
    return found


def _cache_key(field, env, rid):
    return (rid, env.lang) if field._context_dependent else rid


def _compute_key(field):
    return field.compute if isinstance(field.compute, str) else id(field)


def _inverse_key(field):
    return field.inverse if isinstance(field.inverse, str) else id(field)


def _compute_groups(cls):
    groups = {}
    for field in cls._fields.values():
        if field.compute:
            groups.setdefault(_compute_key(field), []).append(field)
    return groups


def _collect_marked(cls, marker):
    """Names of the methods carrying ``marker`` (with its value), latest definition first."""
    found = []
    seen = set()
    for klass in cls.__mro__:
        for name, member in klass.__dict__.items():
            if name in seen or not callable(member):
                continue
            seen.add(name)
            value = getattr(member, marker, None)
            if value is not None:
                found.append((name, set(value) if isinstance(value, (list, tuple)) else value))
    return found


__all__ = ["Engine"]
