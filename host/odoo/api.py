"""Method decorators and the environment (cursor, user, context) of every recordset."""

import functools
import logging
from collections.abc import Mapping

from .tools.misc import frozendict

# Odoo logs the single-record create note on a logger of its own.
_create_logger = logging.getLogger(__name__ + ".create")

SUPERUSER_ID = 1
_WARNED_SINGLE_CREATE = set()


def _set(attribute, value):
    def decorate(method):
        setattr(method, attribute, value)
        return method

    return decorate


def depends(*args):
    """Fields (dotted paths allowed) a compute method reads, or a callable giving them."""
    if args and callable(args[0]) and not isinstance(args[0], str):
        args = args[0]
    return _set("_depends", args)


def depends_context(*keys):
    return _set("_depends_context", keys)


def constrains(*args):
    """Fields whose change makes the decorated check run after create and write."""
    return _set("_constrains", args)


def onchange(*args):
    return _set("_onchange", args)


def ondelete(*, at_uninstall):
    return _set("_ondelete", at_uninstall)


def returns(model, downgrade=None, upgrade=None):
    return _set("_returns", model)


def autovacuum(method):
    method._autovacuum = True
    return method


def private(method):
    return method


def model(method):
    """A method of the model, not of records; on ``create`` it makes a single-record create."""
    if method.__name__ == "create":
        return _model_create_single(method)
    method._api = "model"
    return method


def _model_create_single(create):
    if create.__module__ not in _WARNED_SINGLE_CREATE:
        _WARNED_SINGLE_CREATE.add(create.__module__)
        _create_logger.warning(
            "The model %s is not overriding the create method in batch", create.__module__
        )

    @functools.wraps(create)
    def single_create(self, arg):
        if isinstance(arg, Mapping):
            return create(self, arg)
        records = [create(self, vals) for vals in arg]
        return self.browse().concat(*records)

    single_create._api = "model_create"
    return single_create


def model_create_multi(method):
    """``create`` receiving a list of dicts; a single dict is passed as a list of one."""

    @functools.wraps(method)
    def create(self, arg):
        return method(self, [arg] if isinstance(arg, Mapping) else arg)

    create._api = "model_create"
    return create


def call_kw(model, name, args, kwargs):
    """Call a method the way a remote call does.

    Methods marked ``api.model`` (and ``create``) run on the model; any other
    public method takes the ids as first argument and runs on those records.
    """
    method = getattr(type(model), name, None)
    if not callable(method):
        raise AttributeError("The method '%s.%s' does not exist" % (model._name, name))
    kind = getattr(method, "_api", None)
    if kind in ("model", "model_create"):
        result = getattr(model, name)(*args, **kwargs)
    else:
        ids, args = (args[0] if args else []), args[1:]
        result = getattr(model.browse(ids), name)(*args, **kwargs)
    if kind == "model_create" and hasattr(result, "_ids"):
        return result.ids if isinstance(args[0] if args else None, list) else result.id
    return result


class Environment(Mapping):
    """The cursor, user and context through which records are read and written.

    ``env[model_name]`` is an empty recordset of the model; ``env(user=...,
    context=...)`` derives another environment. All environments of a registry
    share its cursor and transaction cache.
    """

    def __init__(self, cr, uid, context, su=False):
        if hasattr(uid, "_ids"):
            uid = uid.id
        self.cr = cr
        self.registry = cr.registry
        self.uid = uid
        self.context = context if isinstance(context, frozendict) else frozendict(context or {})
        self.su = bool(su) or uid == SUPERUSER_ID
        self.cache = self.registry.cache

    def __getitem__(self, model_name):
        return self.registry[model_name]._browse(self, ())

    def __iter__(self):
        return iter(self.registry)

    def __len__(self):
        return len(self.registry)

    def __contains__(self, model_name):
        return model_name in self.registry

    def __eq__(self, other):
        return isinstance(other, Environment) and (
            self.registry,
            self.uid,
            self.su,
            self.context,
        ) == (other.registry, other.uid, other.su, other.context)

    def __hash__(self):
        return hash((id(self.registry), self.uid, self.su))

    def __call__(self, cr=None, user=None, context=None, su=None):
        uid = self.uid if user is None else (user.id if hasattr(user, "_ids") else user)
        if su is None:
            su = self.su if user is None else False
        return Environment(cr or self.cr, uid, self.context if context is None else context, su)

    def ref(self, xml_id, raise_if_not_found=True):
        """The record of an XML id ``module.name``; ``ValueError`` when it does not exist."""
        found = self.registry.xmlid_to_res(xml_id)
        if found is None:
            if raise_if_not_found:
                raise ValueError("External ID not found in the system: %s" % xml_id)
            return None
        model_name, res_id = found
        record = self[model_name].browse(res_id)
        if not record.exists():
            if raise_if_not_found:
                raise ValueError("External ID not found in the system: %s" % xml_id)
            return None
        return record

    @property
    def user(self):
        return self(su=True)["res.users"].browse(self.uid)

    @property
    def company(self):
        company_ids = self.context.get("allowed_company_ids")
        if company_ids:
            return self["res.company"].browse(company_ids[0])
        return self["res.company"].browse(self.user.company_id.id)

    @property
    def companies(self):
        company_ids = self.context.get("allowed_company_ids")
        if company_ids:
            return self["res.company"].browse(company_ids)
        return self["res.company"].browse(self.user.company_ids.ids)

    @property
    def lang(self):
        lang = self.context.get("lang")
        return lang if lang and lang in self.registry.active_langs() else None

    def is_superuser(self):
        return self.su

    def is_admin(self):
        return self.su or self.user._is_admin()

    def is_system(self):
        return self.su or self.user._is_system()

    def flush_all(self):
        """Rows are written at once; kept so that transactional code runs unchanged."""

    def invalidate_all(self, flush=True):
        """Forget every value cached in the transaction."""
        self.cache.clear()

    def clear(self):
        self.cache.clear()
