"""Remote calls of model methods, with the rules of Odoo's RPC layer.

Any public method (a name not starting with "_") of a model may be called by a
user; a method that is missing, or was removed from the class, cannot.
"""

from ..api import call_kw
from ..exceptions import AccessError
from ..modules.registry import Registry


def execute_kw(db, uid, obj, method, args, kw=None):
    """Call ``method`` of model ``obj`` as user ``uid``, as an RPC ``execute_kw`` does."""
    if method.startswith("_"):
        raise AccessError("Private methods (such as %s) cannot be called remotely." % method)
    env = Registry(db).env(user=uid)
    return call_kw(env[obj], method, list(args or ()), dict(kw or {}))
