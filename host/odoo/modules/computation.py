"""Computed fields, and the values fields read.

Stored computed fields are kept up to date: each field a compute depends on
(through dotted paths too) triggers its recomputation, on the records found by
following the path backwards, as soon as it changes. Values of non-stored
computed fields live in the transaction's cache. The readers give a field's
value for one record: from its row, its relation, the cache or its compute.
"""

from ..osv.expression import domain_list

_MAX_RECOMPUTE_DEPTH = 64


class Computation:
    """Triggers, recomputation, computing and reading of field values of one registry."""

    def __init__(self, registry):
        self.registry = registry
        self.triggers = {}
        self.m2o_refs = {}
        self.protected = {}

    # -- dependencies -------------------------------------------------------------------------

    def _build_triggers(self):
        self.triggers = {}
        self.m2o_refs = {}
        for cls in self.registry.models.values():
            for field in cls._fields.values():
                if field.type == "many2one" and field.store:
                    self.m2o_refs.setdefault(field.comodel_name, []).append(field)
                    # finding the records that point at a record must not scan their table
                    self.registry.setup._ensure_index(cls._name, field.name)
        for cls in self.registry.models.values():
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
        walk = self.registry.setup.resolve_path(model_name, prefix)
        if not all(self.registry._followable(field) for field in walk):
            return None
        return walk[::-1]

    def _add_dependency(self, field, model_name, path, prefix, seen):
        current = model_name
        for position, fname in enumerate(path):
            model = self.registry.models.get(current)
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
        comodel = self.registry.models.get(field.comodel_name)
        return [
            other
            for other in (comodel._fields.values() if comodel else ())
            if other.type == "many2many"
            and other.store
            and other is not field
            and other.relation == field.relation
            and other.column1 == field.column2
        ]

    # -- recomputation ------------------------------------------------------------------------

    def collect_targets(self, model_name, ids, fnames, skip_self=False):
        """Stored computed fields to recompute (and ids) after ``fnames`` changed on ``ids``."""
        result = {}
        for fname in fnames:
            for dep, prefix, walk in self.triggers.get((model_name, fname), ()):
                if not dep.store:
                    self.registry.cache.values.pop(dep, None)
                    continue
                if not prefix:
                    if skip_self:
                        continue
                    targets = ids
                elif walk is not None:
                    targets = self._follow_back(walk, ids)
                else:
                    targets = self.registry.domains.search_ids_su(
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
            ids = self.registry._referrers(field, ids)
        return ids

    def recompute(self, env, targets, exclude=(), depth=0):
        if depth > _MAX_RECOMPUTE_DEPTH:
            raise RecursionError("Stored computed fields depend on each other without end")
        done = set()
        for dep, ids in targets.items():
            group = type(env[dep.model_name])._compute_groups[compute_key(dep)]
            if group[0] in done:
                continue
            done.add(group[0])
            rows = self.registry.store[dep.model_name]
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
            return self.registry.rel_ids(field, rid)
        return self.registry.store[field.model_name][rid].get(field.name)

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
        group = type(records)._compute_groups.get(compute_key(field), [field])
        if field.compute_sudo and field.store:
            records = records.sudo()
        self.run_protected(group, records, field.compute)

    def run_protected(self, group, records, method):
        """Run a compute or inverse ``method`` (a callable or a method name) on ``records``.

        Meanwhile, a value assigned to a field of ``group`` on them is the
        method's result, kept as is (``assign_computed``), not a write.
        """
        saved = self.protect(group, records._ids)
        try:
            if callable(method):
                method(records)
            else:
                getattr(records, method)()
        finally:
            self.unprotect(saved)

    # -- cached and assigned values -----------------------------------------------------------

    def assign_computed(self, records, field, value):
        """Value given by a compute method: stored for stored fields, cached for the others."""
        for record in records:
            rid = record._ids[0]
            if field.store and field.type == "many2many":
                self.registry.crud._set_links(field, rid, self._x2many_ids(field, value))
            elif field.store:
                new = self.registry.crud.convert_for_store(field, value, record)
                if self.registry.store[field.model_name][rid].get(field.name) != new:
                    self.registry.set_value(field.model_name, rid, field.name, new)
            else:
                self._pending(field, record, value)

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

    def _pending(self, field, record, value):
        """Cache ``value`` as the value of ``field`` for ``record`` (a single record)."""
        key = cache_key(field, record.env, record._ids[0])
        self.registry.cache.values.setdefault(field, {})[key] = self._cache_value(
            field, value, record
        )

    # -- readers ------------------------------------------------------------------------------

    def read_stored(self, record, field, rid):
        env = record.env
        loaded = self.registry.cache.loaded.get(field.model_name)
        if loaded is None:
            loaded = self.registry.cache.loaded[field.model_name] = set()
        if rid not in loaded:
            self.registry.check_not_aborted()
        if not env.su:
            if rid not in loaded:
                self.registry.check_model_access(env, field.model_name, "read")
            if field.groups:
                fetched = self.registry.cache.fetched.setdefault(field, set())
                if rid not in fetched:
                    self.registry.check_field_groups(env, field, "read")
                    fetched.add(rid)
        elif field.groups:
            self.registry.cache.fetched.setdefault(field, set()).add(rid)
        row = self.registry.store[field.model_name].get(rid)
        if row is None:
            raise self.registry.missing(record, rid)
        loaded.add(rid)
        value = row.get(field.name)
        if value is None:
            return field.null()
        if field.translate and isinstance(value, dict):
            return field.get_translation(value, env.lang or "en_US")
        return value

    def read_computed(self, record, field, rid):
        key = cache_key(field, record.env, rid)
        values = self.registry.cache.values.get(field)
        if values is not None and key in values:
            return values[key]
        if not field.compute:
            return field.null()
        if not type(record)._abstract and rid not in self.registry.store[field.model_name]:
            raise self.registry.missing(record, rid)
        self.compute_field_values(field, record.browse(rid))
        values = self.registry.cache.values.get(field, {})
        if key not in values:
            raise ValueError(
                "Compute method failed to assign %s(%r,).%s" % (record._name, rid, field.name)
            )
        return values[key]

    def read_one2many(self, record, field, rid):
        children = self.registry.m2o_index.get((field.comodel_name, field.inverse_name), {}).get(
            rid
        )
        if not children:
            return ()
        return self._visible_ids(record, field, list(children))

    def read_many2many(self, record, field, rid):
        ids = self.registry.rel_ids(field, rid)
        if not ids:
            return ()
        return self._visible_ids(record, field, list(ids))

    def _visible_ids(self, record, field, ids):
        comodel = record.env[field.comodel_name]
        # as Odoo reads an x2many: a search of the comodel, on its domain and in its order
        inverse = [(field.inverse_name, "in", record.ids)] if field.type == "one2many" else []
        self.registry.domains.check_search_fields(
            comodel, domain_list(field, record) + inverse, comodel._order
        )
        if "active" in comodel._fields and record.env.context.get("active_test", True):
            rows = self.registry.store[field.comodel_name]
            ids = [cid for cid in ids if rows[cid].get("active")]
        if field.domain and isinstance(field.domain, list):
            matching = self.registry.domains.search_ids(
                comodel.with_context(active_test=False), field.domain, among=ids
            )
            ids = [cid for cid in ids if cid in matching]
        return tuple(self.registry.ordering.order_ids(comodel, ids, comodel._order))


def reader_of(field):
    """The ``Computation`` method that reads the value of ``field`` for a record."""
    if field.type == "one2many" and field.store:
        return Computation.read_one2many
    if field.store and field.type == "many2many":
        return Computation.read_many2many
    if field.store and field.column_type:
        return Computation.read_stored
    return Computation.read_computed


def cache_key(field, env, rid):
    if not field._context_dependent:
        return rid
    keys = getattr(field, "_context_keys", ())
    return (rid, env.lang, *(_frozen(env.context.get(key)) for key in keys))


def _frozen(value):
    """A context value as a hashable key: lists become tuples, recordsets their ids."""
    if hasattr(value, "_ids"):
        return tuple(value._ids)
    if isinstance(value, (list, tuple, set)):
        return tuple(_frozen(item) for item in value)
    return value


def compute_key(field):
    return field.compute if isinstance(field.compute, str) else id(field)


def compute_groups(cls):
    """The fields of ``cls`` computed together, by the compute method they share."""
    groups = {}
    for field in cls._fields.values():
        if field.compute:
            groups.setdefault(compute_key(field), []).append(field)
    return groups
