"""Building the registry classes of the models, as add-ons are loaded.

``ModelSetup`` combines the definition classes of every add-on declaring a
model (``_inherit``, ``_inherits`` and delegation included) into one registry
class per model, makes its fields, resolves their relations and dependencies,
creates the indexes the relations need and fills the columns a later add-on
adds to existing rows.
"""

import re

from .. import fields
from ..models import LOG_ACCESS_COLUMNS, MAGIC_COLUMNS, MetaModel, is_definition_class
from .computation import compute_groups, reader_of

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


class ModelSetup:
    """Building the model classes of one registry from the add-ons' definition classes."""

    def __init__(self, registry):
        self.registry = registry
        self.definitions = {}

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
        models = self.registry.models
        affected = self._affected(touched)
        order = self._build_order(affected)
        previous = {name: set(models[name]._fields) for name in order if name in models}
        for name in order:
            models[name] = self._build_class(name)
        for name in order:
            self._setup_fields(models[name])
        for name in order:
            self._setup_relations(models[name])
            self._drop_unfit_indexes(models[name])
        self.registry.compute._build_triggers()
        for name in order:
            self._init_storage(models[name], previous.get(name))

    def _build_class(self, name):
        definitions = self.definitions[name]
        bases = []
        for cls in definitions:
            for parent in cls.__dict__.get("_inherit") or ():
                if parent != name:
                    bases.append(self.registry.models[parent])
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
            for pname, pfield in self.registry.models[parent]._fields.items():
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
        models = self.registry.models
        for field in cls._fields.values():
            if (
                field.type == "many2one"
                and "ondelete" not in field.args
                and cls._transient
                and field.comodel_name in models
                and not models[field.comodel_name]._transient
            ):
                # wizards must never block deleting the records they point at
                field.ondelete = "cascade" if field.required else "set null"
            if field.relational and field.comodel_name not in models:
                raise TypeError(
                    "Field %s with unknown comodel_name %r" % (field, field.comodel_name)
                )
            if field.related:
                try:
                    field.setup_related(self.registry)
                except (KeyError, AttributeError) as error:
                    raise ValueError(
                        "Field %s: invalid related path %r (%s)" % (field, field.related, error)
                    ) from None
            if field.type == "many2many":
                field.setup_relation(cls._table, models[field.comodel_name]._table)
                self.registry._relation(field)
            if field.type == "one2many" and not field.related:
                comodel = models[field.comodel_name]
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
            field._reader = reader_of(field)
            field._depends = self._field_depends(cls, field)
            field._context_dependent = self._is_context_dependent(cls, field)
            field._context_keys = self._context_keys(cls, field)
        cls._constraint_methods = _collect_marked(cls, "_constrains")
        cls._ondelete_methods = _collect_marked(cls, "_ondelete")
        cls._compute_groups = compute_groups(cls)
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
        # as PostgreSQL does with an index=True column, terms on it find their rows
        for field in cls._fields.values():
            if field.index and _indexable(field) and not field.relational:
                self._ensure_index(cls._name, field.name)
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

    def _context_keys(self, cls, field):
        """The context keys a non-stored computed value depends on, besides the language."""
        if field.store or not field.compute:
            return ()
        method = field.compute if callable(field.compute) else getattr(cls, field.compute, None)
        return tuple(field.depends_context or getattr(method, "_depends_context", None) or ())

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
            field = self.registry.models[current]._fields[name]
            result.append(field)
            current = field.comodel_name if field.relational else None
        return result

    def _ensure_index(self, model_name, fname):
        key = (model_name, fname)
        if key in self.registry.m2o_index:
            return
        index = self.registry.m2o_index[key] = {}
        self.registry.indexed_fields.setdefault(model_name, []).append(fname)
        for rid, row in self.registry.store.get(model_name, {}).items():
            if row.get(fname):
                index.setdefault(row[fname], {})[rid] = None

    def _drop_unfit_indexes(self, cls):
        """Forget the indexes of columns that a later definition removed or made translated."""
        fnames = self.registry.indexed_fields.get(cls._name, [])
        for fname in [fname for fname in fnames if not _indexable(cls._fields.get(fname))]:
            fnames.remove(fname)
            del self.registry.m2o_index[cls._name, fname]

    def _init_storage(self, cls, previous_fields):
        registry = self.registry
        name = cls._name
        registry.store.setdefault(name, {})
        registry.next_ids.setdefault(name, 0)
        if previous_fields is None or not registry.store[name]:
            return
        new_fields = [
            field
            for fname, field in cls._fields.items()
            if fname not in previous_fields and field.store
        ]
        if not new_fields:
            return
        env = registry.su_env()
        records = env[name].browse(list(registry.store[name]))
        for field in new_fields:
            if field.compute:
                registry.compute.compute_field_values(field, records)
            elif field.default is not None and field.column_type:
                for record in records:
                    value = field.default(record) if callable(field.default) else field.default
                    registry.set_value(
                        name,
                        record.id,
                        field.name,
                        registry.crud.convert_for_store(field, value, record),
                    )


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
