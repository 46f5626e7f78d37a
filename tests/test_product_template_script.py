"""The product template methods run with their namespace's names alone.

Their namespace holds ``cls`` and ``api``; Odoo's ``exceptions`` only when the caller binds it.
The script must set itself up with no ``odoo`` importable, and still refuse NaN and infinity.
"""

import json
import subprocess
import sys
import textwrap

import pytest
import tarvo_base

# Makes a template class on a stand-in base that records what reaches it, runs the methods
# script with the names the case gives, writes `vals` and prints what happened as JSON.
CHILD = textwrap.dedent(
    """
    import json, math, sys, types
    import tarvo_base

    try:
        import odoo
    except ModuleNotFoundError:
        odoo_importable = False
    else:
        odoo_importable = True


    class Field:
        def __init__(self, string):
            self.string = string


    class Base:
        _fields = {name: Field(name.title()) for name in (
            "weight_configure", "weight", "width_configure", "width", "height_configure",
            "height", "lenth_configure", "length")}
        env = types.SimpleNamespace(context={"updated_weight": 1})
        written = []

        def write(self, vals):
            Base.written.append(vals)
            return True


    class Template(Base):
        pass


    class Refused(Exception):
        pass


    namespace = {"cls": Template, "api": types.SimpleNamespace(model=lambda function: function)}
    if WITH_EXCEPTIONS:
        namespace["exceptions"] = types.SimpleNamespace(ValidationError=Refused)
    tarvo_base.setup_product_template_methods(namespace)
    report = {"odoo_importable": odoo_importable, "attached": "write" in vars(Template)}
    try:
        Template().write({"weight": float(VALUE)})
    except Exception as error:
        report["refused"] = [type(error).__name__, str(error)]
    report["written"] = Base.written
    print(json.dumps(report))
    """
)


def run_child(value, with_exceptions):
    script = f"WITH_EXCEPTIONS = {with_exceptions!r}\nVALUE = {value!r}\n{CHILD}"
    # A plain interpreter of this environment: no stand-in Odoo on its path.
    result = subprocess.run(
        [sys.executable, "-c", script], capture_output=True, text=True, timeout=60, cwd="/"
    )
    assert result.returncode == 0, result.stderr
    report = json.loads(result.stdout)
    assert report["odoo_importable"] is False
    assert report["attached"] is True
    return report


@pytest.mark.parametrize("with_exceptions", [False, True], ids=["cls-api", "with-exceptions"])
def test_finite_values_are_written_without_odoo(with_exceptions):
    report = run_child("2.5", with_exceptions)
    assert "refused" not in report
    assert report["written"] == [{"weight": 2.5}]


@pytest.mark.parametrize("value", ["nan", "inf", "-inf"])
def test_refusal_without_odoo_uses_the_bound_exceptions(value):
    report = run_child(value, with_exceptions=True)
    assert report["refused"] == ["Refused", f"Weight must be a finite number, not {value}."]
    assert report["written"] == []


def test_refusal_in_the_host_finds_odoos_validation_error():
    from odoo.exceptions import ValidationError

    class Field:
        string = "Width"

    class Base:
        _fields = {"width": Field()}

        def write(self, vals):
            raise AssertionError("a refused value reached the database")

    class Template(Base):
        pass

    namespace = {"cls": Template, "api": type("Api", (), {"model": staticmethod(lambda f: f)})}
    tarvo_base.setup_product_template_methods(namespace)
    assert set(namespace) >= {"cls", "api"} and "exceptions" not in namespace
    with pytest.raises(ValidationError, match="Width must be a finite number, not inf."):
        Template().write({"width": float("inf")})
