"""The main job: tarvo_base's models at work in an Odoo host, against a local hub.

The sample model is defined through the hook that tarvo_base installs on the model
metaclass: the class body only carries the two hook entries, the module's sample field
script adds the fields before the class is built and its method script attaches the
compute method afterwards. Then the Velkora channel runs against the local hub, and the
connector records and product dimensions are shown.

Without arguments the job runs in the Odoo stand-in under host/. With
``--odoo-src ODOO_SRC`` and Odoo's own options after it (database, PostgreSQL server,
data folder) it runs in that real Odoo 17, as ``ODOO_SRC=... ./dev main`` does.
"""

import argparse
import contextlib
import logging

import channel_steps
import connector_steps
import hosts
import tarvo_base

SAMPLE_VALUES = (250, 1, 0, -250)
DEMO_ADDONS = ["tarvo_sample", "velkora_connector"]


def show_module():
    print(f"tarvo_base {tarvo_base.__version__}: {tarvo_base.__file__}")
    names = [name for name in vars(tarvo_base) if not name.startswith("__")]
    print(f"  {len(names)} functions: {', '.join(names)}")


def show_sample(env, host_title):
    model = env["tarvo.sample"]
    print(f"Sample model 'tarvo.sample' in {host_title}:")
    for name in ("name", "value", "value2", "description"):
        field = model._fields[name]
        kind = type(field).__name__
        print(f"  {name}: {kind}{' (stored, computed)' if field.compute else ''}")
    for value in SAMPLE_VALUES:
        record = model.create({"name": f"value {value}", "value": value})
        print(f"  value {value:5d} -> value2 {record.value2}")


def parse_args(argv=None):
    parser = argparse.ArgumentParser(description="Run the main job in an Odoo host.")
    parser.add_argument("--odoo-src", help="an Odoo 17 source tree to run in")
    options, odoo_args = parser.parse_known_args(argv)
    if odoo_args and not options.odoo_src:
        parser.error("Odoo options need --odoo-src: %s" % " ".join(odoo_args))
    return options, odoo_args


def make_host(options, odoo_args):
    if options.odoo_src:
        return hosts.RealOdoo(options.odoo_src, odoo_args, DEMO_ADDONS)
    return hosts.StandIn()


def main(argv=None):
    # Odoo notes once per model that the product models create one record at a
    # time, which they do by design; the story has no place for it.
    logging.getLogger("odoo.api.create").setLevel(logging.ERROR)
    host = make_host(*parse_args(argv))
    show_module()
    with contextlib.ExitStack() as stack:
        # The hub runs before any registry loads, so the channel finds its address.
        hub = channel_steps.start_hub(stack, host.config)
        with host.environment("tarvo_demo", ["tarvo_sample"]) as env:
            show_sample(env, host.title)
        with host.environment("velkora_demo", ["velkora_connector"]) as env:
            channel_steps.run(env, hub)
        with host.environment("velkora_connector_demo", ["velkora_connector"]) as env:
            connector_steps.run(env)


if __name__ == "__main__":
    main()
