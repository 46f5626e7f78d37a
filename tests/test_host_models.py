"""Model classes: the metaclass, combining definitions across add-ons, delegation."""

import logging

import pytest

from odoo import fields, models
from odoo.modules.registry import Registry
from odoo.tests.common import TransactionCase


def test_metaclass_checks_module_and_normalises_inherit():
    with pytest.raises(AssertionError) as caught:
        type(models.Model)(
            "Stray", (models.Model,), {"__module__": "elsewhere.models", "_name": "x.stray"}
        )
    assert (
        str(caught.value)
        == "Invalid import of elsewhere.models.Stray, it should start with 'odoo.addons'."
    )
    extension = type(models.Model)(
        "Extension",
        (models.Model,),
        {"__module__": "odoo.addons.host_scratch.models", "_inherit": "res.partner"},
    )
    try:
        assert (extension._module, extension._inherit, extension._name) == (
            "host_scratch",
            ["res.partner"],
            "res.partner",
        )
    finally:
        models.MetaModel.module_to_models.pop("host_scratch")


def test_wrapped_new_sees_registry_classes_without_hook_entries():
    """A plain function assigned to MetaModel.__new__ is honoured for registry classes too."""
    original = models.MetaModel.__dict__["__new__"]
    seen = []

    def wrapper(meta, name, bases, attrs):
        seen.append((name, "dynamic_init_fields" in attrs or "dynamic_init_method" in attrs))
        return original(meta, name, bases, attrs)

    models.MetaModel.__new__ = wrapper
    try:
        registry = Registry.new("host_models_wrapped", modules=["host_demo_a"])
    finally:
        models.MetaModel.__new__ = original
        Registry.delete("host_models_wrapped")
    names = [name for name, _has_entries in seen]
    assert "host.demo.item" in names and "res.partner" in names
    assert not any(has_entries for _name, has_entries in seen)
    assert type(registry["host.demo.item"]) is models.MetaModel


class TestDefinitions(TransactionCase):
    registry_modules = ["host_demo_b"]

    def test_registry_class_puts_the_last_addon_first(self):
        from odoo.addons.host_demo_a.models.item import Item as ItemA
        from odoo.addons.host_demo_b.models.item import Item as ItemB

        mro = type(self.env["host.demo.item"]).__mro__
        self.assertIs(mro[1], ItemB)
        self.assertLess(mro.index(ItemB), mro.index(ItemA))

    def test_super_reaches_the_previous_definition(self):
        item = self.env["host.demo.item"].create(
            {"name": "A", "line_ids": [(0, 0, {"amount": 2.0})]}
        )
        self.assertEqual(item.trace, "b")
        self.assertEqual(item.total, 2.0)
        self.assertEqual(item._fields["name"].string, "Title")
        self.assertTrue(item._fields["name"].required)

    def test_field_stored_into_namespace_counts_and_setattr_after_build_does_not(self):
        model = self.env["host.demo.dynamic"]
        self.assertIn("early", model._fields)
        self.assertNotIn("late", model._fields)
        record = model.create({"name": "d", "early": "e"})
        self.assertEqual(record.early, "e")
        with self.assertRaises(ValueError):
            record.late
        with self.assertRaises(ValueError):
            model.create({"late": "x"})

    def test_records_take_no_attribute_but_their_fields(self):
        item = self.env["host.demo.item"].create({"name": "A"})
        records = (item, self.env["host.demo.dynamic"].create({"name": "d"}), self.env.user)
        for record in records + (item.browse(),):
            with self.subTest(model=record._name, ids=record.ids):
                with self.assertRaises(AttributeError):
                    record.scratch = 1
                self.assertFalse(hasattr(record, "__dict__"))
        item.name = "B"
        self.assertEqual(item.name, "B")

    def test_single_record_create_runs_once_per_dict_and_keeps_callers_dicts(self):
        item = self.env["host.demo.item"].create({"name": "A"})
        vals_list = [{"item_id": item.id}, {"item_id": item.id, "note": "n"}]
        lines = self.env["host.demo.line"].create(vals_list)
        self.assertEqual(lines.mapped("note"), ["+", "n+"])
        self.assertEqual(vals_list, [{"item_id": item.id}, {"item_id": item.id, "note": "n"}])
        single = self.env["host.demo.line"].create({"item_id": item.id})
        self.assertEqual((len(single), single.note), (1, "+"))

    def test_delegation_creates_and_reads_through_the_parent(self):
        child = self.env["host.demo.child"].create({"name": "kid", "qty": 2, "child_note": "n"})
        self.assertEqual(
            (child.item_id.name, child.item_id.qty, child.item_id.trace), ("kid", 2, "b")
        )
        child.qty = 5
        self.assertEqual(child.item_id.qty, 5)
        self.assertEqual(self.env["host.demo.child"].search([("name", "=", "kid")]), child)


def test_single_record_create_warns_once_per_module(caplog):
    from odoo import api

    def create(self, vals):
        return vals

    create.__module__ = "odoo.addons.host_scratch_warn.models"
    with caplog.at_level(logging.WARNING, logger="odoo.api.create"):
        api.model(create)
        api.model(create)
    assert [record.name for record in caplog.records] == ["odoo.api.create"]
    assert (
        caplog.text.count(
            "The model odoo.addons.host_scratch_warn.models "
            "is not overriding the create method in batch"
        )
        == 1
    )


def test_field_definitions_keep_their_arguments():
    field = fields.Many2one("res.partner", "Partner", required=True)
    assert (field.comodel_name, field.string, field.required) == ("res.partner", "Partner", True)
    assert fields.Char("Label").string == "Label"


class TestRemoteCalls(TransactionCase):
    registry_modules = ["host_demo_a"]

    def test_public_methods_are_callable_and_private_or_missing_ones_are_not(self):
        from odoo.exceptions import AccessError
        from odoo.service.model import execute_kw

        db = self.registry.db_name
        admin = self.env.ref("base.user_admin").id
        new_id = execute_kw(db, admin, "host.demo.item", "create", [{"name": "R"}])
        self.assertEqual(execute_kw(db, admin, "host.demo.item", "describe", [[new_id]]), "Item R")
        with self.assertRaises(AccessError):
            execute_kw(db, admin, "host.demo.item", "_cron_count", [])
        with self.assertRaises(AttributeError) as caught:
            execute_kw(db, admin, "host.demo.item", "no_such_method", [[new_id]])
        self.assertIn(
            "The method 'host.demo.item.no_such_method' does not exist", str(caught.exception)
        )
