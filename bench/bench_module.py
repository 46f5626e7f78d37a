"""Cost of tarvo_base's calls against plain Python doing the same work, side by side.

1. One call of a field function against its pure-Python equivalent, which does on every call
   what the native function does: make the namespace, import textwrap, dedent the embedded
   text, encode it as UTF-8 with the coding line in front, compile and run it in the namespace.
2. Creating a class through the installed hook against creating it without the hook.

Each pair is timed in interleaved repeats (at least three); each side's cost is the median of
the repeats with their minimum and maximum, the ratio taken repeat by repeat.
Run: .venv/bin/python bench/bench_module.py [--rounds N]
"""

import argparse
import importlib.util
import timeit
from pathlib import Path

import tarvo_base
import timing

ROOT = Path(__file__).resolve().parents[1]
CODING_LINE = "# -*- coding: utf-8 -*-\n"
DEMO_KEYS = ("attrs", "models", "fields", "api")


def load_embedder():
    embed_spec = importlib.util.spec_from_file_location(
        "embed_script", ROOT / "cmake/embed_script.py"
    )
    module = importlib.util.module_from_spec(embed_spec)
    embed_spec.loader.exec_module(module)
    return module


def embedded_text(relative_path):
    """The text the build embeds for a script file."""
    embedder = load_embedder()
    path = ROOT / relative_path
    return embedder.embedded_text(embedder.decode_lines(str(path), path.read_bytes()))


class Fields:
    """A field namespace whose field classes return a marker object."""

    def __getattr__(self, kind):
        return lambda *args, **kwargs: kind


def python_run(text, namespace):
    import textwrap

    # The module hands the interpreter UTF-8 bytes, whose tokenizer reads the coding line.
    source = (CODING_LINE + textwrap.dedent(text)).encode("utf-8")
    exec(compile(source, "<string>", "exec"), namespace, namespace)


def field_function_pairs():
    fields = Fields()
    demo_text = embedded_text("scripts/sample/setup_demo_fields.py")
    order_text = embedded_text("scripts/connector/setup_sale_order.py")

    def demo_argument():
        return {"attrs": {}, "models": None, "fields": fields, "api": None}

    def demo_python():
        argument = demo_argument()
        python_run(demo_text, {key: argument[key] for key in DEMO_KEYS})

    def order_python():
        python_run(order_text, {"fields": fields, "attrs": {}})

    return {
        "setup_demo_fields (fresh namespace)": (
            lambda: tarvo_base.setup_demo_fields(demo_argument()),
            demo_python,
        ),
        "setup_sale_order (shared namespace)": (
            lambda: tarvo_base.setup_sale_order({"fields": fields, "attrs": {}}),
            order_python,
        ),
    }


def make_metaclass():
    class Meta(type):
        def __new__(meta, name, bases, attrs):
            return super().__new__(meta, name, bases, attrs)

    return Meta


def class_creation_pair():
    hooked, plain = make_metaclass(), make_metaclass()
    tarvo_base.patch_meta_model({"MetaModel": hooked})

    def body():
        return {"__module__": __name__, "x": 1}

    return {
        "class creation, no entries": (
            lambda: hooked("Model", (), body()),
            lambda: plain("Model", (), body()),
        )
    }


def compare(native, python, number, rounds):
    """Seconds per call of each side, one figure a round, the sides taking turns first."""
    seconds, _ = timing.side_by_side(
        rounds,
        {
            "native": lambda: timeit.timeit(native, number=number),
            "python": lambda: timeit.timeit(python, number=number),
        },
    )
    return [total / number for total in seconds["native"]], [
        total / number for total in seconds["python"]
    ]


def report(title, label_native, label_python, pairs, number, rounds):
    print(title + " (us per call, median (min-max) of %d rounds)" % rounds)
    for name, (native, python) in pairs.items():
        native_costs, python_costs = compare(native, python, number, rounds)
        ratio = timing.ratios(native_costs, python_costs)
        print(f"  {name}")
        print(f"    {label_native} {timing.describe(native_costs, 1e6)}")
        print(f"    {label_python} {timing.describe(python_costs, 1e6)}")
        print(f"    ratio  {timing.describe(ratio, digits=3)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    timing.add_rounds_option(parser, default=40)
    args = parser.parse_args()
    timing.check_rounds(parser, args.rounds)
    report(
        "Field function call: native vs pure Python (target ratio <= 1.05)",
        "native",
        "python",
        field_function_pairs(),
        number=200,
        rounds=args.rounds,
    )
    report(
        "Class creation: through the hook vs without",
        "hooked",
        "plain ",
        class_creation_pair(),
        number=2000,
        rounds=args.rounds,
    )


if __name__ == "__main__":
    main()
