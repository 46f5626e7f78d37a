import contextlib
from unittest.mock import patch

import psycopg2.errors

from odoo.exceptions import UserError
from odoo.tests import tagged

from .common import ChannelCase, FakeStore, make_order


@tagged("multi_channel_sale")
class TestOrderImport(ChannelCase):
    def test_pages_follow_the_returned_kwargs_until_an_empty_page(self):
        store = FakeStore({1: [make_order("A1"), make_order("A2")], 2: [make_order("A3")]})
        summary = self.run_import(store)
        self.assertEqual([call["page"] for call in store.calls], [1, 2, 3])
        self.assertEqual(self.imported_names(), ["A1", "A2", "A3"])
        self.assertEqual(summary["pages"], 3)
        self.assertEqual(summary["failed"], [])

    def test_order_becomes_a_sale_order_with_partner_and_lines(self):
        self.run_import(FakeStore({1: [make_order("B1", qty=3.0)]}))
        order = self.channel.order_mapping_ids.mapped("odoo_order_id")
        self.assertEqual(order.client_order_ref, "B1")
        self.assertEqual(order.partner_id.email, "b1@example.com")
        self.assertEqual(order.order_line.product_id, self.product)
        self.assertEqual(order.order_line.product_uom_qty, 3.0)
        self.assertEqual(order.order_line.price_unit, 5.0)

    def test_channel_settings_go_to_the_order_and_its_currency_is_checked(self):
        team = self.env["crm.team"].create({"name": "Shop team"})
        term = self.env["account.payment.term"].create({"name": "30 days"})
        pricelist = self.env["product.pricelist"].create({"name": "Shop prices"})
        self.channel.write(
            {"crm_team_id": team.id, "payment_term_id": term.id, "pricelist_name": pricelist.id}
        )
        currency = pricelist.currency_id.name
        orders = [dict(make_order("M1"), currency=currency), dict(make_order("M2"), currency="XXX")]
        summary = self.run_import(FakeStore({1: orders}))
        order = self.channel.order_mapping_ids.odoo_order_id
        self.assertEqual(
            (order.team_id, order.payment_term_id, order.pricelist_id), (team, term, pricelist)
        )
        self.assertEqual(str(order.date_order), "2024-03-01 09:00:00")
        self.assertEqual([key for key, _reason in summary["failed"]], ["M2"])

    def test_product_found_through_the_channel_mapping_first(self):
        mapped = self.env["product.product"].create({"name": "Mapped", "default_code": "OTHER"})
        self.env["channel.product.mappings"].create(
            {"channel_id": self.channel.id, "store_variant_id": "FW-1", "product_name": mapped.id}
        )
        self.run_import(FakeStore({1: [make_order("C1")]}))
        self.assertEqual(
            self.channel.order_mapping_ids.mapped("odoo_order_id").order_line.product_id, mapped
        )

    def test_a_page_returned_again_stops_the_run_without_double_import(self):
        store = FakeStore(page_for=lambda page: [make_order("D1"), make_order("D2")])
        summary = self.run_import(store)
        self.assertEqual(len(store.calls), 2)
        self.assertEqual(self.imported_names(), ["D1", "D2"])
        self.assertEqual(
            len(self.env["sale.order"].search([("client_order_ref", "in", ["D1", "D2"])])), 2
        )
        self.assertEqual(summary["skipped"], [])

    def test_page_cap_ends_a_store_that_never_runs_dry(self):
        store = FakeStore(page_for=lambda page: [make_order("E%d" % page)])
        summary = self.run_import(store)
        self.assertEqual(len(store.calls), self.channel.import_page_cap)
        self.assertEqual(len(summary["imported"]), self.channel.import_page_cap)

    def test_orders_of_an_earlier_run_are_skipped_and_the_run_goes_on(self):
        self.run_import(FakeStore({1: [make_order("F1")]}))
        store = FakeStore({1: [make_order("F1")], 2: [make_order("F2")]})
        summary = self.run_import(store)
        self.assertEqual(len(store.calls), 3)
        self.assertEqual([key for key, _reason in summary["skipped"]], ["F1"])
        self.assertEqual(self.imported_names(), ["F1", "F2"])

    def test_a_customer_is_one_partner_whatever_the_case_and_spaces_of_the_address(self):
        self.env["res.partner"].create({"name": "Look-alike", "email": "ana_b@example.com"})
        orders = [
            make_order("K1", email="Ada.Brook@Example.com"),
            make_order("K2", email="  ada.brook@example.COM "),
            make_order("K3", email="ana%b@example.com"),
            make_order("K4", email="ANA%B@example.com"),
            dict(make_order("K5"), partner={"name": "No address"}),
            dict(make_order("K6"), partner={"name": "No address"}),
        ]
        self.run_import(FakeStore({1: orders}))
        partner_of = {
            mapping.store_order_id: mapping.odoo_order_id.partner_id
            for mapping in self.channel.order_mapping_ids
        }
        self.assertEqual(partner_of["K1"], partner_of["K2"])
        self.assertEqual(partner_of["K1"].email, "Ada.Brook@Example.com")
        self.assertEqual(partner_of["K3"], partner_of["K4"])
        self.assertEqual(partner_of["K3"].email, "ana%b@example.com")
        self.assertNotEqual(partner_of["K5"], partner_of["K6"])

    def test_failure_of_an_order_another_run_imported_is_cleared(self):
        self.run_import(FakeStore({1: [make_order("G3", sku="MISSING")]}))
        self.assertEqual(self.channel.order_failure_ids.store_order_id, "G3")
        # a concurrent run imported it meanwhile
        self.env["channel.order.mappings"].create(
            {"channel_id": self.channel.id, "store_order_id": "G3"}
        )
        summary = self.run_import(FakeStore({1: [make_order("G3")]}))
        self.assertEqual(summary["skipped"], [("G3", "already imported")])
        self.assertFalse(self.channel.order_failure_ids)

    def test_failing_order_is_rolled_back_recorded_and_retried_later(self):
        store = FakeStore({1: [make_order("G1", sku="MISSING"), make_order("G2")]})
        summary = self.run_import(store)
        self.assertEqual(self.imported_names(), ["G2"])
        self.assertEqual([key for key, _reason in summary["failed"]], ["G1"])
        self.assertFalse(self.env["res.partner"].search([("email", "=", "g1@example.com")]))
        self.assertFalse(self.env["sale.order"].search([("client_order_ref", "=", "G1")]))
        failure = self.channel.order_failure_ids
        self.assertEqual(failure.store_order_id, "G1")
        self.assertIn("MISSING", failure.reason)

        self.env["product.product"].create({"name": "Found", "default_code": "MISSING"})
        self.run_import(store)
        self.assertEqual(self.imported_names(), ["G1", "G2"])
        self.assertFalse(self.channel.order_failure_ids)

    def test_malformed_orders_are_recorded_each_with_its_reason(self):
        bad = [
            dict(make_order("H1"), lines=[]),
            dict(make_order("H2"), partner={}),
            dict(make_order("H3"), date_order="yesterday"),
            make_order("H4", qty=-1.0),
            make_order("H5", qty="2"),
            dict(make_order("H6"), store_id=None),
        ]
        summary = self.run_import(FakeStore({1: bad + [make_order("H7")]}))
        self.assertEqual(self.imported_names(), ["H7"])
        self.assertEqual(len(summary["failed"]), len(bad))
        self.assertTrue(all(reason for _key, reason in summary["failed"]))

    def test_an_order_twice_on_one_page_is_imported_once(self):
        summary = self.run_import(FakeStore({1: [make_order("I1"), make_order("I1")]}))
        self.assertEqual(self.imported_names(), ["I1"])
        self.assertEqual([key for key, _reason in summary["skipped"]], ["I1"])

    def test_store_error_stops_the_run_and_keeps_earlier_pages(self):
        store = FakeStore({1: [make_order("J1")], 2: [make_order("J2")]})
        store.fail_import_on = 2
        summary = self.run_import(store)
        self.assertEqual(self.imported_names(), ["J1"])
        self.assertEqual(summary["error"], "Store A: store down")
        self.assertIn("Store A: store down", self.channel.last_import_message)

    def test_date_range_goes_to_every_page_request(self):
        self.channel.write({"import_from_date": "2024-03-01", "import_to_date": "2024-03-31"})
        store = FakeStore({1: [make_order("K1")]})
        with self.registered(store):
            self.channel.action_import_orders()
        self.assertEqual(len(store.calls), 2)
        for call in store.calls:
            self.assertEqual(call["filter_type"], "data_range")
            self.assertEqual(str(call["from_date"]), "2024-03-01")
            self.assertEqual(str(call["to_date"]), "2024-03-31")

    def test_a_date_range_the_time_zone_cannot_express_ends_the_run_saying_why(self):
        cases = (
            ({"wk_time_zone": False, "import_from_date": "2024-03-01"}, "Channel Time Zone"),
            (
                {"wk_time_zone": "Asia/Tokyo", "import_from_date": "0001-01-01"},
                "Import From 0001-01-01",
            ),
            (
                {"wk_time_zone": "America/New_York", "import_to_date": "9999-12-31"},
                "Import To 9999-12-31",
            ),
        )
        for values, setting in cases:
            with self.subTest(values=values):
                self.channel.write(
                    dict({"import_from_date": False, "import_to_date": False}, **values)
                )
                store = FakeStore({1: [make_order("N1")]})
                with self.registered(store):
                    summary = self.channel._import_orders(**self.channel._import_request())
                self.assertEqual(store.calls, [])
                self.assertIn(setting, summary["error"])
                self.assertIn(summary["error"], self.channel.last_import_message)

    def test_orders_are_keyed_per_channel(self):
        other = self.make_channel("Store B")
        self.run_import(FakeStore({1: [make_order("L1")]}))
        self.run_import(FakeStore({1: [make_order("L1", email="other@example.com")]}), other)
        self.assertEqual(self.imported_names(other), ["L1"])
        self.assertEqual(self.imported_names(), ["L1"])

    def test_type_without_core_features_is_refused(self):
        with (
            self.registered(),
            patch.object(
                type(self.env["multi.channel.sale"]),
                "get_core_feature_compatible_channels",
                lambda self: [],
            ),
            self.assertRaises(UserError),
        ):
            self.channel._import_orders()

    def test_page_window_imports_its_pages_only_and_leaves_the_channel_as_it_was(self):
        store = FakeStore({page: [make_order("M%d" % page)] for page in range(1, 6)})
        cases = (
            # first page, page count, last window of its run, pages fetched, stop, outcome
            (2, 2, False, [2, 3], "end of the page window", "done"),
            (1, 1, True, [1], "page cap reached", "capped"),
            (4, 5, False, [4, 5, 6], "no more orders", "done"),
        )
        for first, count, ends_run, fetched, stop, outcome in cases:
            with self.subTest(first=first, count=count), self.registered(store):
                store.calls.clear()
                summary = self.channel._import_page_window(first, count, ends_run)
                self.assertEqual([call["page"] for call in store.calls], fetched)
                self.assertEqual(summary["stop"], stop)
                self.assertEqual(summary["run"].outcome, outcome)
        self.assertEqual(self.imported_names(), ["M1", "M2", "M3", "M4", "M5"])
        self.assertFalse(self.channel.last_import_at)
        self.assertEqual(self.channel.import_next_page, 1)


