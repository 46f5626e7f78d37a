"""Evaluation of expressions and code from data files and server actions.

Only the given names and a small set of harmless builtins are visible; names
starting with a double underscore are refused.
"""

import builtins
import datetime as _datetime
import json as _json
import time as _time

import pytz as _pytz

SAFE_BUILTINS = {
    name: getattr(builtins, name)
    for name in (
        "True",
        "False",
        "None",
        "abs",
        "all",
        "any",
        "bool",
        "dict",
        "divmod",
        "enumerate",
        "filter",
        "float",
        "int",
        "isinstance",
        "len",
        "list",
        "map",
        "max",
        "min",
        "ord",
        "chr",
        "range",
        "reversed",
        "round",
        "set",
        "sorted",
        "str",
        "sum",
        "tuple",
        "zip",
        "Exception",
        "ValueError",
        "KeyError",
        "TypeError",
        "hasattr",
        "getattr",
        "repr",
        "frozenset",
        "bytes",
        "print",
    )
}
datetime = _datetime
time = _time
json = _json
pytz = _pytz


def safe_eval(
    expr,
    globals_dict=None,
    locals_dict=None,
    mode="eval",
    nocopy=False,
    locals_builtins=False,
    filename=None,
):
    """Evaluate ``expr`` (mode "eval") or run it (mode "exec") with the given names."""
    if "__" in expr:
        raise ValueError("forbidden name with a double underscore in %r" % expr)
    scope = (
        dict(globals_dict or {})
        if not nocopy
        else (globals_dict if globals_dict is not None else {})
    )
    scope["__builtins__"] = SAFE_BUILTINS
    if locals_dict is not None:
        scope.update(locals_dict)
    code = compile(expr, filename or "<string>", mode)
    if mode == "eval":
        return eval(code, scope)
    exec(code, scope)
    if nocopy and globals_dict is not None:
        globals_dict.update({key: value for key, value in scope.items() if key != "__builtins__"})
    return None


def test_python_expr(expr, mode="eval"):
    try:
        compile(expr, "<string>", mode)
    except SyntaxError as error:
        return str(error)
    return False
