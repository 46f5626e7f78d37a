"""Cost of the product templates' dimension and weight synchronisation.

Writes each of the eight synchronised fields on 1,000 templates, one write per
template, through the synchronising ``write`` and through the parent ``write``
alone (the same records, with the synchronisation's override bypassed), and
prints the cost per write and the ratio. A second table shows what the
savepoints around the guarded steps cost: the same synchronising writes with
the cursor's savepoint replaced by an empty context manager. The two sides
take turns for ``--rounds`` rounds, each round writing values not written
before; each figure is the median of the rounds with their minimum and maximum.

Run: .venv/bin/python bench/bench_product.py [--rounds 3] [number of templates]
"""

import argparse
import contextlib
import pathlib
import sys
from unittest.mock import patch

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "host"))

import timing  # noqa: E402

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


def write_each(templates, field, value):
    for template in templates:
        template.write({field: value})


def without_synchronisation(templates):
    from odoo.addons.velkora_connector.models.product_template import ProductTemplate

    def parent_write(records, vals):
        return super(ProductTemplate, records).write(vals)

    return patch.object(type(templates), "write", parent_write)


def without_savepoints(templates):
    def no_savepoint(cursor, flush=True):
        return contextlib.nullcontext()

    return patch.object(type(templates.env.cr), "savepoint", no_savepoint)


def field_runs(templates, field, value, make_baseline):
    """The two sides of one field; round ``index`` writes values no round wrote before."""

    def runs(index):
        measured = value + 2 * index
        baseline = measured + 1

        def run_baseline():
            with make_baseline(templates):
                write_each(templates, field, baseline)

        return {
            "measured": lambda: write_each(templates, field, measured),
            "baseline": run_baseline,
        }

    return runs


def compare(templates, title, columns, make_baseline, rounds):
    print(
        "\n%s (%d templates, microseconds per write, median (min-max) of %d rounds)"
        % (title, len(templates), rounds)
    )
    print("%-18s %22s %22s %20s" % ("field", *columns, "ratio"))
    scale = 1e6 / len(templates)
    for offset, (field, value) in enumerate(WRITES):
        # Each field's values start apart from the last field's, so that no write is a no-op.
        seconds, _ = timing.side_by_side(
            rounds, field_runs(templates, field, value + 10 * offset, make_baseline)
        )
        ratio = timing.ratios(seconds["measured"], seconds["baseline"])
        print(
            "%-18s %22s %22s %20s"
            % (
                field,
                timing.describe(seconds["measured"], scale, 1),
                timing.describe(seconds["baseline"], scale, 1),
                timing.describe(ratio),
            )
        )


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("templates", type=int, nargs="?", default=1000)
    timing.add_rounds_option(parser)
    args = parser.parse_args()
    timing.check_rounds(parser, args.rounds)
    templates = make_templates(args.templates)
    compare(
        templates,
        "Synchronising write against the parent write",
        ("synchronised", "plain"),
        without_synchronisation,
        args.rounds,
    )
    compare(
        templates,
        "Guarded steps with savepoints against without",
        ("savepoints", "none"),
        without_savepoints,
        args.rounds,
    )


if __name__ == "__main__":
    main()
