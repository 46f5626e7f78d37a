"""Field types of the ORM.

A field written in a model's class body, or stored into its namespace before
the class is built, reaches the model through ``Field.__set_name__``; a field
set on a class afterwards is ignored, as in Odoo 17. The registry makes one
field object per model and name from the definitions of every add-on (later
definitions override the attributes they repeat) and those objects are the
descriptors of the registry's classes: reading ``record.name`` fetches the
value, assigning it writes through the model's own ``write``.
"""

import datetime
import itertools

from .tools.float_utils import float_round

Default = object()
_SEQUENCE = itertools.count()

DATE_LENGTH = 10
DATETIME_FORMAT = "%Y-%m-%d %H:%M:%S"
DATE_FORMAT = "%Y-%m-%d"


def _default_string(name):
    for suffix in ("_ids", "_id"):
        if name.endswith(suffix) and name != suffix:
            name = name[: -len(suffix)]
            break
    return name.replace("_", " ").title()


class Field:
    """Base of every field type; keyword arguments as in Odoo 17."""

    type = None
    relational = False
    column_type = True
    _null = False
    _context_dependent = False
    _context_keys = ()

    def __init__(self, string=Default, **kwargs):
        if string is not Default:
            kwargs["string"] = string
        self.args = {key: value for key, value in kwargs.items() if value is not Default}
        self._sequence = next(_SEQUENCE)
        self.name = None
        self.model_name = None
        self._apply_args(self.args)

    def _apply_args(self, args):
        get = args.get
        self.string = get("string")
        self.help = get("help")
        self.required = bool(get("required", False))
        self.index = get("index", False)
        self.groups = get("groups")
        self.default = get("default")
        self.compute = get("compute")
        self.inverse = get("inverse")
        self.search = get("search")
        self.related = get("related")
        self.translate = get("translate", False)
        self.company_dependent = get("company_dependent", False)
        self.depends = get("depends")
        self.depends_context = get("depends_context")
        computed = bool(self.compute or self.related)
        # company-dependent values are kept as one plain value: the registry has a single company
        self.store = get("store", not computed)
        self.readonly = get("readonly", computed and not self.inverse and not self.related)
        self.copy = get("copy", not computed and self.type != "one2many")
        self.compute_sudo = get("compute_sudo", self.store)
        self.precompute = get("precompute", False)
        self.recursive = get("recursive", False)

    def __set_name__(self, owner, name):
        self.name = name
        definitions = owner.__dict__.get("_field_definitions")
        if definitions is None:
            definitions = {}
            type.__setattr__(owner, "_field_definitions", definitions)
        definitions[name] = self

    def __repr__(self):
        return "%s.%s" % (self.model_name, self.name) if self.model_name else object.__repr__(self)

    def __str__(self):
        return repr(self)

    def new(self, **kwargs):
        return type(self)(**dict(self.args, **kwargs))

    # -- registry setup ---------------------------------------------------------------

    def setup(self, model_class, name):
        """Bind this registry field to its model; called once per registry class."""
        self.model_name = model_class._name
        self.name = name
        if self.string is None:
            self.string = _default_string(name) if name != "id" else "ID"
        if self.related:
            self.compute = self._compute_related
            if self.inverse is None and not self.store:
                self.inverse = self._inverse_related

    def setup_related(self, registry):
        """Take the attributes a related field does not give from the field it reads."""
        target = registry.setup.resolve_path(self.model_name, self.related.split("."))[-1]
        if self.related_type_mismatch(target):
            raise TypeError("Type of related field %s is inconsistent with %s" % (self, target))
        for attribute in self._related_attrs():
            if attribute not in self.args and hasattr(target, attribute):
                setattr(self, attribute, getattr(target, attribute))
        if "string" not in self.args:
            self.string = target.string
        self.related_field = target

    def related_type_mismatch(self, target):
        return target.type != self.type

    def _related_attrs(self):
        return ("help", "groups", "translate", "digits", "size")

    def null(self):
        return self._null

    def _compute_related(self, records):
        """Read the value through the related path, as superuser."""
        path = self.related.split(".")
        for record in records:
            target = record.sudo()
            for name in path[:-1]:
                target = target[name][:1]
            value = target[path[-1]]
            if hasattr(value, "_ids"):
                value = value.with_env(record.env)
            record[self.name] = value

    def _inverse_related(self, records):
        """Write the value to the record at the end of the related path."""
        path = self.related.split(".")
        for record in records:
            target = record
            for name in path[:-1]:
                target = target[name][:1]
            if target:
                target[path[-1]] = record[self.name]

    # -- conversions ------------------------------------------------------------------

    def convert_to_cache(self, value, record, validate=True):
        return value

    def convert_to_record(self, value, record):
        return value

    def convert_to_read(self, value, record):
        return self.convert_to_record(value, record)

    def convert_to_write(self, value, record):
        return value

    def wrong_value(self, value):
        return ValueError("Wrong value for %s: %r" % (self, value))

    # -- access -----------------------------------------------------------------------

    def __get__(self, record, owner=None):
        if record is None:
            return self
        if self.model_name is None:
            # a field object set on a class after it was built never reached the registry
            name = next(
                (
                    key
                    for klass in type(record).__mro__
                    for key, value in vars(klass).items()
                    if value is self
                ),
                self.name,
            )
            raise ValueError("Invalid field %r on model %r" % (name, record._name))
        ids = record._ids
        if len(ids) != 1:
            if not ids:
                return self.convert_to_record(self.null(), record)
            raise ValueError("Expected singleton: %s" % record)
        return self.convert_to_record(
            self._reader(record.env.registry.compute, record, self, ids[0]), record
        )

    def __set__(self, records, value):
        registry = records.env.registry
        protected = registry.compute.protected.get(self)
        if protected and all(rid in protected for rid in records._ids):
            registry.compute.assign_computed(records, self, value)
            return
        records.write({self.name: self.convert_to_write(value, records)})

    def get_description(self, env):
        description = {
            "type": self.type,
            "string": self.string,
            "help": self.help,
            "required": self.required,
            "readonly": self.readonly,
            "store": self.store,
            "groups": self.groups,
            "related": self.related,
            "name": self.name,
        }
        return description


