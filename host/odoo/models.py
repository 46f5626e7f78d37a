"""Model classes and recordsets.

Add-ons define models by subclassing ``Model``, ``AbstractModel`` or
``TransientModel`` in a module under ``odoo.addons.<addon>``. ``MetaModel``
checks that module, sets ``_module``, turns a string ``_inherit`` into a list
and collects each definition class per add-on. A registry then builds one class
per model with ``type(name, bases, {...})`` (through this metaclass) whose bases
are the definition classes, latest add-on first, so ``super()`` reaches the
previous definition across add-ons.

A recordset is an instance of a registry class holding an environment and a
tuple of ids; every operation works on recordsets.
"""

import collections
import logging

from . import api
from .exceptions import AccessError, MissingError, UserError, ValidationError  # noqa: F401 - Odoo exports them here
from .osv import expression
from .tools.misc import OrderedSet, frozendict

_logger = logging.getLogger(__name__)

LOG_ACCESS_COLUMNS = ("create_uid", "create_date", "write_uid", "write_date")
MAGIC_COLUMNS = ("id",) + LOG_ACCESS_COLUMNS
READ_GROUP_AGGREGATES = {"sum": sum, "max": max, "min": min, "count": len}


class MetaModel(type):
    """Metaclass of every model class.

    ``module_to_models`` maps an add-on name to its definition classes in the
    order they were created, which is the order the registry combines them in.
    """

    module_to_models = collections.defaultdict(list)

    def __new__(meta, name, bases, attrs):
        # records hold their environment and ids only: a non-field attribute cannot be set
        attrs.setdefault("__slots__", ())
        if attrs.get("_register", True):
            module = attrs.get("__module__") or ""
            assert module.startswith("odoo.addons."), (
                "Invalid import of %s.%s, it should start with 'odoo.addons'." % (module, name)
            )
            attrs.setdefault("_module", module.split(".")[2])
            inherit = attrs.get("_inherit")
            if isinstance(inherit, str):
                attrs["_inherit"] = [inherit]
            elif inherit is not None:
                attrs["_inherit"] = list(inherit)
            if not attrs.get("_name") and len(attrs.get("_inherit") or ()) == 1:
                attrs["_name"] = attrs["_inherit"][0]
        return super().__new__(meta, name, bases, attrs)

    def __init__(self, name, bases, attrs):
        super().__init__(name, bases, attrs)
        if attrs.get("_register", True):
            self.module_to_models[self._module].append(self)


def is_definition_class(klass):
    """A class written by an add-on, as opposed to the ORM's bases and registry classes."""
    return isinstance(klass, MetaModel) and klass.__dict__.get("_register", True) is not False


