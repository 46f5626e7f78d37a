"""Cost of the product templates' dimension and weight synchronisation.

Writes each of the eight synchronised fields on 1,000 templates, one write per
template, through the synchronising ``write`` and through the parent ``write``
alone (the same records, with the synchronisation's override bypassed), and
prints the cost per write and the ratio. A second table shows what the
savepoints around the guarded steps cost: the same synchronising writes with
the cursor's savepoint replaced by an empty context manager.

Run: .venv/bin/python bench/bench_product.py [number of templates]
"""

import contextlib
import pathlib
import sys
import time
from unittest.mock import patch

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "host"))

from odoo.modules.registry import Registry  # noqa: E402
from odoo.tools import config  # noqa: E402

# field written, value (metric fields in kg and cm, display fields in lb and in)
WRITES = (
    ("weight_configure", 3.0),
    ("weight", 6.0),
    ("width_configure", 25.0),
    ("width", 10.0),
    ("height_configure", 50.0),
    ("height", 20.0),
    ("lenth_configure", 75.0),
    ("length", 30.0),
)


def make_templates(count):
    config["addons_path"] = str(ROOT / "addons")
    registry = Registry.new("bench_product", modules=["velkora_connector"])
    env = registry.env(su=True)
    env["ir.config_parameter"].set_param("product.weight_in_lbs", "1")
    return env["product.template"].create([{"name": "T%d" % n} for n in range(count)])


def cost_per_write(templates, field, value):
    start = time.perf_counter()
    for template in templates:
        template.write({field: value})
    return (time.perf_counter() - start) / len(templates)


def without_synchronisation(templates):
    from odoo.addons.velkora_connector.models.product_template import ProductTemplate

    def parent_write(records, vals):
        return super(ProductTemplate, records).write(vals)

    return patch.object(type(templates), "write", parent_write)


def without_savepoints(templates):
    def no_savepoint(cursor, flush=True):
        return contextlib.nullcontext()

    return patch.object(type(templates.env.cr), "savepoint", no_savepoint)


def compare(templates, title, columns, make_baseline):
    print("\n%s (%d templates, microseconds per write)" % (title, len(templates)))
    print("%-18s %12s %12s %8s" % ("field", *columns, "ratio"))
    for offset, (field, value) in enumerate(WRITES):
        measured = cost_per_write(templates, field, value + offset)
        with make_baseline(templates):
            baseline = cost_per_write(templates, field, value + offset + 1)
        print(
            "%-18s %12.1f %12.1f %7.2fx"
            % (field, measured * 1e6, baseline * 1e6, measured / baseline)
        )


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    templates = make_templates(count)
    compare(
        templates,
        "Synchronising write against the parent write",
        ("synchronised", "plain"),
        without_synchronisation,
    )
    compare(
        templates,
        "Guarded steps with savepoints against without",
        ("savepoints", "none"),
        without_savepoints,
    )


if __name__ == "__main__":
    main()
