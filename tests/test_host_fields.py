"""Fields: computed and related, copy, groups, precision, translations, context."""

import contextlib

from odoo.exceptions import AccessError, ValidationError
from odoo.tests.common import TransactionCase, new_test_user


class FieldCase(TransactionCase):
    registry_modules = ["host_demo_b"]

    def setUp(self):
        super().setUp()
        self.Item = self.env["host.demo.item"]
        self.item = self.Item.create(
            {"name": "A", "line_ids": [(0, 0, {"amount": 1.0, "note": "x"})]}
        )


class TestComputedAndRelated(FieldCase):
    def test_stored_related_selection_follows_source_move_and_clearing(self):
        line = self.item.line_ids
        self.assertEqual(line.item_state, "draft")
        self.item.state = "done"
        self.assertEqual(line.item_state, "done")
        other = self.Item.create({"name": "B"})
        line.item_id = other
        self.assertEqual(line.item_state, "draft")
        other.state = False
        self.assertFalse(line.item_state)
        self.assertEqual(self.env["host.demo.line"].search([("item_state", "=", False)]), line)

    def test_non_stored_related_reads_through(self):
        line = self.item.line_ids
        self.item.name = "Renamed"
        self.assertEqual(line.item_name, "Renamed")
        line.item_name = "Written back"
        self.assertEqual(self.item.name, "Written back")
        partner = self.env["res.partner"].create({"name": "P", "city": "Lyon"})
        self.item.partner_id = partner
        self.assertEqual(self.item.partner_city, "Lyon")
        self.assertEqual(self.Item.search([("partner_city", "=", "Lyon")]), self.item)

    def test_stored_compute_through_dotted_path(self):
        self.item.line_ids.amount = 4.0
        self.env["host.demo.line"].create({"item_id": self.item.id, "amount": 2.0})
        self.assertEqual(self.item.total, 6.0)
        self.assertEqual(self.Item.search([("total", ">", 5)]), self.item)

    def test_non_stored_compute_without_depends_stays_cached_until_invalidated(self):
        params = self.env["ir.config_parameter"].sudo()
        params.set_param("host_demo.stamp", "one")
        self.assertEqual(self.item.stamp, "one")
        params.set_param("host_demo.stamp", "two")
        self.assertEqual(self.item.stamp, "one")
        self.env.invalidate_all()
        self.assertEqual(self.item.stamp, "two")

    def test_float_digits_by_precision_name(self):
        line = self.item.line_ids
        line.amount = 1.23456
        self.assertEqual(line.amount, 1.23)
        self.env["decimal.precision"].create({"name": "Host Demo Amount", "digits": 4})
        line.amount = 1.23456
        self.assertEqual(line.amount, 1.2346)
        self.assertEqual(self.env["decimal.precision"].precision_get("Host Demo Amount"), 4)
        self.assertEqual(self.env["decimal.precision"].precision_get("Nothing"), 2)

    def test_assignment_writes_the_value_rounded_to_the_digits(self):
        line = self.item.line_ids
        written = []
        original = type(line).write
        self.patch(
            type(line), "write", lambda rec, vals: written.append(vals) or original(rec, vals)
        )
        precision = self.env["decimal.precision"]
        for digits, places, expected in (
            ("Host Demo Amount", None, 1.23),
            ("Host Demo Amount", 4, 1.2346),
            ((16, 3), None, 1.235),
            (None, None, 1.23456),
        ):
            with self.subTest(digits=digits, places=places):
                self.patch(line._fields["amount"], "digits", digits)
                if places:
                    precision.create({"name": digits, "digits": places})
                line.amount = 1.23456
                self.assertEqual((written[-1], line.amount), ({"amount": expected}, expected))

    def test_constraint_refuses_and_a_swallowed_refusal_keeps_the_value(self):
        with self.assertRaises(ValidationError):
            self.item.qty = -1
        self.assertEqual(self.item.qty, 0)
        with contextlib.suppress(ValidationError):
            self.item.qty = -2
        self.assertEqual(self.item.qty, -2)


class TestCopy(FieldCase):
    def test_copy_duplicates_lines_and_honours_copy_false(self):
        self.item.write({"code": "C1", "extra": "kept"})
        duplicate = self.item.copy()
        self.assertNotEqual(duplicate, self.item)
        self.assertEqual((duplicate.name, duplicate.extra, duplicate.code), ("A", "kept", False))
        self.assertEqual(len(duplicate.line_ids), 1)
        self.assertNotEqual(duplicate.line_ids, self.item.line_ids)
        self.assertEqual((duplicate.line_ids.amount, duplicate.line_ids.note), (1.0, "+"))
        self.assertEqual(duplicate.total, 1.0)
        self.assertEqual(self.item.copy({"name": "B"}).name, "B")


