"""The in-memory Odoo: loader, records, domains and bad input."""

import contextlib
import logging
from unittest.mock import patch

import pytest
from psycopg2 import IntegrityError
from psycopg2.errors import (
    ForeignKeyViolation,
    InFailedSqlTransaction,
    NotNullViolation,
    UniqueViolation,
)

from odoo.exceptions import AccessError, MissingError
from odoo.modules.registry import Registry
from odoo.osv.expression import DomainEvaluator
from odoo.tests.common import TransactionCase, new_test_user


class TestRecords(TransactionCase):
    registry_modules = ["host_demo_a"]

    def setUp(self):
        super().setUp()
        self.Item = self.env["host.demo.item"]

    def test_empty_values_read_as_in_odoo(self):
        item = self.Item.create({"name": "A"})
        self.assertEqual((item.code, item.qty, item.total, item.state), (False, 0, 0.0, "draft"))
        self.assertFalse(item.partner_id)
        self.assertEqual((item.partner_id.id, item.partner_id.name), (False, False))
        self.assertEqual(len(item.line_ids), 0)
        item.code = ""
        self.assertEqual(item.code, "")

    def test_recordset_operations(self):
        first, second, third = self.Item.create(
            [{"name": n, "qty": q} for n, q in (("a", 3), ("b", 1), ("c", 2))]
        )
        both = first | second
        self.assertEqual((both & (second | third), both - first), (second, second))
        self.assertIn(first, both)
        self.assertNotIn(third, both)
        self.assertEqual((first + first).ids, [first.id, first.id])
        self.assertEqual(both.mapped("qty"), [3, 1])
        self.assertEqual(both.filtered(lambda item: item.qty > 2), first)
        self.assertEqual((first | second | third).sorted("qty").mapped("name"), ["b", "c", "a"])
        self.assertEqual(self.Item.browse([first.id, 999999]).exists(), first)

    def test_ensure_one_names_the_records(self):
        items = self.Item.create([{"name": "a"}, {"name": "b"}])
        for records in (items, self.Item):
            with self.subTest(records=records):
                with self.assertRaises(ValueError) as caught:
                    records.ensure_one()
                self.assertEqual(str(caught.exception), "Expected singleton: %s" % records)

    def test_a_relational_field_of_several_records_is_the_union_of_their_values(self):
        paris, lyon = self.env["res.partner"].create([{"name": "Paris"}, {"name": "Lyon"}])
        items = self.Item.create(
            [
                {"name": "a", "partner_id": paris.id, "line_ids": [(0, 0, {"amount": 1.0})]},
                {"name": "b", "partner_id": lyon.id, "line_ids": [(0, 0, {"amount": 2.0})]},
                {"name": "c", "partner_id": paris.id},
            ]
        )
        self.assertEqual(items.partner_id, paris | lyon)
        self.assertEqual(items.line_ids, items.mapped("line_ids"))
        self.assertEqual(len(items.line_ids), 2)
        with self.assertRaises(ValueError):
            items.name  # noqa: B018 - a scalar field still needs one record

    def test_domains(self):
        partner = self.env["res.partner"].create({"name": "Paris Shop", "city": "Paris"})
        items = self.Item.create(
            [
                {"name": "Alpha", "qty": 1, "partner_id": partner.id},
                {
                    "name": "beta",
                    "qty": 5,
                    "line_ids": [(0, 0, {"amount": 2.0}), (0, 0, {"amount": 3.0})],
                },
                {"name": "Gamma", "qty": 10, "code": "G"},
            ]
        )
        alpha, beta, gamma = items
        cases = [
            ([("qty", ">", 1)], beta | gamma),
            ([("qty", "<=", 5), ("qty", "!=", 1)], beta),
            ([("name", "ilike", "A")], alpha | beta | gamma),
            ([("name", "like", "lph")], alpha),
            ([("name", "like", "LPH")], self.Item),
            ([("name", "=like", "G%")], gamma),
            ([("name", "=ilike", "B_TA")], beta),
            ([("name", "=ilike", "b\\_ta")], self.Item),
            ([("code", "=", False)], alpha | beta),
            ([("qty", "in", [1, 10])], alpha | gamma),
            ([("qty", "not in", [1, 10])], beta),
            (["|", ("qty", "=", 1), ("code", "!=", False)], alpha | gamma),
            (["!", ("qty", "=", 1)], beta | gamma),
            ([("partner_id.city", "=", "Paris")], alpha),
            ([("partner_id", "=", "Paris Shop")], alpha),
            ([("partner_id", "!=", False)], alpha),
            ([("line_ids.amount", "=", 2.0)], beta),
            ([("line_ids.amount", "!=", 2.0)], alpha | gamma),
        ]
        for domain, expected in cases:
            with self.subTest(domain=domain):
                self.assertEqual(self.Item.search([("id", "in", items.ids)] + domain), expected)

    def test_a_term_on_an_indexed_column_looks_at_its_rows_only(self):
        items = self.Item.create([{"name": "N%d" % (n % 50)} for n in range(500)])
        universes = []
        original = DomainEvaluator._eval_scalar

        def eval_scalar(evaluator, field, universe, *args):
            universes.append(len(universe))
            return original(evaluator, field, universe, *args)

        cases = (
            ([("name", "=", "N7")], 10, True),
            ([("name", "in", ["N7", "N8", "none"])], 20, True),
            ([("name", "!=", "N7")], 490, False),
            ([("name", "in", ["N7", False])], 10, False),
        )
        with patch.object(DomainEvaluator, "_eval_scalar", eval_scalar):
            for domain, found, indexed in cases:
                universes.clear()
                with self.subTest(domain=domain):
                    self.assertEqual(self.Item.search(domain), items.filtered_domain(domain))
                    self.assertEqual(len(self.Item.search(domain) & items), found)
                    self.assertEqual(max(universes) <= found, indexed)

    def test_an_indexed_term_narrows_the_term_before_it(self):
        partner = self.env["res.partner"].create({"name": "Everyone's"})
        items = self.Item.create(
            [{"name": "N%d" % (n % 50), "partner_id": partner.id} for n in range(500)]
        )
        links = []
        original = Registry._links

        def count_links(registry, field, rid):
            links.append(rid)
            return original(registry, field, rid)

        domain = [("partner_id", "=", partner.id), ("name", "=", "N7")]
        with patch.object(Registry, "_links", count_links):
            found = self.Item.search(domain)
        self.assertEqual(found, items.filtered(lambda item: item.name == "N7"))
        self.assertLessEqual(len(links), len(found))

    def test_record_rules_global_ones_all_hold_and_group_ones_widen_each_other(self):
        alpha, beta, gamma = self.Item.create(
            [{"name": "Alpha", "qty": 1}, {"name": "beta", "qty": 5}, {"name": "Gamma", "qty": 10}]
        )
        model = self.env["ir.model"].search([("model", "=", "host.demo.item")])
        self.env["ir.rule"].create(
            [
                {"name": "positive", "model_id": model.id, "domain_force": "[('qty', '>', 0)]"},
                {
                    "name": "ones",
                    "model_id": model.id,
                    "domain_force": "[('qty', '=', 1)]",
                    "groups": [(6, 0, self.env.ref("base.group_user").ids)],
                },
                {
                    "name": "many",
                    "model_id": model.id,
                    "domain_force": "[('qty', '>', 5)]",
                    "groups": [(6, 0, self.env.ref("base.group_system").ids)],
                },
            ]
        )
        user = new_test_user(self.env, login="ruled", groups="base.group_user")
        admin = new_test_user(self.env, login="ruling", groups="base.group_system")
        for who, expected in ((user, alpha), (admin, alpha | gamma)):
            with self.subTest(who.login):
                self.assertEqual(self.Item.with_user(who).search([]), expected)
                with self.assertRaises(AccessError):
                    beta.with_user(who).write({"qty": 6})
        self.assertEqual(self.Item.search([]), alpha | beta | gamma)

    def test_search_order_limit_and_count(self):
        self.Item.create([{"name": n, "qty": q} for n, q in (("a", 2), ("b", 3), ("c", 1))])
        self.assertEqual(self.Item.search([], order="qty desc", limit=2).mapped("name"), ["b", "a"])
        self.assertEqual(self.Item.search([], order="name").mapped("qty"), [2, 3, 1])
        self.assertEqual(self.Item.search_count([("qty", ">=", 2)]), 2)

    def test_read_and_default_get(self):
        item = self.Item.create({"name": "A", "qty": 4})
        self.assertEqual(item.read(["name", "qty"]), [{"id": item.id, "name": "A", "qty": 4}])
        self.assertEqual(self.Item.default_get(["state", "qty"]), {"state": "draft"})
        self.assertEqual(self.Item.with_context(default_qty=7).default_get(["qty"]), {"qty": 7})

    def test_x2many_commands(self):
        from odoo.fields import Command

        partners = self.env["res.partner"].create([{"name": n} for n in ("p1", "p2", "p3")])
        item = self.Item.create({"name": "A", "tag_ids": [Command.set(partners[:2].ids)]})
        steps = [
            ([Command.link(partners[2].id)], partners),
            ([Command.unlink(partners[0].id)], partners[1:]),
            ([Command.clear()], self.env["res.partner"]),
            (partners[:1].ids, partners[:1]),
        ]
        for commands, expected in steps:
            with self.subTest(commands=commands):
                item.tag_ids = commands
                self.assertEqual(item.tag_ids, expected)
        item.write({"line_ids": [Command.create({"amount": 1.0}), Command.create({"amount": 2.0})]})
        first, second = item.line_ids
        item.write(
            {"line_ids": [Command.update(first.id, {"amount": 5.0}), Command.delete(second.id)]}
        )
        self.assertEqual(
            (item.line_ids, first.amount, second.exists()), (first, 5.0, second.browse())
        )
        item.line_ids = [Command.set([])]
        self.assertFalse(first.exists())

    def test_read_group_aggregates_per_group(self):
        partner = self.env["res.partner"].create({"name": "P"})
        self.Item.create(
            [
                {"name": "a", "qty": 1, "partner_id": partner.id},
                {"name": "b", "qty": 2, "partner_id": partner.id},
                {"name": "c", "qty": 4},
            ]
        )
        groups = self.Item._read_group([], ["partner_id"], ["qty:sum", "__count"])
        self.assertEqual(
            sorted((group.id, total, count) for group, total, count in groups),
            [(False, 4, 1), (partner.id, 3, 2)],
        )

    def test_display_name_uses_rec_name(self):
        item = self.Item.create({"name": "Shown"})
        self.assertEqual(item.display_name, "Shown")

    def test_unlink_cascades_and_leaves_missing_records(self):
        item = self.Item.create({"name": "A", "line_ids": [(0, 0, {"amount": 1.0})]})
        line = item.line_ids
        item.unlink()
        self.assertFalse(line.exists())
        with self.assertRaises(MissingError):
            item.name

    def test_unlink_forgets_every_value_the_transaction_cached(self):
        # as Odoo's unlink does: what a deletion set null or cascaded is read again
        item = self.Item.create({"name": "A"})
        self.assertEqual(item.stamp, "none")
        self.env["ir.config_parameter"].sudo().set_param("host_demo.stamp", "changed")
        self.assertEqual(item.stamp, "none")
        self.Item.create({"name": "B"}).unlink()
        self.assertEqual(item.stamp, "changed")

    def test_rollback_between_tests_first(self):
        self.Item.create({"name": "only here"})
        self.assertEqual(self.Item.search_count([("name", "=", "only here")]), 1)

    def test_rollback_between_tests_second(self):
        self.assertEqual(self.Item.search_count([("name", "=", "only here")]), 0)