class Boolean(Field):
    type = "boolean"

    def convert_to_cache(self, value, record, validate=True):
        return bool(value)


class Integer(Field):
    type = "integer"
    _null = 0

    def _apply_args(self, args):
        super()._apply_args(args)
        self.group_operator = args.get("group_operator", "sum")

    def convert_to_cache(self, value, record, validate=True):
        if value is None or value is False:
            return 0
        if isinstance(value, (int, float)) and not isinstance(value, bool):
            return int(value)
        try:
            return int(value)
        except (TypeError, ValueError):
            raise self.wrong_value(value) from None


class Id(Integer):
    type = "integer"
    column_type = False

    def __get__(self, record, owner=None):
        if record is None:
            return self
        ids = record._ids
        if not ids:
            return False
        if len(ids) == 1:
            return ids[0]
        raise ValueError("Expected singleton: %s" % record)

    def __set__(self, record, value):
        raise TypeError("field 'id' cannot be assigned")


class Float(Field):
    """``digits`` is a pair (precision, scale) or the name of a decimal precision."""

    type = "float"
    _null = 0.0

    def __init__(self, string=Default, digits=Default, **kwargs):
        super().__init__(string=string, digits=digits, **kwargs)

    def _apply_args(self, args):
        super()._apply_args(args)
        self.digits = args.get("digits")
        self.group_operator = args.get("group_operator", "sum")

    def get_digits(self, env):
        if isinstance(self.digits, str):
            return 16, env.registry.precision_digits(env, self.digits)
        return self.digits

    def convert_to_cache(self, value, record, validate=True):
        if value is None or value is False:
            return 0.0
        try:
            value = float(value)
        except (TypeError, ValueError):
            raise self.wrong_value(value) from None
        digits = self.get_digits(record.env) if self.digits else None
        return float_round(value, precision_digits=digits[1]) if digits else value

    def convert_to_write(self, value, record):
        # an assigned value goes to write() already rounded to the field's digits
        return self.convert_to_cache(value, record, validate=False)


