from odoo import Command
from odoo.exceptions import AccessError, ValidationError
from odoo.tests import new_test_user, tagged

from .common import KEY, ChannelCase, FakeStore, make_order, run_upgrade_script


def warehouse_of(env, company):
    """The company's main warehouse: Odoo makes one with the company, the stand-in here."""
    Warehouse = env["stock.warehouse"]
    return Warehouse.search([("company_id", "=", company.id)], limit=1) or Warehouse.create(
        {"name": company.name, "code": "W%d" % company.id, "company_id": company.id}
    )


@tagged("multi_channel_sale")
class TestChannelCompany(ChannelCase):
    """A channel belongs to a company: its orders, stock, settings and records are its."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.company_a = cls.env.company
        cls.company_b = cls.env["res.company"].create({"name": "Shop B Ltd"})
        cls.warehouse_a = warehouse_of(cls.env, cls.company_a)
        cls.warehouse_b = warehouse_of(cls.env, cls.company_b)
        cls.channel_b = cls.make_company_channel("Store B", cls.company_b)

    @classmethod
    def make_company_channel(cls, name, company, **values):
        with cls.registered():
            return cls.env["multi.channel.sale"].create(
                dict({"name": name, "channel": KEY, "company_id": company.id}, **values)
            )

    def test_a_channel_is_its_creators_company_and_sells_from_its_main_warehouse(self):
        for channel, company, warehouse in (
            (self.channel, self.company_a, self.warehouse_a),
            (self.channel_b, self.company_b, self.warehouse_b),
        ):
            with self.subTest(channel.name):
                self.assertEqual(channel.company_id, company)
                self.assertEqual(channel.stock_warehouse_id, warehouse)
                channel.stock_warehouse_id = False
                self.assertEqual(channel._stock_scope(), warehouse.view_location_id)

    def test_imported_orders_are_the_channel_companys_and_their_partners_shared(self):
        self.run_import(FakeStore({1: [make_order("CB1")]}), self.channel_b)
        order = self.channel_b.order_mapping_ids.odoo_order_id
        self.assertEqual(order.company_id, self.company_b)
        self.assertFalse(order.partner_id.company_id)
        self.assertEqual(
            self.channel_b.sync_run_ids.company_id | self.channel_b.order_mapping_ids.company_id,
            self.company_b,
        )

    def test_settings_of_another_company_are_refused_naming_them(self):
        Pricelist = self.env["product.pricelist"]
        location_a = self.env["stock.location"].create(
            {"name": "Shelf A", "usage": "internal", "company_id": self.company_a.id}
        )
        cases = [
            ("stock_warehouse_id", self.warehouse_a.id, self.warehouse_a.display_name),
            ("stock_location_ids", [Command.set(location_a.ids)], location_a.display_name),
            (
                "pricelist_name",
                Pricelist.create({"name": "A prices", "company_id": self.company_a.id}).id,
                "A prices",
            ),
            (
                "crm_team_id",
                self.env["crm.team"].create({"name": "A team", "company_id": self.company_a.id}).id,
                "A team",
            ),
        ]
        for field, value, shown in cases:
            with self.subTest(field), self.assertRaises(ValidationError) as caught:
                self.channel_b.write({field: value})
            message = str(caught.exception)
            for text in (shown, self.company_a.name, "Store B", self.company_b.name):
                self.assertIn(text, message)
        shared = Pricelist.create({"name": "Shared prices", "company_id": False})
        self.channel_b.pricelist_name = shared
        with self.assertRaises(ValidationError):
            self.channel_b.company_id = self.company_a
        self.assertEqual(self.channel_b.pricelist_name, shared)

    def test_a_user_sees_the_channels_and_records_of_their_companies_only(self):
        store = FakeStore({1: [make_order("CR1"), make_order("CR2", sku="MISSING")]})
        channels = self.channel | self.channel_b
        for channel in channels:
            self.run_import(store, channel)
            self.env["channel.product.mappings"].create(
                {
                    "channel_id": channel.id,
                    "store_variant_id": "V1",
                    "product_name": self.product.id,
                }
            )
        models = (
            "channel.sync.run",
            "channel.order.mappings",
            "channel.product.mappings",
            "channel.order.failure",
        )
        for login, companies, visible in (
            ("shop_a", [self.company_a], self.channel),
            ("shop_ab", [self.company_a, self.company_b], channels),
        ):
            user = new_test_user(
                self.env,
                login=login,
                groups="sales_team.group_sale_manager",
                company_id=companies[0].id,
                company_ids=[Command.set([company.id for company in companies])],
            )
            with self.subTest(login):
                Channel = self.env["multi.channel.sale"].with_user(user)
                self.assertEqual(Channel.search([("id", "in", channels.ids)]), visible)
                for model in models:
                    found = (
                        self.env[model].with_user(user).search([("channel_id", "in", channels.ids)])
                    )
                    self.assertEqual(found.sudo().channel_id, visible, model)
                for channel in channels - visible:
                    with self.assertRaises(AccessError):
                        channel.with_user(user).read(["name"])


@tagged("multi_channel_sale")
class TestCompanyUpgrade(ChannelCase):
    """The upgrade moves an existing channel to the company its stored settings or orders name."""

    def migrate(self):
        run_upgrade_script(self.env, "post-channel_companies.py")

    def test_a_channel_moves_to_the_company_of_its_pricelist_with_its_warehouse(self):
        company_b = self.env["res.company"].create({"name": "Upgrade B"})
        warehouse_b = warehouse_of(self.env, company_b)
        pricelist_b = self.env["product.pricelist"].create(
            {"name": "B prices", "company_id": company_b.id}
        )
        self.run_import(FakeStore({1: [make_order("UP1")]}))
        # as the upgrade leaves it: the default company, a pricelist of another
        try:
            self.env.cr.execute(
                "UPDATE multi_channel_sale SET pricelist_name = %s WHERE id = %s",
                (pricelist_b.id, self.channel.id),
            )
        except NotImplementedError:
            self.skipTest("a channel's settings of another company are stored only through SQL")
        self.env.invalidate_all()
        untouched = self.make_channel("Store Untouched")
        self.migrate()
        self.assertEqual(
            (self.channel.company_id, self.channel.stock_warehouse_id),
            (company_b, warehouse_b),
        )
        self.assertEqual(self.channel.sync_run_ids.company_id, company_b)
        self.assertEqual(self.channel.order_mapping_ids.company_id, company_b)
        self.assertEqual(untouched.company_id, self.env.company)