class TestBadInput(TransactionCase):
    registry_modules = ["host_demo_a"]

    def test_unknown_field_in_create_and_write(self):
        item = self.env["host.demo.item"].create({"name": "A"})
        for call in (
            lambda: item.create({"name": "B", "nope": 1}),
            lambda: item.write({"nope": 1}),
        ):
            with self.assertRaises(ValueError) as caught:
                call()
            self.assertIn("Invalid field 'nope' on model 'host.demo.item'", str(caught.exception))
        self.assertEqual(self.env["host.demo.item"].search_count([]), 1)

    def test_wrong_types_are_refused(self):
        item = self.env["host.demo.item"].create({"name": "A"})
        for vals in ({"qty": "many"}, {"state": "bogus"}, {"partner_id": "x y"}, {"line_ids": "x"}):
            with self.subTest(vals=vals), self.assertRaises(ValueError):
                item.write(vals)
        self.assertEqual((item.qty, item.state), (0, "draft"))

    def test_missing_required_value_is_a_not_null_violation(self):
        with self.assertRaises(NotNullViolation):
            self.env["host.demo.item"].create({"qty": 1})
        item = self.env["host.demo.item"].create({"name": "A"})
        with self.assertRaises(IntegrityError):
            item.name = False
        self.assertEqual(item.name, "A")

    def test_unique_sql_constraint(self):
        items = self.env["host.demo.item"].create(
            [{"name": "A", "code": "X"}, {"name": "B"}, {"name": "C"}]
        )
        for call in (
            lambda: self.env["host.demo.item"].create({"name": "D", "code": "X"}),
            lambda: items[1].write({"code": "X"}),
        ):
            with self.assertRaises(UniqueViolation):
                call()
        self.assertEqual(self.env["host.demo.item"].search_count([("code", "=", "X")]), 1)

    def test_swallowed_database_error_aborts_the_transaction_until_a_savepoint(self):
        item = self.env["host.demo.item"].create({"name": "A"})
        with contextlib.suppress(IntegrityError):
            item.name = False
        with self.assertRaises(InFailedSqlTransaction):
            self.env["host.demo.item"].search([])
        self.registry.rollback_transaction()
        with self.env.cr.savepoint():
            self.env["host.demo.item"].create({"name": "B"})
        with self.assertRaises(NotNullViolation), self.env.cr.savepoint():
            self.env["host.demo.item"].create({"qty": 1})
        self.assertEqual(self.env["host.demo.item"].search([]).mapped("name"), ["B"])

    def test_reference_to_a_missing_record(self):
        with self.assertRaises(ForeignKeyViolation):
            self.env["host.demo.line"].create({"item_id": 999999})

    def test_unknown_model(self):
        with self.assertRaises(KeyError):
            self.env["host.demo.nowhere"]