class Monetary(Float):
    type = "monetary"

    def __init__(self, string=Default, currency_field=Default, **kwargs):
        super().__init__(string=string, currency_field=currency_field, **kwargs)

    def _apply_args(self, args):
        super()._apply_args(args)
        self.currency_field = args.get("currency_field", "currency_id")

    def convert_to_write(self, value, record):
        return value


class _String(Field):
    def _apply_args(self, args):
        super()._apply_args(args)
        self.size = args.get("size")
        self.trim = args.get("trim", True)

    def convert_to_cache(self, value, record, validate=True):
        if value is None or value is False:
            return False
        if isinstance(value, bytes):
            value = value.decode()
        if not isinstance(value, (str, int, float)) or isinstance(value, bool):
            raise self.wrong_value(value)
        value = str(value)
        return value[: self.size] if self.size else value

    def get_translation(self, stored, lang):
        if not isinstance(stored, dict):
            return stored
        if lang and lang in stored:
            return stored[lang]
        return stored.get("en_US", next(iter(stored.values()), False))


class Char(_String):
    type = "char"


class Text(_String):
    type = "text"


class Html(_String):
    type = "html"

    def _apply_args(self, args):
        super()._apply_args(args)
        self.sanitize = args.get("sanitize", True)


class Selection(Field):
    """``selection`` is a list of (value, label), a callable, or the name of a model method."""

    type = "selection"

    def __init__(self, selection=Default, string=Default, **kwargs):
        super().__init__(selection=selection, string=string, **kwargs)

    def _apply_args(self, args):
        super()._apply_args(args)
        self.selection = args.get("selection")
        self.selection_add = args.get("selection_add")
        self.ondelete = args.get("ondelete")

    def _related_attrs(self):
        return super()._related_attrs() + ("selection",)

    def get_values(self, env):
        return [value for value, _label in self._description_selection(env)]

    def _description_selection(self, env):
        selection = self.selection
        if isinstance(selection, str):
            return getattr(env[self.model_name], selection)()
        if callable(selection):
            return selection(env[self.model_name])
        return selection or []

    def convert_to_cache(self, value, record, validate=True):
        if value is None or value is False:
            return False
        if validate and value not in self.get_values(record.env):
            raise self.wrong_value(value)
        return value

    def get_description(self, env):
        description = super().get_description(env)
        description["selection"] = self._description_selection(env)
        return description


class Date(Field):
    type = "date"

    @staticmethod
    def today(*args):
        return datetime.date.today()

    @staticmethod
    def context_today(record, timestamp=None):
        return (timestamp or datetime.datetime.utcnow()).date()

    @staticmethod
    def to_date(value):
        if not value:
            return None
        if isinstance(value, datetime.datetime):
            return value.date()
        if isinstance(value, datetime.date):
            return value
        return datetime.datetime.strptime(value[:DATE_LENGTH], DATE_FORMAT).date()

    @staticmethod
    def to_string(value):
        return value.strftime(DATE_FORMAT) if value else False

    from_string = to_date

    @staticmethod
    def add(value, **kwargs):
        return value + datetime.timedelta(**kwargs)

    @staticmethod
    def subtract(value, **kwargs):
        return value - datetime.timedelta(**kwargs)

    def convert_to_cache(self, value, record, validate=True):
        try:
            return self.to_date(value) or False
        except (TypeError, ValueError):
            raise self.wrong_value(value) from None


