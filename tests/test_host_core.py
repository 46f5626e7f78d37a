"""The in-memory Odoo: loader, records, fields and transactions."""

import os

import pytest

from odoo.modules.registry import Registry
from odoo.tests.common import TransactionCase
from odoo.tools import config

HOST_ADDONS = os.path.join(os.path.dirname(__file__), "host_addons")
if HOST_ADDONS not in config["addons_path"]:
    config["addons_path"].append(HOST_ADDONS)


class TestRecords(TransactionCase):
    registry_modules = ["host_demo_a"]

    def test_create_reads_back_and_empty_values(self):
        item = self.env["host.demo.item"].create({"name": "A"})
        self.assertEqual((item.name, item.code, item.qty, item.total), ("A", False, 0, 0.0))
        self.assertFalse(item.line_ids)
        line = self.env["host.demo.line"].create({"item_id": item.id})
        self.assertEqual(line.item_id, item)

    def test_stored_compute_follows_one2many(self):
        item = self.env["host.demo.item"].create(
            {"name": "A", "line_ids": [(0, 0, {"amount": 2.0})]}
        )
        self.env["host.demo.line"].create({"item_id": item.id, "amount": 3.5})
        self.assertEqual(item.total, 5.5)
        item.line_ids[0].unlink()
        self.assertEqual(item.total, 3.5)

    def test_rollback_between_tests_first(self):
        self.env["host.demo.item"].create({"name": "only here"})
        self.assertEqual(self.env["host.demo.item"].search_count([("name", "=", "only here")]), 1)

    def test_rollback_between_tests_second(self):
        self.assertEqual(self.env["host.demo.item"].search_count([("name", "=", "only here")]), 0)


def test_registry_new_installs_depends():
    registry = Registry.new("host_core_depends", modules=["host_demo_a"])
    try:
        assert {"base", "host_demo_a"} <= set(registry.loaded_modules)
        assert Registry("host_core_depends") is registry
    finally:
        Registry.delete("host_core_depends")


def test_unknown_addon_is_a_clear_error():
    with pytest.raises(ValueError, match="not found in the add-ons path"):
        Registry.new("host_core_missing", modules=["no_such_addon"])
    assert "host_core_missing" not in Registry.registries
