from odoo.tests import new_test_user, tagged

from .common import ChannelCase, FakeStore, make_order


def named(store_id, name, sku="FW-1"):
    """An order whose store id and store name differ."""
    return dict(make_order(store_id, sku=sku), name=name)


@tagged("multi_channel_sale")
class TestOrderLookup(ChannelCase):
    """Find an Order: what became of a store order, by its id or name."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        first = FakeStore(
            {
                1: [
                    named("5001", "#W-1"),
                    named("5002", "#W-2", sku="MISSING"),
                    named("5003", "#W-3", sku="LATER"),
                    named("5004", "#TWIN"),
                    named("5005", "#TWIN"),
                ]
            }
        )
        with cls.registered(first):
            cls.first_run = cls.channel._import_orders()["run"]
        cls.env["product.product"].create({"name": "Later", "default_code": "LATER"})
        again = FakeStore({1: [named("5002", "#W-2", sku="MISSING"), named("5003", "#W-3")]})
        with cls.registered(again):
            cls.second_run = cls.channel._import_orders()["run"]

    def lookup(self, text):
        return self.env["channel.order.lookup"].create(
            {"channel_id": self.channel.id, "query": text}
        )

    def sale_order(self, store_id):
        return self.env["sale.order"].search([("client_order_ref", "=", store_id)])

    def test_the_answer_for_each_kind_of_order(self):
        cases = [
            # text searched, answer, store order id, the run of the answer, attempts
            ("5001", "imported", "5001", "first", 0),
            ("#W-1", "imported", "5001", "first", 0),
            ("  5001 ", "imported", "5001", "first", 0),
            ("5002", "refused", "5002", "second", 2),
            ("#W-2", "refused", "5002", "second", 2),
            ("5003", "imported", "5003", "second", 0),
            ("#W-3", "imported", "5003", "second", 0),
            ("#TWIN", "several", False, None, 0),
            ("500", "unknown", False, None, 0),
            ("#w-1", "unknown", False, None, 0),
            ("", False, False, None, 0),
        ]
        runs = {
            "first": self.first_run,
            "second": self.second_run,
            None: self.env["channel.sync.run"],
        }
        for text, state, store_id, run, attempts in cases:
            with self.subTest(text=text):
                lookup = self.lookup(text)
                self.assertEqual(
                    (lookup.state, lookup.store_order_id, lookup.run_id, lookup.attempts),
                    (state, store_id, runs[run], attempts),
                )
                if state == "imported":
                    self.assertEqual(lookup.sale_order_id, self.sale_order(store_id))
                    self.assertEqual(lookup.store_order_name, "#W-%s" % store_id[-1])
                    self.assertIn(lookup.sale_order_id.name, lookup.answer)
                    self.assertIn(runs[run].display_name, lookup.answer)
                else:
                    self.assertFalse(lookup.sale_order_id)
        refused = self.lookup("5002")
        self.assertIn("MISSING", refused.reason)
        self.assertIn(refused.reason, refused.answer)
        twins = self.lookup("#TWIN")
        self.assertEqual(sorted(twins.mapping_ids.mapped("store_order_id")), ["5004", "5005"])
        self.assertIn("2 store orders", twins.answer)
        self.assertIn("No run of this channel", self.lookup("500").answer)

    def test_an_order_imported_over_a_stale_problem_is_imported(self):
        self.env["channel.order.failure"]._record(self.channel, "5001", "stale", self.first_run)
        lookup = self.lookup("5001")
        self.assertEqual(
            (lookup.state, lookup.failure_ids), ("imported", lookup.failure_ids.browse())
        )

    def test_the_sale_order_names_the_run_that_imported_it(self):
        order = self.sale_order("5003")
        self.assertEqual(order.channel_sync_run_id, self.second_run)
        self.assertEqual(order.channel_import_channel_id, self.channel)
        self.assertEqual(order.channel_mapping_id.store_order_name, "#W-3")
        self.assertEqual(self.second_run.mapping_ids.odoo_order_id, order)
        # the sync history is purged: the mapping stays, without its run
        self.second_run.unlink()
        self.assertFalse(order.channel_sync_run_id)
        self.assertEqual(order.channel_mapping_id.store_order_id, "5003")
        self.assertIn("no longer in the sync history", self.lookup("5003").answer)

    def test_a_salesman_finds_orders_and_their_runs(self):
        salesman = new_test_user(
            self.env, login="lookup_salesman", groups="sales_team.group_sale_salesman"
        )
        own = self.sale_order("5001")
        own.user_id = salesman
        channel = self.channel.with_user(salesman)
        action = channel.action_find_order()
        Lookup = self.env[action["res_model"]].with_user(salesman).with_context(**action["context"])
        lookup = Lookup.create({"query": "5001"})
        self.assertEqual(
            (lookup.channel_id, lookup.state, lookup.sale_order_id, lookup.run_id),
            (channel, "imported", own, self.first_run),
        )
        self.assertEqual(own.with_user(salesman).channel_sync_run_id, self.first_run)
        # another salesperson's order: imported, by its run, whether the user may see it or not
        other = Lookup.create({"query": "5003"})
        self.assertEqual((other.state, other.run_id), ("imported", self.second_run))
        self.assertIn(other.sale_order_id.name or "not one you may see", other.answer)
