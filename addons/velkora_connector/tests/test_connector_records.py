from odoo.exceptions import AccessError
from odoo.tests import TransactionCase, tagged
from odoo.tests.common import new_test_user
from odoo.tools import mute_logger


@tagged("standard", "at_install", "velkora_connector")
class TestConnector(TransactionCase):
    def test_connector_without_name_cannot_be_saved(self):
        # The database refuses the row; the driver's error class differs
        # between servers, its name does not.
        with self.assertRaises(Exception) as caught, mute_logger("odoo.sql_db"):
            self.env["velkora.connector"].create({"description": "no name"})
            self.env.flush_all()
        self.assertEqual(type(caught.exception).__name__, "NotNullViolation")

    def test_new_connector_has_type_none_and_is_named_by_its_name(self):
        connector = self.env["velkora.connector"].create({"connector_name": "Main"})
        self.assertEqual(connector.connector_type, "none")
        self.assertEqual(connector.display_name, "Main")

    def test_types_with_capitals_are_stored_as_written(self):
        for key in ("Janala-bay", "Lnt-linen"):
            with self.subTest(key=key):
                connector = self.env["velkora.connector"].create(
                    {"connector_name": key, "connector_type": key}
                )
                self.env.flush_all()
                connector.invalidate_recordset()
                self.assertEqual(connector.connector_type, key)
                found = self.env["velkora.connector"].search([("connector_type", "=", key)])
                self.assertEqual(found, connector)


@tagged("standard", "at_install", "velkora_connector")
class TestAccess(TransactionCase):
    def test_internal_users_read_and_administrators_write(self):
        connector = self.env["velkora.connector"].create({"connector_name": "Shop"})
        mapping = self.env["product.template.sku"].create(
            {"connector_id": connector.id, "connector_sku": "S-1"}
        )
        groups = {
            "user": "base.group_user",
            "sale_manager": "base.group_user,sales_team.group_sale_manager",
            "system": "base.group_user,base.group_system",
        }
        users = {
            name: new_test_user(self.env, login="velkora_%s" % name, groups=group)
            for name, group in groups.items()
        }
        for name, user in users.items():
            for record, field, value in (
                (connector, "connector_name", "Other"),
                (mapping, "connector_sku", "S-2"),
            ):
                with self.subTest(user=name, model=record._name):
                    as_user = record.with_user(user)
                    self.assertTrue(as_user[field])
                    if name == "user":
                        with self.assertRaises(AccessError):
                            as_user.write({field: value})
                    else:
                        as_user.write({field: value})
                        self.assertEqual(record[field], value)


@tagged("standard", "at_install", "velkora_connector")
class TestConnectorSku(TransactionCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.ebay = cls.env["velkora.connector"].create(
            {"connector_name": "eBay", "connector_type": "ebay"}
        )
        cls.amazon = cls.env["velkora.connector"].create(
            {"connector_name": "Amazon", "connector_type": "amazon"}
        )
        cls.template = cls.env["product.template"].create({"name": "Lamp", "default_code": "L-1"})

    def mapping(self, **vals):
        return self.env["product.template.sku"].create(
            {"template_id": self.template.id, "connector_id": self.ebay.id, **vals}
        )

    def stored_type_search(self, connector_type):
        self.env.flush_all()
        return self.env["product.template.sku"].search([("connector_type", "=", connector_type)])

    def test_stored_type_follows_its_connector(self):
        mapping = self.mapping(connector_sku="E-1")
        self.assertEqual(mapping.connector_type, "ebay")
        self.assertEqual(self.stored_type_search("ebay"), mapping)

        self.ebay.connector_type = "walmart"
        self.assertEqual(mapping.connector_type, "walmart")
        self.assertEqual(self.stored_type_search("walmart"), mapping)

        mapping.connector_id = self.amazon
        self.assertEqual(mapping.connector_type, "amazon")
        self.assertEqual(self.stored_type_search("amazon"), mapping)

        mapping.connector_id = False
        self.assertFalse(mapping.connector_type)
        self.assertFalse(self.stored_type_search("amazon"))

    def test_template_sku_follows_the_internal_reference(self):
        mapping = self.mapping()
        self.assertEqual(mapping.template_sku, "L-1")
        self.template.default_code = "L-2"
        self.assertEqual(mapping.template_sku, "L-2")
        mapping.template_id = False
        self.assertFalse(mapping.template_sku)

    def test_template_lists_its_mappings_and_duplicates_are_allowed(self):
        first = self.mapping(connector_sku="E-1")
        second = self.mapping(connector_sku="E-1")
        self.assertEqual(self.template.sku_ids, first | second)


@tagged("standard", "at_install", "velkora_connector")
class TestBatchAndReferenceFields(TransactionCase):
    def test_copied_order_keeps_connector_and_batch_but_not_line_references(self):
        connector = self.env["velkora.connector"].create({"connector_name": "Shop"})
        partner = self.env["res.partner"].create({"name": "Customer"})
        product = self.env["product.product"].create({"name": "Chair"})
        order = self.env["sale.order"].create(
            {
                "partner_id": partner.id,
                "connector_id": connector.id,
                "ecomm_batch_id": "B-7",
                "order_line": [
                    (0, 0, {"product_id": product.id, "reference": "R-1"}),
                    (0, 0, {"product_id": product.id}),
                ],
            }
        )
        copy = order.copy()
        self.assertEqual(copy.connector_id, connector)
        self.assertEqual(copy.ecomm_batch_id, "B-7")
        self.assertEqual(len(copy.order_line), 2)
        self.assertEqual(copy.order_line.mapped("reference"), [False, False])
        self.assertEqual(order.order_line.mapped("reference"), ["R-1", False])

    def test_batch_and_label_fields_on_transfers_and_attachments(self):
        attachment = self.env["ir.attachment"].create(
            {"name": "label.pdf", "ecomm_batch_id": "B-1", "is_shipping_label": True}
        )
        self.assertEqual((attachment.ecomm_batch_id, attachment.is_shipping_label), ("B-1", True))
        self.assertIn("ecomm_batch_id", self.env["stock.picking"]._fields)