@tagged("multi_channel_sale")
class TestPageCap(ChannelCase):
    """A store listing more orders than one run's page cap (5 pages) reaches."""

    def run_by_hand(self, store):
        with self.registered(store):
            notification = self.channel.action_import_orders()
        run = self.channel.sync_run_ids.sorted("id")[-1]
        return notification["params"]["type"], run

    def test_runs_go_on_where_the_cap_stopped_and_start_again_after_the_end(self):
        store = FakeStore({page: [make_order("P%02d" % page)] for page in range(1, 13)})
        runs = (
            # pages asked for, notification, outcome, next page
            ([1, 2, 3, 4, 5], "warning", "capped", 6),
            ([6, 7, 8, 9, 10], "warning", "capped", 11),
            ([11, 12, 13], "success", "done", 1),
            ([1, 2, 3, 4, 5], "warning", "capped", 6),
        )
        for pages, kind, outcome, next_page in runs:
            store.calls.clear()
            notified, run = self.run_by_hand(store)
            self.assertEqual([call["page"] for call in store.calls], pages)
            self.assertEqual((notified, run.outcome), (kind, outcome))
            self.assertEqual(self.channel.import_next_page, next_page)
        self.assertEqual(run.stop_reason, "page cap reached")
        self.assertIn("the next run goes on from page 6", self.channel.last_import_message)
        self.assertEqual(run.orders_skipped, 5)
        names = ["P%02d" % page for page in range(1, 13)]
        self.assertEqual(self.imported_names(), names)
        self.assertEqual(
            self.env["sale.order"].search_count([("client_order_ref", "in", names)]), 12
        )

    def test_a_refused_page_is_asked_for_again_and_a_new_list_starts_at_page_one(self):
        store = FakeStore({page: [make_order("R%d" % page)] for page in range(1, 9)})
        self.run_by_hand(store)
        store.fail_import_on = 7
        _kind, run = self.run_by_hand(store)
        self.assertEqual((run.outcome, self.channel.import_next_page), ("partial", 7))
        store.fail_import_on = None
        store.calls.clear()
        self.run_by_hand(store)
        self.assertEqual(store.calls[0]["page"], 7)
        self.assertEqual(len(self.imported_names()), 8)
        for setting in ({"api_record_limit": 50}, {"import_from_date": "2024-03-01"}):
            with self.subTest(setting=setting):
                self.channel.import_next_page = 4
                self.channel.write(setting)
                self.assertEqual(self.channel.import_next_page, 1)


