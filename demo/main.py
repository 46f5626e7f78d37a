"""Demo of tarvo_base: a model class that takes its fields and methods from the module.

The sample model is defined through the hook that tarvo_base installs on the model
metaclass: the class body only carries the two hook entries, the module's sample field
script adds the fields before the class is built and its method script attaches the
compute method afterwards. The demo runs it in the Odoo stand-in under host/ when that is
present, and otherwise with a minimal metaclass of its own.
"""

import sys
from pathlib import Path

import tarvo_base

ROOT = Path(__file__).resolve().parents[1]
SAMPLE_VALUES = (250, 1, 0, -250)


def show_module():
    print(f"tarvo_base {tarvo_base.__version__}: {tarvo_base.__file__}")
    names = [name for name in vars(tarvo_base) if not name.startswith("__")]
    print(f"  {len(names)} functions: {', '.join(names)}")


def load_sample_registry():
    """A stand-in registry holding the sample add-on, or None when the stand-in cannot make one."""
    sys.path.insert(0, str(ROOT / "host"))
    try:
        import odoo
        from odoo.modules.registry import Registry

        odoo.tools.config["addons_path"] = [str(ROOT / "addons")]
        return Registry.new("tarvo_demo", modules=["tarvo_sample"])
    except Exception as error:  # any failure: show the hook without the stand-in
        print(f"Odoo stand-in not usable ({type(error).__name__}: {error});")
        print("showing the hook on a minimal metaclass instead.")
        return None


def show_in_stand_in(registry):
    model = registry.env()["tarvo.sample"]
    print("Sample model 'tarvo.sample' in the Odoo stand-in:")
    for name in ("name", "value", "value2", "description"):
        field = model._fields[name]
        kind = type(field).__name__
        print(f"  {name}: {kind}{' (stored, computed)' if field.compute else ''}")
    for value in SAMPLE_VALUES:
        record = model.create({"name": f"value {value}", "value": value})
        print(f"  value {value:5d} -> value2 {record.value2}")


class MiniField:
    """A field object of the minimal stand-in: just its kind and arguments."""

    def __init__(self, kind, **options):
        self.kind, self.options = kind, options

    def __repr__(self):
        options = ", ".join(f"{key}={value!r}" for key, value in self.options.items())
        return f"{self.kind}({options})"


class MiniFields:
    """Field classes of the minimal stand-in."""

    def __getattr__(self, kind):
        return lambda **options: MiniField(kind, **options)


class MiniApi:
    @staticmethod
    def depends(*names):
        def decorate(method):
            method._depends = names
            return method

        return decorate


class MiniRecord:
    def __init__(self, value):
        self.value = value


def show_with_minimal_metaclass():
    class MetaModel(type):
        def __new__(meta, name, bases, attrs):
            return super().__new__(meta, name, bases, attrs)

    fields, api = MiniFields(), MiniApi()
    tarvo_base.patch_meta_model({"MetaModel": MetaModel})

    def init_fields(attrs):
        tarvo_base.setup_demo_fields({"attrs": attrs, "models": None, "fields": fields, "api": api})

    def init_methods(new_class, attrs):
        namespace = {"attrs": attrs, "models": None, "fields": fields, "api": api}
        tarvo_base.setup_demo_methods({**namespace, "cls": new_class})

    class TarvoSample(metaclass=MetaModel):
        dynamic_init_fields = init_fields
        dynamic_init_method = init_methods

    print("Sample model built through the hook on a minimal metaclass:")
    for name in ("name", "value", "value2", "description"):
        print(f"  {name}: {vars(TarvoSample)[name]!r}")
    print(f"  _value_pc depends on {TarvoSample._value_pc._depends}")
    records = [MiniRecord(value) for value in SAMPLE_VALUES]
    TarvoSample._value_pc(records)
    for record in records:
        print(f"  value {record.value:5d} -> value2 {record.value2}")


def main():
    show_module()
    registry = load_sample_registry()
    if registry is None:
        show_with_minimal_metaclass()
    else:
        show_in_stand_in(registry)
        import channel_steps

        channel_steps.main_step(ROOT / "addons")
        import connector_steps

        connector_steps.main_step(ROOT / "addons")


if __name__ == "__main__":
    main()