class TestContext(FieldCase):
    def test_assignment_writes_through_the_override_with_the_records_context(self):
        self.item.with_context(mark="ctx").qty = 3
        self.assertEqual((self.item.qty, self.item.extra), (3, "marked by ctx"))
        self.item.qty = 4
        self.assertEqual(self.item.extra, "marked by ctx")

    def test_with_context_accumulates_and_replaces(self):
        record = self.item.with_context(a=1).with_context(b=2)
        self.assertEqual((record.env.context["a"], record.env.context["b"]), (1, 2))
        self.assertNotIn("a", record.with_context({"c": 3}).env.context)
        self.assertEqual(record.with_context(a=5).env.context["a"], 5)
        self.assertEqual(self.item.env.context, {})

    def test_env_ref(self):
        self.assertEqual(self.env.ref("base.user_admin").login, "admin")
        for xml_id in ("base.no_such_record", "no_dot"):
            with self.subTest(xml_id=xml_id), self.assertRaises(ValueError):
                self.env.ref(xml_id)
        self.assertIsNone(self.env.ref("base.no_such_record", raise_if_not_found=False))


class TestFieldGroups(FieldCase):
    def setUp(self):
        super().setUp()
        self.user = new_test_user(self.env, "host_clerk", groups="base.group_user")
        self.item.secret = "s3"
        self.env.invalidate_all()

    def test_read_write_and_search_outside_the_group_are_refused(self):
        mine = self.item.with_user(self.user)
        lines = self.env["host.demo.line"].with_user(self.user)

        def order_lines_by_their_item():
            self.patch(type(self.Item), "_order", "secret")
            return lines.search([], order="item_id")

        for label, operation, call in (
            ("attribute", "read", lambda: mine.secret),
            ("read", "read", lambda: mine.read(["secret"])),
            ("write", "write", lambda: mine.write({"secret": "x"})),
            ("domain", "read", lambda: mine.search([("secret", "=", "s3")])),
            ("unmatched", "read", lambda: mine.search([("id", "=", 0), ("secret", "=", 1)])),
            ("count", "read", lambda: mine.search_count(["|", ("id", ">", 0), ("secret", "=", 1)])),
            ("order", "read", lambda: mine.search([], order="name, secret desc")),
            ("path", "read", lambda: lines.search([("item_id.secret", "=", "s3")])),
            ("comodel order", "read", order_lines_by_their_item),
        ):
            with self.subTest(label):
                with self.assertRaises(AccessError) as caught:
                    call()
                self.assertEqual(
                    str(caught.exception),
                    "The requested operation can not be completed due to security restrictions.\n\n"
                    "Document type: Demo Item (host.demo.item)\nOperation: %s\nUser: %s\n"
                    "Fields:\n- secret (allowed for groups 'Administration / Settings')"
                    % (operation, self.user.id),
                )
        self.assertNotIn("secret", mine.read()[0])
        self.assertEqual(mine.name, "A")

    def test_create_and_a_search_that_cannot_match_are_not_checked(self):
        mine = self.Item.with_user(self.user)
        created = mine.create({"name": "N", "secret": "mine"})
        self.assertEqual(created.secret, "mine")
        self.assertFalse(mine.search([("secret", "in", [])]))
        self.env.invalidate_all()
        with self.assertRaises(AccessError):
            created.secret

    def test_sudo_reads_and_the_cached_value_is_then_visible(self):
        self.assertEqual(self.item.with_user(self.user).sudo().secret, "s3")
        self.assertEqual(self.item.with_user(self.user).secret, "s3")

    def test_stored_compute_follows_the_other_side_of_a_many2many(self):
        self.assertFalse(self.user.share)
        self.env.ref("base.group_user").write({"users": [(3, self.user.id)]})
        self.assertTrue(self.user.share)

    def test_group_members_and_implied_groups(self):
        admin = self.env.ref("base.user_admin")
        self.assertEqual(self.item.with_user(admin).secret, "s3")
        self.assertTrue(admin.has_group("base.group_user"))
        self.assertFalse(self.user.has_group("base.group_system"))
        self.user.groups_id = [(4, self.env.ref("base.group_system").id)]
        self.assertTrue(self.user.has_group("base.group_erp_manager"))


class TestFieldTranslations(FieldCase):
    def test_translated_field_reads_and_searches_in_the_context_language(self):
        self.env["res.lang"]._activate_lang("fr_FR")
        self.item.label = "Table"
        self.item.with_context(lang="fr_FR").label = "Tableau"
        self.assertEqual(self.item.label, "Table")
        self.assertEqual(self.item.with_context(lang="fr_FR").label, "Tableau")
        french = self.Item.with_context(lang="fr_FR")
        self.assertEqual(french.search([("label", "=", "Tableau")]), self.item)
        self.assertFalse(french.search([("label", "=", "Table")]))

    def test_module_terms_load_from_po_files(self):
        self.env["res.lang"]._activate_lang("fr_FR")
        self.env["ir.module.module"]._load_module_terms(["host_demo_a"], ["fr_FR"])
        action = self.env.ref("host_demo_a.item_action")
        self.assertEqual(action.with_context(lang="fr_FR").name, "Articles")
        self.assertEqual(action.name, "Items")
