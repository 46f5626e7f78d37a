"""Creating, writing and deleting records in the rows of a registry.

Each create or write runs as one statement: the database's checks (not-null
columns, foreign keys, ``unique(...)`` constraints) refuse it whole. Stored
computed fields depending on what changed are recomputed afterwards, and the
``api.constrains`` methods of the written fields run last.
"""

import datetime
import time
from collections.abc import Mapping

from ..models import MAGIC_COLUMNS
from ..sql_db import ForeignKeyViolation, IntegrityError, NotNullViolation, UniqueViolation


class Crud:
    """Create, write and unlink of the records of one registry, with x2many commands."""

    def __init__(self, registry):
        self.registry = registry

    # -- conversions --------------------------------------------------------------------------

    def convert_for_store(self, field, value, record, previous=None):
        converted = field.convert_to_cache(value, record)
        dangling = (
            field.type == "many2one"
            and converted
            and converted not in self.registry.store.get(field.comodel_name, {})
        )
        if dangling:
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
        self.registry.check_not_aborted()
        mark = self.registry.begin_savepoint()
        try:
            result = run(*args)
        except IntegrityError:
            self.registry.rollback_savepoint(mark)
            # the transaction refuses every command until a savepoint is rolled back
            self.registry.aborted = True
            raise
        except BaseException:
            self.registry.release_savepoint(mark)
            raise
        self.registry.release_savepoint(mark)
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
        self.registry.check_model_access(env, cls._name, "create")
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
            rid = self.registry.next_ids[name] = self.registry.next_ids[name] + 1
            row, later = self._create_row(model, cls, vals, rid)
            self.registry.insert_row(name, rid, row)
            rows.append((rid, vals, later))
        records = model.browse([rid for rid, _vals, _later in rows])
        self._after_create(records, cls, rows)
        return records

    def _create_row(self, model, cls, vals, rid):
        row = {}
        later = {}
        for field, value in _settable_values(cls, vals):
            if field.store and field.column_type and field.type != "many2many":
                row[field.name] = self.convert_for_store(field, value, model)
            else:
                later[field.name] = value
        if "create_date" in cls._fields:
            now = _now()
            row["create_uid"] = row["write_uid"] = model.env.uid
            row["create_date"] = row["write_date"] = now
        return row, later

    def _after_create(self, records, cls, rows):
        env = records.env
        for field in cls._grouped_fields:
            self.registry.cache.fetched.setdefault(field, set()).update(records._ids)
        self.registry.cache.loaded.setdefault(cls._name, set()).update(records._ids)
        inverse_calls = {}
        for rid, _vals, later in rows:
            record = records.browse(rid)
            for fname, value in later.items():
                field = cls._fields[fname]
                if field.type in ("one2many", "many2many") and field.store and not field.compute:
                    self.write_x2many(record, field, value)
                elif field.inverse:
                    self.registry.compute._pending(field, record, value)
                    inverse_calls.setdefault(_inverse_key(field), (field, []))[1].append(rid)
                elif not field.store:
                    self.registry.compute._pending(field, record, value)
        for rid, vals, later in rows:
            for fname in vals:
                field = cls._fields[fname]
                if field.store and field.compute and field.inverse and fname not in later:
                    inverse_calls.setdefault(_inverse_key(field), (field, []))[1].append(rid)
        self._compute_new(records, cls, rows)
        for field, ids in inverse_calls.values():
            self._call_inverse(field, records.browse(ids))
        for rid, _vals, _later in rows:
            self._check_required(cls, rid)
        self._check_unique(cls, records._ids, None)
        fnames = set()
        for _rid, vals, _later in rows:
            fnames.update(vals)
        compute = self.registry.compute
        compute.recompute(
            env, compute.collect_targets(cls._name, records._ids, fnames, skip_self=True)
        )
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
                self.registry.compute.compute_field_values(field, records.browse(ids))
                computed.extend(f.name for f in group)
        if computed:
            compute = self.registry.compute
            compute.recompute(
                records.env, compute.collect_targets(cls._name, records._ids, computed)
            )

    def _check_required(self, cls, rid):
        row = self.registry.store[cls._name].get(rid)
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
        rows = self.registry.store[cls._name]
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
            self.registry.m2o_index[model_name, column].get(value, {})
            for column, value in zip(columns, key, strict=True)
            if value and (model_name, column) in self.registry.m2o_index
        ]
        if not buckets:
            return self.registry.store[model_name]
        return min(buckets, key=len)

    def _call_inverse(self, field, records):
        group = [
            f
            for f in type(records)._fields.values()
            if f.inverse and _inverse_key(f) == _inverse_key(field)
        ]
        try:
            self.registry.compute.run_protected(group, records, field.inverse)
        finally:
            if field.related and not field.store:
                self.registry.cache.values.pop(field, None)

    # -- write --------------------------------------------------------------------------------

    def _write_records(self, records, vals):
        env = records.env
        cls = type(records)
        self.registry.check_model_access(env, cls._name, "write")
        self._check_fields(cls, vals)
        vals = dict(vals)
        if not env.su:
            for fname in vals:
                if cls._fields[fname].groups:
                    self.registry.check_field_groups(env, cls._fields[fname], "write")
        for parent, (link, parent_vals) in self._split_inherited(cls, vals).items():
            if parent_vals:
                env[parent].browse(records.mapped(link).ids).write(parent_vals)
        if not vals:
            return
        ids = records._ids
        rows = self.registry.store[cls._name]
        for rid in ids:
            if rid not in rows:
                raise self.registry.missing(records, rid)
        fnames = list(vals)
        self.registry.cache.loaded.setdefault(cls._name, set()).update(ids)
        compute = self.registry.compute
        before = compute.collect_targets(cls._name, ids, fnames)
        written = [cls._fields[fname] for fname in fnames if cls._fields[fname].compute]
        saved = compute.protect(written, ids)
        try:
            self._write_values(records, cls, vals)
        finally:
            compute.unprotect(saved)
        after = compute.collect_targets(cls._name, ids, fnames)
        for dep, targets in before.items():
            after.setdefault(dep, set()).update(targets)
        self._check_unique(cls, ids, fnames)
        exclude = {(field, rid) for field in written for rid in ids}
        compute.recompute(env, after, exclude)
        self.validate_constraints(records, fnames)

    def _write_values(self, records, cls, vals):
        name = cls._name
        rows = self.registry.store[name]
        inverse_calls = {}
        for field, value in _settable_values(cls, vals):
            if field.store and field.column_type and field.type != "many2many":
                self._write_column(records, field, value, rows)
                if field.inverse and field.compute:
                    inverse_calls.setdefault(_inverse_key(field), field)
            elif field.type in ("one2many", "many2many") and field.store and not field.compute:
                for record in records:
                    self.write_x2many(record, field, value)
            else:
                for record in records:
                    self.registry.compute._pending(field, record, value)
                if field.inverse:
                    inverse_calls.setdefault(_inverse_key(field), field)
        if "write_date" in cls._fields:
            now = _now()
            for rid in records._ids:
                self.registry.set_value(name, rid, "write_uid", records.env.uid)
                self.registry.set_value(name, rid, "write_date", now)
        for field in inverse_calls.values():
            self._call_inverse(field, records)

    def _write_column(self, records, field, value, rows):
        if field.translate:
            for record in records:
                rid = record._ids[0]
                new = self.convert_for_store(field, value, record, rows[rid].get(field.name))
                self.registry.set_value(field.model_name, rid, field.name, new)
        else:
            new = self.convert_for_store(field, value, records)
            if field.required and _is_null(field, new):
                raise NotNullViolation(
                    'null value in column "%s" of relation "%s" violates not-null constraint'
                    % (field.name, type(records)._table)
                )
            for rid in records._ids:
                if rows[rid].get(field.name, self) != new:
                    self.registry.set_value(field.model_name, rid, field.name, new)
        if field.groups:
            self.registry.cache.fetched.setdefault(field, set()).update(records._ids)

    # -- x2many commands ----------------------------------------------------------------------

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
        lines_of = self.registry.m2o_index.get((field.comodel_name, inverse), {})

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
                detach(list(lines_of.get(rid, ())))
            elif code == 6:
                keep = set(payload)
                current = list(lines_of.get(rid, ()))
                gone = [cid for cid in current if cid not in keep]
                if gone:
                    detach(gone)
                new = [cid for cid in payload if cid not in current]
                if new:
                    comodel.browse(new).write({inverse: rid})

    def _set_links(self, field, rid, ids):
        current = set(self.registry.rel_ids(field, rid))
        wanted = list(dict.fromkeys(ids))
        for other in current - set(wanted):
            self.registry.rel_link(field, rid, other, add=False)
        for other in wanted:
            if other not in current:
                self._check_exists(field, other)
                self.registry.rel_link(field, rid, other)

    def _check_exists(self, field, other):
        if other not in self.registry.store.get(field.comodel_name, {}):
            raise ForeignKeyViolation(
                'insert or update on table "%s" violates foreign key constraint: '
                "%s(%s) does not exist" % (field.relation, field.comodel_name, other)
            )

    def _write_many2many(self, record, field, commands):
        comodel = record.env[field.comodel_name]
        rid = record._ids[0]
        for code, other_id, payload in commands:
            if code == 0:
                self.registry.rel_link(field, rid, comodel.create(payload or {}).id)
            elif code == 1:
                comodel.browse(other_id).write(payload)
            elif code == 2:
                comodel.browse(other_id).unlink()
            elif code == 3:
                self.registry.rel_link(field, rid, other_id, add=False)
            elif code == 4:
                self._check_exists(field, other_id)
                self.registry.rel_link(field, rid, other_id)
            elif code == 5:
                self._set_links(field, rid, ())
            elif code == 6:
                self._set_links(field, rid, payload)

    # -- unlink -------------------------------------------------------------------------------

    def unlink_records(self, records):
        self.registry.check_not_aborted()
        env = records.env
        cls = type(records)
        self.registry.check_model_access(env, cls._name, "unlink")
        rows = self.registry.store[cls._name]
        records = records.browse([rid for rid in records._ids if rid in rows])
        if not records:
            return
        for method_name, _at_uninstall in cls._ondelete_methods:
            getattr(records, method_name)()
        ids = set(records._ids)
        compute = self.registry.compute
        fnames = [fname for (model_name, fname) in compute.triggers if model_name == cls._name]
        before = compute.collect_targets(cls._name, records._ids, fnames)
        self._unlink_references(env, cls._name, ids)
        for field in cls._fields.values():
            if field.type == "many2many" and field.store:
                for rid in ids:
                    self._set_links(field, rid, ())
        for rid in records._ids:
            if rid in rows:
                self.registry.delete_row(cls._name, rid)
        # as Odoo does: the whole cache, since what was set null or deleted in cascade
        # changes what other records' computed fields read
        self.registry.cache.clear()
        compute.recompute(env, before)

    def _unlink_references(self, env, model_name, ids):
        for field in self.registry.compute.m2o_refs.get(model_name, ()):
            index = self.registry.m2o_index.get((field.model_name, field.name))
            if index is not None:
                referencing = [cid for rid in ids for cid in index.get(rid, ())]
            else:
                referencing = [
                    cid
                    for cid, row in self.registry.store[field.model_name].items()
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
                    % (self.registry.models[model_name]._table, field)
                )
            else:
                for cid in referencing:
                    if cid in self.registry.store[field.model_name]:
                        self.registry.set_value(field.model_name, cid, field.name, False)
        for cls in self.registry.models.values():
            for field in cls._fields.values():
                if field.type == "many2many" and field.store and field.comodel_name == model_name:
                    table, side = self.registry._relation(field)
                    for rid in ids:
                        for owner in list(table[1 - side].get(rid, ())):
                            self.registry.rel_link(field, owner, rid, add=False)

    # -- constraints --------------------------------------------------------------------------

    def validate_constraints(self, records, fnames):
        fnames = set(fnames)
        for method_name, names in type(records)._constraint_methods:
            if fnames.intersection(names):
                getattr(records, method_name)()


def _settable_values(cls, vals):
    """(field, value) of each of ``vals`` but the log columns, which the ORM sets itself."""
    return [
        (cls._fields[fname], value) for fname, value in vals.items() if fname not in MAGIC_COLUMNS
    ]


def _is_null(field, value):
    if field.type == "boolean":
        return value is None
    if field.type in ("integer", "float", "monetary"):
        return value is None
    return value is None or value is False


def _now():
    """The current naive UTC time to the second, as the log columns keep it."""
    return datetime.datetime.utcfromtimestamp(int(time.time()))


def _inverse_key(field):
    return field.inverse if isinstance(field.inverse, str) else id(field)
