"""How the functions make their namespaces and run their scripts in them."""

import builtins
import os
import sys
import threading
import traceback
import types
from collections.abc import Mapping
from pathlib import Path

import pytest
import tarvo_base

ROOT = Path(__file__).resolve().parents[1]
DEMO_KEYS = ["attrs", "models", "fields", "api"]
DEMO_FIELDS = ["name", "value", "value2", "description"]


class Field:
    """What a fake field class returns: its kind, its arguments and the globals it was made in."""

    def __init__(self, kind, args, kwargs, namespace):
        self.kind, self.args, self.kwargs, self.namespace = kind, args, kwargs, namespace
        self.names_then = set(namespace)


class FakeFields:
    """Stands in for Odoo's field namespace; `fail` maps a field kind to the exception it raises."""

    def __init__(self, fail=None):
        self.made = []
        self.fail = fail or {}

    def __getattr__(self, kind):
        def make(*args, **kwargs):
            if kind in self.fail:
                raise self.fail[kind]
            field = Field(kind, args, kwargs, sys._getframe(1).f_globals)
            self.made.append(field)
            return field

        return make


class FakeApi:
    """Stands in for Odoo's api namespace: `depends` records its names on the function."""

    @staticmethod
    def depends(*names):
        def decorate(function):
            function.depends = names
            return function

        return decorate


def demo_argument(**extra):
    return {"attrs": {}, "models": object(), "fields": FakeFields(), "api": FakeApi(), **extra}


def script_line(relative_path, text):
    """Line number, in the script file, of the first line containing `text`."""
    lines = (ROOT / relative_path).read_text().splitlines()
    return next(number for number, line in enumerate(lines, start=1) if text in line)


def first_statement_line(relative_path):
    lines = (ROOT / relative_path).read_text().splitlines()
    return next(n for n, line in enumerate(lines, start=1) if line.strip() and line[0] != "#")


def script_frame(excinfo):
    """The innermost traceback frame of code run from a script text."""
    frames = [f for f in traceback.extract_tb(excinfo.tb) if f.filename == "<string>"]
    assert frames, "no frame of the script in the traceback"
    return frames[-1]


# Shared namespaces -------------------------------------------------------------------------------


class DictSubclass(dict):
    pass


class PlainMapping(Mapping):
    def __init__(self, **items):
        self.items_ = items

    def __getitem__(self, key):
        return self.items_[key]

    def __iter__(self):
        return iter(self.items_)

    def __len__(self):
        return len(self.items_)


def test_dict_is_the_namespace_itself():
    attrs = {}
    namespace = {"fields": FakeFields(), "attrs": attrs}
    assert tarvo_base.setup_sale_order(namespace) is None
    assert namespace["__builtins__"] is builtins.__dict__
    assert attrs
    assert all(namespace[name] is field for name, field in attrs.items())
    assert all(field.namespace is namespace for field in attrs.values())


def test_dict_subclass_instance_is_used_itself():
    attrs = {}
    namespace = DictSubclass(fields=FakeFields(), attrs=attrs)
    tarvo_base.setup_sale_order(namespace)
    assert type(namespace) is DictSubclass
    assert "__builtins__" in namespace
    assert all(namespace[name] is field for name, field in attrs.items())


@pytest.mark.parametrize(
    "make_argument",
    [
        pytest.param(lambda fields, attrs: PlainMapping(fields=fields, attrs=attrs), id="mapping"),
        pytest.param(lambda fields, attrs: [("fields", fields), ("attrs", attrs)], id="pairs"),
        pytest.param(
            lambda fields, attrs: types.MappingProxyType({"fields": fields, "attrs": attrs}),
            id="mappingproxy",
        ),
    ],
)
def test_other_arguments_are_copied_into_a_new_dict(make_argument):
    fields, attrs = FakeFields(), {}
    argument = make_argument(fields, attrs)
    before = list(argument.items()) if isinstance(argument, Mapping) else list(argument)
    tarvo_base.setup_sale_order(argument)
    after = list(argument.items()) if isinstance(argument, Mapping) else list(argument)
    assert after == before
    assert attrs and len(fields.made) == len(attrs)
    copy = fields.made[0].namespace
    assert type(copy) is dict and copy is not argument
    assert all(copy[name] is field for name, field in attrs.items())