class Datetime(Field):
    """Naive datetimes in UTC; an aware datetime is refused."""

    type = "datetime"

    @staticmethod
    def now(*args):
        return datetime.datetime.utcnow().replace(microsecond=0)

    @staticmethod
    def today(*args):
        return Datetime.now().replace(hour=0, minute=0, second=0)

    @staticmethod
    def to_datetime(value):
        if not value:
            return None
        if isinstance(value, datetime.datetime):
            if value.tzinfo:
                raise ValueError("Datetime field expects a naive datetime: %s" % value)
            return value
        if isinstance(value, datetime.date):
            return datetime.datetime.combine(value, datetime.time())
        text = value[:19]
        if len(text) == DATE_LENGTH:
            return datetime.datetime.strptime(text, DATE_FORMAT)
        return datetime.datetime.strptime(text.replace("T", " "), DATETIME_FORMAT)

    @staticmethod
    def to_string(value):
        return value.strftime(DATETIME_FORMAT) if value else False

    from_string = to_datetime

    @staticmethod
    def context_timestamp(record, timestamp):
        import pytz

        tz_name = record.env.context.get("tz") or record.env.user.tz or "UTC"
        return pytz.utc.localize(timestamp).astimezone(pytz.timezone(tz_name))

    @staticmethod
    def add(value, **kwargs):
        return value + datetime.timedelta(**kwargs)

    @staticmethod
    def subtract(value, **kwargs):
        return value - datetime.timedelta(**kwargs)

    def convert_to_cache(self, value, record, validate=True):
        try:
            return self.to_datetime(value) or False
        except (TypeError, ValueError) as error:
            raise ValueError("Wrong value for %s: %r (%s)" % (self, value, error)) from None


class Binary(Field):
    type = "binary"

    def _apply_args(self, args):
        super()._apply_args(args)
        self.attachment = args.get("attachment", True)

    def convert_to_cache(self, value, record, validate=True):
        if value is None or value is False:
            return False
        if isinstance(value, str):
            return value.encode()
        if isinstance(value, bytes):
            return value
        raise self.wrong_value(value)


class Image(Binary):
    type = "binary"


class Json(Field):
    type = "json"


class _Relational(Field):
    relational = True

    def _apply_args(self, args):
        super()._apply_args(args)
        self.comodel_name = args.get("comodel_name")
        self.domain = args.get("domain", [])
        self.context = args.get("context", {})
        self.check_company = args.get("check_company", False)
        self.auto_join = args.get("auto_join", False)

    def _related_attrs(self):
        return super()._related_attrs() + ("comodel_name",)

    def __get__(self, record, owner=None):
        # on several records, the union of their values, as ``mapped`` gives it
        if record is None or len(record._ids) <= 1:
            return super().__get__(record, owner)
        return record.mapped(self.name)


class Many2one(_Relational):
    type = "many2one"

    def __init__(self, comodel_name=Default, string=Default, **kwargs):
        super().__init__(comodel_name=comodel_name, string=string, **kwargs)

    def _apply_args(self, args):
        super()._apply_args(args)
        self.ondelete = args.get("ondelete")
        self.delegate = args.get("delegate", False)

    def setup(self, model_class, name):
        super().setup(model_class, name)
        if self.ondelete is None:
            self.ondelete = "restrict" if self.required else "set null"

    def convert_to_cache(self, value, record, validate=True):
        if value is None or value is False:
            return False
        if hasattr(value, "_ids"):
            if value._name != self.comodel_name:
                raise ValueError("Wrong value for %s: %r" % (self, value))
            if len(value._ids) > 1:
                raise ValueError("Wrong value for %s: %r (expected one record)" % (self, value))
            return value._ids[0] if value._ids else False
        if isinstance(value, tuple) and value:
            value = value[0]
        if isinstance(value, int) and not isinstance(value, bool):
            return value
        if isinstance(value, str) and value.isdigit():
            return int(value)
        raise self.wrong_value(value)

    def convert_to_record(self, value, record):
        return record.env[self.comodel_name]._browse(record.env, (value,) if value else ())

    def convert_to_read(self, value, record):
        if not value:
            return False
        return (value, record.env[self.comodel_name].sudo().browse(value).display_name)

    def convert_to_write(self, value, record):
        if hasattr(value, "_ids"):
            return value.id
        return value


