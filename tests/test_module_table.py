"""The module's attributes, their order and docstrings, and the argument check of its functions."""

import importlib.metadata
import shutil
import subprocess
import sys
import tomllib
import types
from pathlib import Path

import pytest
import tarvo_base

# (name, docstring phrase) in the order in which the module defines them.
FUNCTIONS = [
    ("patch_meta_model", "patch_meta_model"),
    ("setup_demo_fields", "setup demo fields"),
    ("setup_demo_methods", "setup demo methods"),
    ("setup_velkora_connecter", "setup velkora connecter"),
    ("setup_attachment", "setup attachment"),
    ("setup_product_methods", "setup product methods"),
    ("setup_product_sku", "setup product sku"),
    ("setup_product_template", "setup product template"),
    ("setup_product_template_methods", "setup product template methods"),
    ("setup_sale_order", "setup sale order"),
    ("setup_stock_picking", "setup stock picking"),
    ("setup_sale_order_line", "setup sale order line"),
    ("setup_multi_channel_sale", "setup multi channel sale"),
    ("setup_multi_channel_sale_methods", "setup multi channel sale methods"),
]
NAMES = [name for name, _ in FUNCTIONS]

MODULE_DOC = (
    "\n"
    "        tarvo_base module\n"
    "        -----------------------\n"
    "        .. currentmodule:: \n"
    "        .. autosummary::\n"
    "           :toctree: _generate\n"
    "    "
)


def test_module_doc_is_the_seven_line_text():
    assert tarvo_base.__doc__ == MODULE_DOC


def test_version_is_the_str_that_pyproject_declares():
    with open(Path(__file__).resolve().parents[1] / "pyproject.toml", "rb") as handle:
        declared = tomllib.load(handle)["project"]["version"]
    assert type(tarvo_base.__version__) is str
    assert tarvo_base.__version__ == declared == importlib.metadata.version("tarvo_base")


def test_attributes_are_set_doc_first_then_functions_then_version():
    keys = list(vars(tarvo_base))
    own = [key for key in keys if key in NAMES or key == "__version__"]
    assert own == NAMES + ["__version__"]
    assert keys.index("__doc__") < keys.index(NAMES[0])


def test_module_holds_nothing_but_the_functions():
    every_module = set(vars(types.ModuleType("empty"))) | {"__file__"}
    assert set(vars(tarvo_base)) - every_module == set(NAMES) | {"__version__"}


@pytest.mark.parametrize(("name", "phrase"), FUNCTIONS)
def test_function_doc_and_kind(name, phrase):
    function = getattr(tarvo_base, name)
    assert isinstance(function, types.BuiltinFunctionType)
    assert function.__module__ == "tarvo_base"
    assert function.__doc__ == f"{name}(arg0: object) -> None\n\n\n        {phrase}\n    \n"


class WatchedDict(dict):
    """A namespace argument that records every item lookup made on it."""

    def __init__(self):
        super().__init__()
        self.looked_up = []

    def __getitem__(self, key):
        self.looked_up.append(key)
        return super().__getitem__(key)


@pytest.mark.parametrize(
    "call",
    [
        pytest.param(lambda f, arg: f(), id="no-argument"),
        pytest.param(lambda f, arg: f(arg, arg), id="two-arguments"),
        pytest.param(lambda f, arg: f(arg0=arg), id="keyword-arg0"),
        pytest.param(lambda f, arg: f(arg, extra=arg), id="extra-keyword"),
    ],
)
@pytest.mark.parametrize("name", NAMES)
def test_dispatcher_refuses_bad_calls_before_the_script_runs(name, call):
    function = getattr(tarvo_base, name)
    argument = WatchedDict()
    with pytest.raises(TypeError) as excinfo:
        call(function, argument)
    message = str(excinfo.value)
    assert message.startswith(f"{name}(): incompatible function arguments.")
    assert "1. (arg0: object) -> None" in message
    assert argument == {}
    assert argument.looked_up == []


@pytest.mark.skipif(sys.platform != "linux", reason="reads the ELF dynamic symbols")
def test_only_export_is_the_init_function():
    # nm comes with the binutils that the build itself needs.
    nm = shutil.which("nm")
    assert nm, "nm is needed to read the module's dynamic symbols"
    result = subprocess.run(
        [nm, "-D", "--defined-only", tarvo_base.__file__],
        capture_output=True,
        text=True,
        check=True,
    )
    assert [line.split()[-1] for line in result.stdout.splitlines()] == ["PyInit_tarvo_base"]