@pytest.mark.parametrize(
    "addon, message",
    [
        ("no_such_addon", "not found in the add-ons path"),
        (
            "host_demo_cycle_x",
            "Circular dependency of add-ons: "
            "host_demo_cycle_x -> host_demo_cycle_y -> host_demo_cycle_x",
        ),
        ("host_demo_badcomodel", "unknown comodel_name 'host.demo.nowhere'"),
    ],
)
def test_registry_refuses_bad_addons(addon, message):
    with pytest.raises((ValueError, TypeError), match=message.replace(".", r"\.")):
        Registry.new("host_core_bad_" + addon, modules=[addon])
    assert "host_core_bad_" + addon not in Registry.registries


def test_registry_new_installs_depends_once_per_name():
    registry = Registry.new("host_core_depends", modules=["host_demo_b"])
    try:
        assert registry.loaded_modules[:3] == ["base", "host_demo_a", "host_demo_b"]
        assert Registry("host_core_depends") is registry
        assert registry.env().ref("base.user_root").id == 1
    finally:
        Registry.delete("host_core_depends")


def test_model_without_access_rules_warns_and_refuses_users(caplog):
    with caplog.at_level(logging.WARNING, logger="odoo.modules.loading"):
        registry = Registry.new("host_core_noacl", modules=["host_demo_noacl"])
    try:
        assert "The model host.demo.open has no access rules" in caplog.text
        assert (
            "access_host_demo_open,access_host_demo_open,model_host_demo_open,base.group_user,1,0,0,0"
            in caplog.text
        )
        env = registry.env()
        record = env["host.demo.open"].create({"name": "ok for the superuser"})
        admin = env.ref("base.user_admin")
        env.invalidate_all()
        from odoo.exceptions import AccessError

        with pytest.raises(AccessError, match="No group currently allows this operation"):
            record.with_user(admin).name
    finally:
        Registry.delete("host_core_noacl")


@pytest.mark.parametrize(
    "langs, active", [("fr_FR", ["fr_FR"]), ("en_US,fr_FR", ["en_US", "fr_FR"])]
)
def test_load_language(langs, active):
    from odoo.tools import config

    config["load_language"] = langs
    try:
        registry = Registry.new("host_core_lang", modules=["host_demo_a"])
    finally:
        config["load_language"] = None
    try:
        env = registry.env()
        assert sorted(env["res.lang"].search([]).mapped("code")) == active
        french = env.ref("host_demo_a.item_action").with_context(lang="fr_FR")
        assert french.name == "Articles"
        if "en_US" not in active:
            assert set(env["res.partner"].search([]).mapped("lang")) == {"fr_FR"}
    finally:
        Registry.delete("host_core_lang")