class _Patches(contextlib.ExitStack):
    def __init__(self, *patches):
        super().__init__()
        self.patches = patches

    def __enter__(self):
        for one in self.patches:
            self.enter_context(one)
        return self


class SaleOrderSpy:
    """Counts the orders of each sale.order create and confirm; confirming an order whose
    store reference is in ``refuse`` raises ``error`` as many times as it says."""

    def __init__(self, model, error=None, refuse=None):
        self.model = model
        self.error = error
        self.refuse = dict(refuse or {})
        self.created, self.confirmed = [], []

    def patches(self):
        create, confirm = self.model.create, self.model.action_confirm
        spy = self

        def counted_create(model, vals_list):
            spy.created.append(len(vals_list))
            return create(model, vals_list)

        def counted_confirm(orders):
            refs = [ref for ref in orders.mapped("client_order_ref") if spy.refuse.get(ref)]
            for ref in refs:
                spy.refuse[ref] -= 1
            if refs:
                raise spy.error("refused %s" % ", ".join(refs))
            spy.confirmed.append(len(orders))
            return confirm(orders)

        return _Patches(
            patch.object(self.model, "create", counted_create),
            patch.object(self.model, "action_confirm", counted_confirm),
        )


@tagged("multi_channel_sale")
class TestPageBatch(ChannelCase):
    """The new orders of a page are created and confirmed together; one by one when that fails."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.channel.auto_confirm_orders = True

    def spied_import(self, orders, **spy_options):
        spy = SaleOrderSpy(type(self.env["sale.order"]), **spy_options)
        with spy.patches():
            summary = self.run_import(FakeStore({1: orders}))
        return spy, summary

    def sale_orders(self, names):
        return self.env["sale.order"].search([("client_order_ref", "in", names)])

    def test_the_new_orders_of_a_page_are_created_and_confirmed_at_once(self):
        self.run_import(FakeStore({1: [make_order("S0")]}))
        orders = [make_order(name) for name in ("S0", "S1", "S2", "S3")]
        spy, summary = self.spied_import(orders)
        self.assertEqual((spy.created, spy.confirmed), ([3], [3]))
        self.assertEqual([key for key, _name in summary["imported"]], ["S1", "S2", "S3"])
        self.assertEqual(set(self.sale_orders(["S1", "S2", "S3"]).mapped("state")), {"sale"})
        self.assertEqual(self.imported_names(), ["S0", "S1", "S2", "S3"])

    def test_a_bad_order_fails_alone_with_its_reason_and_the_others_are_imported(self):
        cases = (
            # prefix, how its order 2 is bad, spy options, orders per create, reason
            ("K", "SKU", {}, [1, 1], "MISSING"),
            ("L", "confirm", {"error": UserError, "refuse": {"L2": 2}}, [3, 1, 1, 1], "L2"),
        )
        for prefix, bad, options, created, reason in cases:
            with self.subTest(bad=bad):
                good, wrong, malformed = [prefix + "1", prefix + "4"], prefix + "2", prefix + "3"
                orders = [
                    make_order(good[0]),
                    make_order(wrong, sku="MISSING" if bad == "SKU" else "FW-1"),
                    dict(make_order(malformed), lines=[]),
                    make_order(good[1]),
                ]
                spy, summary = self.spied_import(orders, **options)
                self.assertEqual(spy.created, created)
                self.assertEqual([key for key, _name in summary["imported"]], good)
                self.assertEqual(set(self.sale_orders(good).mapped("state")), {"sale"})
                reasons = dict(summary["failed"])
                self.assertIn(reason, reasons[wrong])
                self.assertIn("no lines", reasons[malformed])
                failures = self.channel.order_failure_ids.filtered(
                    lambda failure, prefix=prefix: failure.store_order_id.startswith(prefix)
                )
                self.assertEqual(sorted(failures.mapped("store_order_id")), [wrong, malformed])
                self.assertFalse(self.sale_orders([wrong, malformed]))
                partner = self.env["res.partner"].search(
                    [("email", "=", wrong.lower() + "@example.com")]
                )
                self.assertFalse(partner)
                run = summary["run"]
                self.assertEqual((run.orders_imported, run.orders_failed), (2, 2))


@tagged("multi_channel_sale")
class TestContention(TestPageBatch):
    """A concurrent transaction's work on the same rows is no failure of the order."""

    ERRORS = (
        psycopg2.errors.SerializationFailure,
        psycopg2.errors.DeadlockDetected,
        psycopg2.errors.LockNotAvailable,
    )

    def test_an_order_met_by_contention_is_tried_again_after_the_rest_of_the_page(self):
        for error in self.ERRORS:
            with self.subTest(error=error.__name__):
                names = ["%s-%s" % (error.__name__, n) for n in range(3)]
                # the batch and the order's own first try meet contention, its second goes
                refuse = {names[1]: 2}
                spy, summary = self.spied_import(
                    [make_order(name) for name in names], error=error, refuse=refuse
                )
                self.assertEqual(spy.confirmed, [1, 1, 1])
                self.assertEqual(sorted(key for key, _name in summary["imported"]), names)
                run = summary["run"]
                self.assertEqual((run.orders_retried, run.orders_deferred), (1, 0))
                self.assertEqual((run.orders_failed, run.outcome), (0, "done"))
                self.assertFalse(self.channel.order_failure_ids)

    def test_an_order_met_again_is_left_to_the_next_run_without_a_failure(self):
        self.channel.import_page_cap = 1
        names = ["U1", "U2", "U3"]
        spy, summary = self.spied_import(
            [make_order(name) for name in names],
            error=psycopg2.errors.SerializationFailure,
            refuse={"U2": 3},
        )
        self.assertEqual(self.imported_names(), ["U1", "U3"])
        self.assertEqual([key for key, _reason in summary["deferred"]], ["U2"])
        run = summary["run"]
        self.assertEqual((run.orders_retried, run.orders_deferred, run.orders_failed), (1, 1, 0))
        self.assertEqual(run.outcome, "partial")
        self.assertFalse(self.channel.order_failure_ids)
        self.assertIn("left for the next run: 1", self.channel.last_import_message)
        # capped on the page that left the order: the next run asks for that page again
        self.assertEqual(self.channel.import_next_page, 1)
        self.run_import(FakeStore({1: [make_order(name) for name in names]}))
        self.assertEqual(self.imported_names(), names)
        self.assertEqual(len(self.sale_orders(names)), 3)
