import tarvo_base
from tarvo_base_hook import ENTRY_NAMES, model_entries

from odoo import models
from odoo.tests import TransactionCase, tagged

from odoo.addons.velkora_connector.models.product_product import ProductProduct
from odoo.addons.velkora_connector.models.product_template import ProductTemplate

ADDON_MODELS = (
    "velkora.connector",
    "product.template.sku",
    "ir.attachment",
    "sale.order",
    "stock.picking",
    "sale.order.line",
    "product.template",
    "product.product",
)
TEMPLATE_METHODS = (
    "_compute_inch_uom",
    "create",
    "_compute_volume_uom",
    "update_weight",
    "update_weight_configure",
    "update_width",
    "update_width_configure",
    "update_height",
    "update_height_configure",
    "update_lenth",
    "update_lenth_configure",
    "write",
)
# what the template methods script binds besides its methods
TEMPLATE_HELPERS = ("math", "_SYNCED_FIELDS", "_validation_error", "_check_finite")


@tagged("standard", "at_install", "velkora_connector")
class TestModelEntries(TransactionCase):
    def addon_classes(self):
        """The add-on's own classes of each model, found in the registry's classes."""
        found = {}
        for model_name in self.env.registry:
            for klass in type(self.env[model_name]).__mro__:
                if klass.__module__.startswith("odoo.addons.velkora_connector."):
                    found.setdefault(model_name, []).append(klass)
        return found

    def test_hook_entries_are_not_reachable_on_any_model(self):
        found = self.addon_classes()
        self.assertLessEqual(set(ADDON_MODELS), set(found))
        for model_name, classes in found.items():
            for name in ENTRY_NAMES:
                with self.subTest(model=model_name, entry=name):
                    self.assertFalse(hasattr(self.env[model_name], name))
                    self.assertFalse([klass for klass in classes if name in vars(klass)])

    def test_method_namespaces_hold_the_listed_names_and_the_module_name(self):
        for klass, methods, helpers in (
            (ProductTemplate, TEMPLATE_METHODS, TEMPLATE_HELPERS),
            (ProductProduct, ("create",), ()),
        ):
            with self.subTest(model=klass._inherit):
                self.assertEqual([name for name in methods if name in vars(klass)], list(methods))
                function = vars(klass)[methods[-1]]
                # A decorated method keeps the script's function as __wrapped__.
                function = getattr(function, "__wrapped__", function)
                self.assertEqual(function.__module__, klass.__module__)
                namespace = function.__globals__
                self.assertIs(namespace["cls"], klass)
                self.assertEqual(
                    set(namespace) - set(methods) - set(helpers),
                    {"cls", "api", "__name__", "__builtins__"},
                )


@tagged("standard", "at_install", "velkora_connector")
class TestEntriesWithTheHookInstalledTwice(TransactionCase):
    """A metaclass of its own, hooked twice, so that the process's model
    metaclass keeps its single installation."""

    def build(self, with_methods):
        class Meta(type):
            def __new__(meta, name, bases, attrs):
                return type.__new__(meta, name, bases, attrs)

        for _installation in range(2):
            tarvo_base.patch_meta_model({"MetaModel": Meta})
        runs = []

        def setup_fields(namespace):
            runs.append(("fields", namespace["attrs"]))
            namespace["attrs"]["marker"] = len(runs)

        def setup_methods(namespace):
            runs.append(("methods", namespace["cls"]))

        class Sample(metaclass=Meta):
            dynamic_init_fields, dynamic_init_method = model_entries(
                setup_fields, setup_methods if with_methods else None
            )

        return Sample, runs

    def test_entries_are_removed_after_every_installation_has_used_them(self):
        for with_methods in (True, False):
            with self.subTest(with_methods=with_methods):
                sample, runs = self.build(with_methods)
                self.assertEqual(sample.marker, 2)
                expected = ["fields", "fields"] + (["methods", "methods"] if with_methods else [])
                self.assertEqual([kind for kind, _ in runs], expected)
                self.assertTrue(all(obj is sample for kind, obj in runs if kind == "methods"))
                for name in ENTRY_NAMES:
                    self.assertFalse(hasattr(sample, name))


@tagged("post_install", "-at_install", "velkora_connector")
class TestHookInstalledOnce(TransactionCase):
    """Once every add-on is loaded, tarvo_sample among them where it is installed: each asks
    for the hook, and the process's model metaclass carries it once."""

    def test_a_model_class_runs_each_entry_once(self):
        runs = []

        class Probe(models.AbstractModel):
            _register = False
            dynamic_init_fields = runs.append

            def dynamic_init_method(new_class, attrs):
                runs.append(new_class)

        self.assertEqual(len(runs), 2)
        self.assertIsInstance(runs[0], dict)
        self.assertIs(runs[1], Probe)