class _RelationalMulti(_Relational):
    _null = ()

    def convert_to_record(self, value, record):
        return record.env[self.comodel_name]._browse(record.env, tuple(value))

    def convert_to_read(self, value, record):
        return list(value)

    def convert_to_write(self, value, record):
        if hasattr(value, "_ids"):
            return [(6, 0, list(value._ids))]
        return value


class One2many(_RelationalMulti):
    type = "one2many"
    column_type = False

    def __init__(self, comodel_name=Default, inverse_name=Default, string=Default, **kwargs):
        super().__init__(
            comodel_name=comodel_name, inverse_name=inverse_name, string=string, **kwargs
        )

    def _apply_args(self, args):
        super()._apply_args(args)
        self.inverse_name = args.get("inverse_name")
        self.store = args.get("store", not (self.compute or self.related))

    def _related_attrs(self):
        return super()._related_attrs() + ("inverse_name",)


class Many2many(_RelationalMulti):
    type = "many2many"

    def __init__(
        self,
        comodel_name=Default,
        relation=Default,
        column1=Default,
        column2=Default,
        string=Default,
        **kwargs,
    ):
        super().__init__(
            comodel_name=comodel_name,
            relation=relation,
            column1=column1,
            column2=column2,
            string=string,
            **kwargs,
        )

    def _apply_args(self, args):
        super()._apply_args(args)
        self.relation = args.get("relation")
        self.column1 = args.get("column1")
        self.column2 = args.get("column2")

    def setup_relation(self, model_table, comodel_table):
        if not self.relation:
            tables = sorted([model_table, comodel_table])
            self.relation = "%s_%s_rel" % tuple(tables)
        if not self.column1:
            self.column1 = "%s_id" % model_table
        if not self.column2:
            self.column2 = "%s_id" % comodel_table


class Reference(Selection):
    type = "reference"

    def convert_to_cache(self, value, record, validate=True):
        if hasattr(value, "_ids"):
            return "%s,%s" % (value._name, value.id) if value else False
        return value or False

    def convert_to_record(self, value, record):
        if not value:
            return False
        model_name, res_id = value.split(",")
        return record.env[model_name].browse(int(res_id)).exists() or False


class Command:
    """Commands understood by ``One2many`` and ``Many2many`` values."""

    CREATE = 0
    UPDATE = 1
    DELETE = 2
    UNLINK = 3
    LINK = 4
    CLEAR = 5
    SET = 6

    @classmethod
    def create(cls, values):
        return (cls.CREATE, 0, values)

    @classmethod
    def update(cls, record_id, values):
        return (cls.UPDATE, record_id, values)

    @classmethod
    def delete(cls, record_id):
        return (cls.DELETE, record_id, 0)

    @classmethod
    def unlink(cls, record_id):
        return (cls.UNLINK, record_id, 0)

    @classmethod
    def link(cls, record_id):
        return (cls.LINK, record_id, 0)

    @classmethod
    def clear(cls):
        return (cls.CLEAR, 0, 0)

    @classmethod
    def set(cls, ids):
        return (cls.SET, 0, list(ids))


__all__ = [
    "Binary",
    "Boolean",
    "Char",
    "Command",
    "Date",
    "Datetime",
    "Field",
    "Float",
    "Html",
    "Id",
    "Image",
    "Integer",
    "Json",
    "Many2many",
    "Many2one",
    "Monetary",
    "One2many",
    "Reference",
    "Selection",
    "Text",
]