@pytest.mark.parametrize("argument", [None, 42, [("fields",)], "ab"])
def test_argument_that_dict_refuses_raises_its_error_before_the_script_runs(argument):
    with pytest.raises(Exception) as expected:
        dict(argument)
    with pytest.raises(expected.type) as excinfo:
        tarvo_base.setup_sale_order(argument)
    assert str(excinfo.value) == str(expected.value)


def test_own_builtins_are_kept():
    own = dict(vars(builtins))
    namespace = {"fields": FakeFields(), "attrs": {}, "__builtins__": own}
    tarvo_base.setup_sale_order(namespace)
    assert namespace["__builtins__"] is own


class AnyApi:
    """An api namespace whose every decorator leaves the function as it is."""

    def __getattr__(self, name):
        return lambda *args: args[0] if args and callable(args[0]) else (lambda function: function)


def test_two_method_scripts_in_one_dict_share_their_names():
    class Template:
        pass

    class Product:
        pass

    namespace = {"cls": Template, "api": AnyApi()}
    tarvo_base.setup_product_template_methods(namespace)
    template_create = vars(Template)["create"]
    namespace["cls"] = Product
    tarvo_base.setup_product_methods(namespace)
    assert namespace["create"] is vars(Product)["create"] is not template_create
    assert template_create.__globals__ is namespace
    assert template_create.__globals__["cls"] is Product


# Fresh namespaces --------------------------------------------------------------------------------


class LoggingLookup:
    """Item lookup only; records the keys asked for and fails for `missing`."""

    def __init__(self, values, missing=()):
        self.values, self.missing, self.asked = values, set(missing), []

    def __getitem__(self, key):
        self.asked.append(key)
        if key in self.missing:
            raise KeyError(key)
        return self.values[key]


def test_fresh_namespace_holds_the_listed_keys_and_builtins_only():
    argument = demo_argument(extra="not copied", cls=object)
    tarvo_base.setup_demo_fields(argument)
    first = argument["fields"].made[0]
    assert first.names_then == set(DEMO_KEYS) | {"__builtins__"}
    assert all(first.namespace[key] is argument[key] for key in DEMO_KEYS)
    assert first.namespace is not argument


@pytest.mark.parametrize(
    ("function", "keys"),
    [
        (tarvo_base.setup_demo_fields, DEMO_KEYS),
        (tarvo_base.setup_demo_methods, DEMO_KEYS + ["cls"]),
        (tarvo_base.patch_meta_model, ["MetaModel"]),
    ],
)
def test_fresh_keys_are_read_in_order_and_the_first_missing_is_named(function, keys):
    for index, missing in enumerate(keys):
        argument = LoggingLookup({key: object() for key in keys}, missing=[missing])
        with pytest.raises(KeyError) as excinfo:
            function(argument)
        assert excinfo.value.args == (missing,)
        assert argument.asked == keys[: index + 1]


def test_missing_models_is_refused_although_the_script_never_reads_it():
    argument = demo_argument()
    del argument["models"]
    with pytest.raises(KeyError, match="models"):
        tarvo_base.setup_demo_fields(argument)
    assert argument["attrs"] == {}
    assert argument["fields"].made == []


def test_missing_cls_stops_before_the_script_runs():
    decorated = []

    def depends(*names):
        decorated.append(names)
        return lambda function: function

    argument = demo_argument(api=types.SimpleNamespace(depends=depends))
    with pytest.raises(KeyError, match="cls"):
        tarvo_base.setup_demo_methods(argument)
    assert decorated == []


@pytest.mark.parametrize("function", [tarvo_base.setup_demo_fields, tarvo_base.patch_meta_model])
def test_attribute_only_argument_is_not_subscriptable(function):
    argument = types.SimpleNamespace(**demo_argument(), MetaModel=type("M", (type,), {}))
    before = argument.MetaModel.__new__
    with pytest.raises(TypeError, match="not subscriptable"):
        function(argument)
    assert argument.attrs == {}
    assert argument.MetaModel.__new__ is before


# Sample scripts ----------------------------------------------------------------------------------