class BaseModel(metaclass=MetaModel):
    """Base of all models; holds the recordset API."""

    __slots__ = ("env", "_ids")
    _register = False
    _abstract = True
    _transient = False
    _auto = False
    _name = None
    _description = None
    _inherit = ()
    _inherits = frozendict()
    _table = None
    _rec_name = None
    _rec_names_search = None
    _order = "id"
    _parent_name = "parent_id"
    _parent_store = False
    _active_name = None
    _log_access = True
    _check_company_auto = False
    _sql_constraints = []
    _fields = {}
    _module = None
    _original_module = None

    def __init__(self, env, ids, prefetch_ids=None):
        self.env = env
        self._ids = tuple(ids)

    @classmethod
    def _browse(cls, env, ids):
        records = object.__new__(cls)
        records.env = env
        records._ids = ids
        return records

    # -- environment ----------------------------------------------------------------

    @property
    def _context(self):
        return self.env.context

    @property
    def _cr(self):
        return self.env.cr

    @property
    def _uid(self):
        return self.env.uid

    @property
    def pool(self):
        return self.env.registry

    @property
    def ids(self):
        return list(self._ids)

    def browse(self, ids=None):
        """Records of this model with the given id or ids, in this environment."""
        if not ids:
            ids = ()
        elif isinstance(ids, int):
            ids = (ids,)
        else:
            ids = tuple(ids)
        return self._browse(self.env, ids)

    def with_env(self, env):
        return self._browse(env, self._ids)

    def with_context(self, *args, **kwargs):
        """These records with a context made of ``args[0]`` (or the current one) and ``kwargs``."""
        context = dict(args[0] if args else self.env.context, **kwargs)
        if (
            args
            and "allowed_company_ids" in self.env.context
            and "allowed_company_ids" not in args[0]
        ):
            context["allowed_company_ids"] = self.env.context["allowed_company_ids"]
        return self.with_env(self.env(context=context))

    def with_user(self, user):
        if not user:
            return self
        return self.with_env(self.env(user=user, su=False))

    def with_company(self, company):
        if not company:
            return self
        company_id = company.id if hasattr(company, "_ids") else company
        allowed = [company_id] + [
            cid for cid in self.env.context.get("allowed_company_ids", []) if cid != company_id
        ]
        return self.with_context(allowed_company_ids=allowed)

    def sudo(self, flag=True):
        if self.env.su == bool(flag):
            return self
        return self.with_env(self.env(su=bool(flag)))

    # -- recordset protocol ------------------------------------------------------------

    def __iter__(self):
        env = self.env
        for rid in self._ids:
            yield self._browse(env, (rid,))

    def __reversed__(self):
        for rid in reversed(self._ids):
            yield self._browse(self.env, (rid,))

    def __len__(self):
        return len(self._ids)

    def __bool__(self):
        return bool(self._ids)

    __nonzero__ = __bool__

    def __contains__(self, item):
        if isinstance(item, BaseModel) and self._name == item._name:
            return len(item) == 1 and item._ids[0] in self._ids
        if isinstance(item, str):
            return item in self._fields
        if isinstance(item, BaseModel):
            raise TypeError("inconsistent models in: %s in %s" % (item, self))
        raise TypeError("unsupported operand types in: %r in %s" % (item, self))

    def _check_same_model(self, other, operator):
        if not isinstance(other, BaseModel) or self._name != other._name:
            raise TypeError("inconsistent models in: %s %s %s" % (self, operator, other))

    def __add__(self, other):
        return self.concat(other)

    def concat(self, *args):
        ids = list(self._ids)
        for other in args:
            self._check_same_model(other, "+")
            ids.extend(other._ids)
        return self.browse(ids)

    def __or__(self, other):
        return self.union(other)

    def union(self, *args):
        ids = OrderedSet(self._ids)
        for other in args:
            self._check_same_model(other, "|")
            ids.update(other._ids)
        return self.browse(list(ids))

    def __and__(self, other):
        self._check_same_model(other, "&")
        other_ids = set(other._ids)
        return self.browse([rid for rid in OrderedSet(self._ids) if rid in other_ids])

    def __sub__(self, other):
        self._check_same_model(other, "-")
        other_ids = set(other._ids)
        return self.browse([rid for rid in self._ids if rid not in other_ids])

    def __eq__(self, other):
        if not isinstance(other, BaseModel):
            return NotImplemented
        return self._name == other._name and set(self._ids) == set(other._ids)

    def __lt__(self, other):
        self._check_same_model(other, "<")
        return set(self._ids) < set(other._ids)

    def __le__(self, other):
        self._check_same_model(other, "<=")
        return set(self._ids) <= set(other._ids)

    def __gt__(self, other):
        self._check_same_model(other, ">")
        return set(self._ids) > set(other._ids)

    def __ge__(self, other):
        self._check_same_model(other, ">=")
        return set(self._ids) >= set(other._ids)

    def __hash__(self):
        return hash((self._name, frozenset(self._ids)))

    def __repr__(self):
        return "%s%r" % (self._name, self._ids)

    def __int__(self):
        return self.id or 0

    def __getitem__(self, key):
        if isinstance(key, str):
            return self._fields[key].__get__(self, type(self))
        if isinstance(key, slice):
            return self.browse(self._ids[key])
        return self.browse((self._ids[key],))

    def __setitem__(self, key, value):
        setattr(self, key, value)

    def ensure_one(self):
        """This single record; ``ValueError("Expected singleton: ...")`` otherwise."""
        if len(self._ids) != 1:
            raise ValueError("Expected singleton: %s" % self)
        return self

    def exists(self):
        rows = self.env.registry.store.get(self._name, {})
        return self.browse([rid for rid in self._ids if rid in rows])

    def get_metadata(self):
        return [{"id": rec.id, "xmlid": rec.get_external_id().get(rec.id)} for rec in self]

    # -- functional helpers -----------------------------------------------------------

    def _mapped_path(self, path):
        records = self
        names = path.split(".")
        for name in names[:-1]:
            records = records._mapped_field(name)
        return records._mapped_field(names[-1])

    def _mapped_field(self, name):
        field = self._fields.get(name)
        if field is None:
            raise KeyError("Invalid field %r on model %r" % (name, self._name))
        if field.relational:
            result = self.env[field.comodel_name]
            ids = OrderedSet()
            for record in self:
                ids.update(record[name]._ids)
            return result.browse(list(ids))
        return [record[name] for record in self]

    def mapped(self, func):
        """Values of a field path (recordsets are joined) or results of ``func`` on each record."""
        if not func:
            return self
        if isinstance(func, str):
            return self._mapped_path(func)
        values = [func(record) for record in self]
        if values and isinstance(values[0], BaseModel):
            return values[0].union(*values[1:])
        if not values and self:
            return values
        return values

    def filtered(self, func):
        if isinstance(func, str):
            path = func
            return self.browse([rec.id for rec in self if any(_as_list(rec.mapped(path)))])
        return self.browse([rec.id for rec in self if func(rec)])

    def filtered_domain(self, domain):
        if not domain:
            return self
        # the fields of the domain are checked as a search checks them
        self.env.registry.domains.check_search_fields(self, domain)
        matching = self.env.registry.domains.search_ids(
            self.with_context(active_test=False), domain, among=self._ids
        )
        return self.browse([rid for rid in self._ids if rid in matching])

    def sorted(self, key=None, reverse=False):
        if isinstance(key, str):
            self._read_sort_fields(key)
        if key is None or isinstance(key, str):
            ids = self.env.registry.ordering.order_ids(self, list(self._ids), key or self._order)
            return self.browse(list(reversed(ids)) if reverse else ids)
        return self.browse([rec.id for rec in sorted(self, key=key, reverse=reverse)])

    def _read_sort_fields(self, key):
        """Read the fields that ``key`` sorts by, as Odoo's ``itemgetter`` on each record does.

        Reading checks the groups of a field not yet fetched for a record, so a
        user outside them cannot sort by it any more than read it.
        """
        cls = type(self)
        for term in key.split(","):
            field = cls._fields.get(term.split()[0].strip('"')) if term.strip() else None
            if field is not None and field.groups:
                for record in self:
                    field.__get__(record, cls)

    def grouped(self, key):
        groups = collections.defaultdict(list)
        for record in self:
            groups[record[key] if isinstance(key, str) else key(record)].append(record.id)
        return {group: self.browse(ids) for group, ids in groups.items()}

    # -- fields API ---------------------------------------------------------------------

    def fields_get(self, allfields=None, attributes=None):
        result = {}
        for name, field in self._fields.items():
            if allfields and name not in allfields:
                continue
            if field.groups and not self.env.su and not self.user_has_groups(field.groups):
                continue
            description = field.get_description(self.env)
            if attributes:
                description = {
                    key: value for key, value in description.items() if key in attributes
                }
            result[name] = description
        return result

    def default_get(self, fields_list):
        """Defaults of the fields: context ``default_<name>`` keys, then field defaults."""
        defaults = {}
        context = self.env.context
        for name in fields_list:
            field = self._fields.get(name)
            if field is None:
                continue
            key = "default_" + name
            if key in context:
                defaults[name] = context[key]
            elif field.default is not None:
                value = field.default(self) if callable(field.default) else field.default
                defaults[name] = field.convert_to_write(value, self)
        for parent_model, link in self._inherits.items():
            if link not in defaults:
                parent_fields = [
                    name for name in fields_list if name in self.env[parent_model]._fields
                ]
                defaults.update(
                    {
                        key: value
                        for key, value in self.env[parent_model].default_get(parent_fields).items()
                        if key not in defaults
                    }
                )
        return defaults

    def _add_missing_default_values(self, values):
        # A given delegated parent keeps its own values: no defaults for the fields it holds.
        given_links = {link for link in self._inherits.values() if values.get(link)}
        missing = [name for name in self._defaultable_fields if name not in values]
        if given_links:
            fields = self._fields
            missing = [
                name
                for name in missing
                if not (
                    getattr(fields[name], "_inherited", False)
                    and fields[name].related.split(".")[0] in given_links
                )
            ]
        defaults = self.default_get(missing)
        for name, value in defaults.items():
            field = self._fields[name]
            if field.type == "many2many" and value and isinstance(value[0], int):
                value = [(6, 0, value)]
            values.setdefault(name, value)
        return values

    # -- access ------------------------------------------------------------------------

    def check_access_rights(self, operation, raise_exception=True):
        try:
            self.env.registry.check_model_access(self.env, self._name, operation)
        except AccessError:
            if raise_exception:
                raise
            return False
        return True

    def check_access_rule(self, operation):
        """Refuse with ``AccessError`` when a record fails the record rules of ``operation``."""
        if self._ids and not self.env.su and "ir.rule" in self.env.registry:
            self.env["ir.rule"]._check(self, operation)

    def check_access(self, operation):
        self.check_access_rights(operation)
        self.check_access_rule(operation)

    def check_field_access_rights(self, operation, field_names):
        registry = self.env.registry
        for name in field_names or self._fields:
            field = self._fields.get(name)
            if field is not None and field.groups and not self.env.su:
                registry.check_field_groups(self.env, field, operation)
        return field_names

    def user_has_groups(self, groups):
        """Whether the user is in one of the comma-separated groups (``!`` negates one)."""
        if self.env.su:
            return True
        return self.env.registry.user_in_groups(self.env, self.env.uid, groups)

    # -- CRUD ----------------------------------------------------------------------------

    @api.model_create_multi
    def create(self, vals_list):
        """Create records from a list of dicts (or one dict); returns them in order."""
        records = self.env.registry.crud.create_records(self, vals_list)
        records.check_access_rule("create")
        return records

    def write(self, vals):
        """Write the values on every record of ``self``."""
        if not self._ids:
            return True
        self.check_access_rule("write")
        self.env.registry.crud.write_records(self, vals)
        return True

    def update(self, values):
        for record in self:
            for name, value in values.items():
                record[name] = value

    def unlink(self):
        if not self._ids:
            return True
        self.check_access_rule("unlink")
        self.env.registry.crud.unlink_records(self)
        return True

    def read(self, fields=None, load="_classic_read"):
        """List of dicts of the fields' values; without ``fields``, every field the user may see."""
        self.check_access_rights("read")
        self.check_access_rule("read")
        if fields:
            self.check_field_access_rights("read", fields)
            names = list(fields)
        else:
            names = [
                name
                for name, field in self._fields.items()
                if not field.groups or self.env.su or self.user_has_groups(field.groups)
            ]
        unknown = [name for name in names if name not in self._fields]
        if unknown:
            raise ValueError("Invalid field %r on model %r" % (unknown[0], self._name))
        result = []
        for record in self:
            row = {"id": record.id}
            for name in names:
                field = self._fields[name]
                value = field.__get__(record, type(record))
                if field.relational:
                    value = value._ids if field.type != "many2one" else value.id
                    if field.type == "many2one":
                        value = field.convert_to_read(value, record) if load else value or False
                    else:
                        value = list(value)
                row[name] = value
            result.append(row)
        return result

    def search(self, domain, offset=0, limit=None, order=None, count=False):
        """Records matching the domain, ordered by ``order`` (default ``_order``)."""
        ids = self._search(domain, offset=offset, limit=limit, order=order or self._order)
        if count:
            return len(ids)
        return self.browse(ids)

    def search_count(self, domain, limit=None):
        return len(self._search(domain, limit=limit))

    def search_fetch(self, domain, field_names, offset=0, limit=None, order=None):
        return self.search(domain, offset=offset, limit=limit, order=order)

    def search_read(
        self, domain=None, fields=None, offset=0, limit=None, order=None, **read_kwargs
    ):
        return self.search(domain or [], offset=offset, limit=limit, order=order).read(
            fields, **read_kwargs
        )

    def _search(self, domain, offset=0, limit=None, order=None):
        """Ids of the matching records, as in Odoo the step that every search goes
        through: ``search``, ``search_count``, ``name_search`` and ``_read_group``;
        without ``order`` they come by id."""
        self.check_access_rights("read")
        self.env.registry.domains.check_search_access(self, domain, order)
        if not self.env.su and "ir.rule" in self.env.registry:
            rules = self.env["ir.rule"]._compute_domain(self._name, "read")
            if rules:
                domain = expression.AND([list(domain), rules])
        return self.env.registry.ordering.search_ordered(
            self, domain, offset=offset, limit=limit, order=order or "id"
        )

    def name_search(self, name="", args=None, operator="ilike", limit=100):
        domain = list(args or [])
        if name:
            domain = (
                ["&"] + domain + [(self._rec_name or "id", operator, name)]
                if domain
                else [(self._rec_name or "id", operator, name)]
            )
        return [(record.id, record.display_name) for record in self.search(domain, limit=limit)]

    def name_create(self, name):
        if not self._rec_name:
            return False
        record = self.create({self._rec_name: name})
        return record.id, record.display_name

    def _read_group(
        self, domain, groupby=(), aggregates=(), having=(), offset=0, limit=None, order=None
    ):
        """Tuples of the group keys followed by the aggregates (``field:sum``, ``__count``)."""
        records = self.search(domain)
        groups = collections.OrderedDict()
        for record in records:
            key = tuple(record[term.split(":")[0]] for term in groupby)
            groups[key] = groups.get(key, self.browse()) + record
        result = []
        for key, group in groups.items():
            values = list(key)
            for term in aggregates:
                if term == "__count":
                    values.append(len(group))
                    continue
                name, function = term.split(":")
                if function == "recordset":
                    values.append(group)
                    continue
                column = group.mapped(name)
                values.append(
                    READ_GROUP_AGGREGATES[function](column)
                    if column or function in ("sum", "count")
                    else False
                )
            result.append(tuple(values))
        return result[offset : offset + limit if limit else None]

    def copy_data(self, default=None):
        """Values that ``copy`` creates the duplicate from, honouring each field's ``copy``."""
        default = dict(default or {})
        inherits_links = set(self._inherits.values())
        result = []
        for record in self:
            vals = {}
            for name, field in record._fields.items():
                if (
                    name in default
                    or name in MAGIC_COLUMNS
                    or name in inherits_links
                    or not field.copy
                ):
                    continue
                if field.compute and not field.store and not getattr(field, "_inherited", False):
                    continue
                value = field.__get__(record, type(record))
                if field.type == "many2one":
                    vals[name] = value.id
                elif field.type == "many2many":
                    vals[name] = [(6, 0, value.ids)]
                elif field.type == "one2many":
                    inverse = field.inverse_name
                    vals[name] = [
                        (0, 0, line.copy_data({inverse: False} if inverse else None)[0])
                        for line in value
                    ]
                    for command in vals[name]:
                        command[2].pop(inverse, None)
                elif field.translate and field.store:
                    vals[name] = value
                else:
                    vals[name] = value
            vals.update(default)
            result.append(vals)
        return result

    def copy(self, default=None):
        """A duplicate of this record; fields with ``copy=False`` start empty."""
        self.ensure_one()
        vals = self.copy_data(default)[0]
        return self.create(vals)

    def new(self, values=None, origin=None, ref=None):
        raise NotImplementedError("new records are not supported by the in-memory registry")

    def toggle_active(self):
        for record in self:
            record.active = not record.active

    def action_archive(self):
        return self.filtered(lambda rec: rec.active).toggle_active()

    def action_unarchive(self):
        return self.filtered(lambda rec: not rec.active).toggle_active()

    # -- cache API kept for Odoo code ------------------------------------------------------

    def flush_model(self, fnames=None):
        return None

    def flush_recordset(self, fnames=None):
        return None

    def invalidate_model(self, fnames=None, flush=True):
        self.env.registry.cache.invalidate(self._name, fnames)

    def invalidate_recordset(self, fnames=None, flush=True):
        self.env.registry.cache.invalidate(self._name, fnames, self._ids)

    def modified(self, fnames, create=False, before=False):
        return None

    # -- display name ----------------------------------------------------------------------

    def _compute_display_name(self):
        rec_name = self._rec_name
        for record in self:
            if rec_name and rec_name in record._fields:
                value = record[rec_name]
                record.display_name = (
                    value.display_name if isinstance(value, BaseModel) else (value or "")
                )
            else:
                record.display_name = "%s,%s" % (record._name, record.id)

    def _search_display_name(self, operator, value):
        return [(self._rec_name, operator, value)] if self._rec_name else [(0, "=", 1)]

    def name_get(self):
        return [(record.id, record.display_name) for record in self]

    def get_external_id(self):
        return self.env.registry.external_ids(self)

    _get_external_ids = get_external_id

    # -- views ------------------------------------------------------------------------------

    def get_view(self, view_id=None, view_type="form", **options):
        """The combined architecture of the model's view of that type (or of ``view_id``)."""
        views = self.env["ir.ui.view"].sudo()
        view = views.browse(view_id) if view_id else views._get_default_view(self._name, view_type)
        if not view:
            return {
                "arch": "<%s/>" % view_type,
                "id": False,
                "model": self._name,
                "type": view_type,
            }
        return {
            "arch": view._get_combined_arch(),
            "id": view.id,
            "model": self._name,
            "type": view_type,
        }

    def get_views(self, views, options=None):
        return {
            "views": {view_type: self.get_view(view_id, view_type) for view_id, view_type in views},
            "models": {self._name: self.fields_get()},
        }


class AbstractModel(BaseModel):
    """Model without storage, used as a mixin or a service."""

    _register = False
    _abstract = True


class Model(AbstractModel):
    """Model whose records are stored."""

    _register = False
    _abstract = False
    _auto = True


class TransientModel(Model):
    """Model of records meant to live shortly (wizards)."""

    _register = False
    _transient = True


def _as_list(value):
    if isinstance(value, BaseModel):
        return value._ids
    return value


__all__ = [
    "AbstractModel",
    "BaseModel",
    "MetaModel",
    "Model",
    "TransientModel",
]