def test_demo_fields_fill_attrs_and_leave_the_caller_untouched():
    argument = demo_argument()
    keys_before = set(argument)
    assert tarvo_base.setup_demo_fields(argument) is None
    attrs = argument["attrs"]
    assert list(attrs) == DEMO_FIELDS
    assert [field.kind for field in attrs.values()] == ["Char", "Integer", "Float", "Text"]
    assert attrs["value2"].kwargs == {"compute": "_value_pc", "store": True}
    assert all(not f.args and (f.kwargs == {} or name == "value2") for name, f in attrs.items())
    assert set(argument) == keys_before


@pytest.mark.parametrize(("value", "expected"), [(250, 2.5), (1, 0.01), (0, 0.0), (-250, -2.5)])
def test_demo_methods_attach_the_compute_method(value, expected):
    class Sample:
        pass

    argument = demo_argument(cls=Sample)
    keys_before = set(argument)
    assert tarvo_base.setup_demo_methods(argument) is None
    assert set(argument) == keys_before
    compute = Sample.__dict__["_value_pc"]
    assert compute.depends == ("value",)
    records = [types.SimpleNamespace(value=value), types.SimpleNamespace(value=value + 100)]
    compute(records)
    assert [r.value2 for r in records] == [expected, float(value + 100) / 100]
    assert all(type(r.value2) is float for r in records)


# Script errors -----------------------------------------------------------------------------------


def test_script_error_is_the_same_exception_with_earlier_statements_kept():
    boom = RuntimeError("float refused")
    argument = demo_argument(fields=FakeFields(fail={"Float": boom}))
    with pytest.raises(RuntimeError) as excinfo:
        tarvo_base.setup_demo_fields(argument)
    assert excinfo.value is boom
    assert list(argument["attrs"]) == ["name", "value"]
    frame = script_frame(excinfo)
    assert frame.filename == "<string>"
    assert frame.lineno == script_line("scripts/sample/setup_demo_fields.py", "fields.Float") + 2


def test_name_error_reports_the_script_line():
    with pytest.raises(NameError, match="'fields'") as excinfo:
        tarvo_base.setup_sale_order({"attrs": {}})
    frame = script_frame(excinfo)
    assert frame.filename == "<string>"
    assert frame.lineno == first_statement_line("scripts/connector/setup_sale_order.py") + 2


def test_missing_attrs_keeps_the_first_field_bound():
    fields = FakeFields()
    namespace = {"fields": fields}
    with pytest.raises(NameError, match="'attrs'"):
        tarvo_base.setup_sale_order(namespace)
    assert len(fields.made) == 1
    assert fields.made[0] in namespace.values()


# Many calls --------------------------------------------------------------------------------------


def run_demo_calls(count, results, errors):
    try:
        for _ in range(count):

            class Target:
                pass

            argument = demo_argument(cls=Target)
            tarvo_base.setup_demo_fields(argument)
            tarvo_base.setup_demo_methods(argument)
            shared = {"fields": FakeFields(), "attrs": {}}
            tarvo_base.setup_sale_order(shared)
            made = argument["fields"].made
            ok = list(argument["attrs"].values()) == made and "_value_pc" in vars(Target)
            ok = ok and all(f.namespace is shared for f in shared["attrs"].values())
            results.append(ok)
    except BaseException as error:  # handed to the main thread
        errors.append(error)


def test_threads_calling_at_once_get_their_own_results():
    results, errors = [], []
    threads = [
        threading.Thread(target=run_demo_calls, args=(300, results, errors)) for _ in range(8)
    ]
    switch = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    try:
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    finally:
        sys.setswitchinterval(switch)
    assert errors == []
    assert len(results) == 8 * 300 and all(results)


def resident_bytes():
    with open("/proc/self/statm") as handle:
        return int(handle.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


class CheapFields:
    """A field namespace whose field classes cost next to nothing."""

    def __getattr__(self, kind):
        return lambda *args, **kwargs: kind


@pytest.mark.skipif(not Path("/proc/self/statm").exists(), reason="needs /proc")
def test_100000_calls_keep_memory_flat():
    fields = CheapFields()

    def calls(count):
        # Mostly the short shared-namespace script; every tenth call takes the fresh path.
        for index in range(count):
            if index % 10:
                tarvo_base.setup_sale_order_line({"fields": fields, "attrs": {}})
            else:
                tarvo_base.setup_demo_fields(demo_argument(fields=fields))

    calls(2_000)
    before = resident_bytes()
    calls(100_000)
    assert resident_bytes() - before < 8 * 1024 * 1024
