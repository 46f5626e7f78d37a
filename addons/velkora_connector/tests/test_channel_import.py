import contextlib
import datetime
import json
import tempfile

from odoo.exceptions import ValidationError
from odoo.tests import tagged

from .common import API_KEY, FORM, SOURCE, TOKEN, VelkoraHubCase, json_error

FAILED = "Shop A: Import sale orders failed.<br/>"
BASE_QUERY = "status=new&order_source=SHOP-1"


def order(name, **extra):
    return dict(
        {
            "name": name,
            "date_order": "2024-03-01 09:00:00",
            "partner": {"name": "Ada Brook"},
            "lines": [{"line_id": name + "-1", "sku": "VK-DESK-01", "qty": 1.0, "price_unit": 9.0}],
        },
        **extra,
    )


@tagged("velkora_channel")
class TestOrderList(VelkoraHubCase):
    def test_other_kinds_return_an_empty_list_without_a_call(self):
        self.assertEqual(self.channel.import_velkora("product.product"), [])
        self.assertEqual(self.hub_calls(), [])

    def test_query_strings(self):
        march, july = datetime.date(2024, 3, 1), datetime.date(2024, 7, 1)
        ranged = {"filter_type": "data_range", "from_date": march, "to_date": july}
        cases = (
            ({}, {}, "&limit=100&page=1"),
            ({"page": 2}, {}, "&limit=100&page=2"),
            ({"page": 3}, {"api_record_limit": 250}, "&limit=100&page=3"),
            ({}, {"api_record_limit": 40}, "&limit=40&page=1"),
            ({}, {"api_record_limit": 0}, "&limit=0&page=1"),
            (
                ranged,
                {"wk_time_zone": "America/New_York"},
                "&limit=100&page=1&from_date=2024-03-01T00%3A00%3A00-05%3A00"
                "&to_date=2024-07-01T23%3A59%3A59-04%3A00",
            ),
            (
                {"filter_type": "data_range", "from_date": datetime.datetime(2024, 3, 1, 15, 30)},
                {},
                "&limit=100&page=1&from_date=2024-03-01T00%3A00%3A00%2B00%3A00",
            ),
            (
                {"filter_type": "data_range", "to_date": july},
                {},
                "&limit=100&page=1&to_date=2024-07-01T23%3A59%3A59%2B00%3A00",
            ),
            ({"filter_type": "all", "from_date": march, "to_date": july}, {}, "&limit=100&page=1"),
        )
        for kwargs, values, tail in cases:
            with self.subTest(kwargs=kwargs, values=values):
                self.hub.clear_log()
                self.make_channel(**values).import_velkora("sale.order", **kwargs)
                (call,) = self.hub_calls("orders")
                self.assertEqual(call.path, "/v1/cart/orders/list/SHOP-1")
                self.assertEqual(call.query, BASE_QUERY + tail)

    def test_page_advances_in_the_returned_kwargs(self):
        self.hub.store.add_orders(SOURCE, [order("VK-1"), order("VK-2"), order("VK-3")])
        channel = self.make_channel(api_record_limit=2)
        cases = (({}, ["VK-1", "VK-2"], 2), ({"page": 2}, ["VK-3"], 3), ({"page": 3}, [], 4))
        for kwargs, names, next_page in cases:
            with self.subTest(kwargs=kwargs):
                orders, returned = channel.import_velkora("sale.order", filter_type="x", **kwargs)
                self.assertEqual([o["name"] for o in orders], names)
                self.assertEqual(returned, dict(kwargs, filter_type="x", page=next_page))

    def test_orders_are_stamped_with_channel_and_store_id(self):
        body = {
            "success_code": True,
            "response": [{"name": "X1", "channel_id": 999}, {"note": "no name"}],
        }
        self.hub.inject("orders", body=body)
        orders, _kwargs = self.channel.import_velkora("sale.order")
        self.assertEqual(
            orders,
            [
                {"name": "X1", "channel_id": self.channel.id, "store_id": "X1"},
                {"note": "no name", "channel_id": self.channel.id, "store_id": ""},
            ],
        )

    def test_source_is_one_encoded_path_segment(self):
        channel = self.make_channel(velkora_order_source="A/B?c#d e")
        self.assertEqual(channel.import_velkora("sale.order"), [])
        (call,) = self.hub_calls()
        self.assertEqual(call.path, "/v1/cart/orders/list/A%2FB%3Fc%23d%20e")
        self.assertEqual(call.query, "status=new&order_source=A%2FB%3Fc%23d+e&limit=100&page=1")

    def test_status_and_envelope_rules(self):
        nonempty = object()
        cases = (
            ("404", {"status": 404, "body": {"success_code": True, "response": [order("Z")]}}, []),
            ("500", {"status": 500}, "500"),
            ("503", {"status": 503}, "503"),
            (
                "failure with message",
                {"body": {"success_code": False, "message": "Invalid order source"}},
                "Invalid order source",
            ),
            ("failure without message", {"body": {"success_code": False}}, nonempty),
            (
                "failure with empty message",
                {"body": {"success_code": False, "message": ""}},
                nonempty,
            ),
            ("empty page", {"body": {"success_code": True, "response": []}}, ([], {"page": 2})),
            ("not JSON", {"body": b"<html>"}, json_error("<html>")),
            ("success without response", {"body": {"success_code": True}}, []),
            ("no success_code", {"body": {"message": "what"}}, FORM),
            ("text false", {"body": {"success_code": "false", "response": [order("Z")]}}, FORM),
            ("number zero", {"body": {"success_code": 0, "message": "down"}}, "down"),
            ("empty body", {"body": b""}, FORM),
            ("not an object", {"body": [1]}, FORM),
            ("response not a list", {"body": {"success_code": True, "response": {"a": 1}}}, FORM),
            ("orders not objects", {"body": {"success_code": True, "response": [1, 2]}}, FORM),
        )
        for label, fault, outcome in cases:
            with self.subTest(label):
                self.hub.inject("orders", **fault)
                if isinstance(outcome, (list, tuple)):
                    self.assertEqual(self.channel.import_velkora("sale.order"), outcome)
                    continue
                with self.assertRaises(ValidationError) as caught:
                    self.channel.import_velkora("sale.order")
                message = str(caught.exception.args[0])
                self.assertTrue(message.startswith(FAILED))
                if outcome is nonempty:
                    self.assertGreater(len(message), len(FAILED))
                else:
                    self.assertEqual(message, FAILED + outcome)

    def test_bad_credentials_raise_with_the_status(self):
        with self.assertRaises(ValidationError) as caught:
            self.make_channel(velkora_api_key="wrong").import_velkora("sale.order")
        self.assertEqual(caught.exception.args[0], FAILED + "401")

    def test_key_never_reaches_the_error(self):
        self.hub.inject(
            "orders", body={"success_code": False, "message": "k=%s t=%s" % (API_KEY, TOKEN)}
        )
        with self.assertRaises(ValidationError) as caught:
            self.channel.import_velkora("sale.order")
        self.assertNoSecret(caught.exception.args[0])


@tagged("velkora_channel")
class TestLocalReplyFile(VelkoraHubCase):
    """Outside production the import reads "d:\\<source>.txt" in the server's working directory.

    Each test works in a temporary folder of its own: the server's working
    directory may not be writable, and a reply file left there would feed a
    later import.
    """

    def setUp(self):
        super().setUp()
        self.enterContext(contextlib.chdir(self.enterContext(tempfile.TemporaryDirectory())))

    def write_reply(self, source, reply):
        with open("d:\\%s.txt" % source, "w", encoding="utf-8") as reply_file:
            reply_file.write(reply if isinstance(reply, str) else json.dumps(reply))

    def test_page_one_comes_from_the_file_and_page_two_is_empty(self):
        channel = self.make_channel(environment="sandbox", velkora_order_source="LOCAL-1")
        self.write_reply("LOCAL-1", {"success_code": True, "response": [order("F1"), order("F2")]})
        orders, kwargs = channel.import_velkora("sale.order")
        self.assertEqual(
            [(o["store_id"], o["channel_id"]) for o in orders],
            [("F1", channel.id), ("F2", channel.id)],
        )
        self.assertEqual(kwargs, {"page": 2})
        self.assertEqual(channel.import_velkora("sale.order", **kwargs), [])
        self.assertEqual(self.hub_calls(), [])

    def test_no_file_gives_an_empty_list(self):
        channel = self.make_channel(environment="sandbox", velkora_order_source="NO-FILE-HERE")
        self.assertEqual(channel.import_velkora("sale.order"), [])

    def test_file_failure_reply_and_bad_file_raise(self):
        cases = (
            ({"success_code": False, "message": "stale"}, FAILED + "stale"),
            ("{not json", FAILED + json_error("{not json")),
        )
        for reply, expected in cases:
            with self.subTest(reply=reply):
                channel = self.make_channel(environment="sandbox", velkora_order_source="LOCAL-2")
                self.write_reply("LOCAL-2", reply)
                with self.assertRaises(ValidationError) as caught:
                    channel.import_velkora("sale.order")
                self.assertEqual(caught.exception.args[0], expected)

    def test_the_import_message_says_the_channel_is_not_in_production(self):
        self.write_reply("LOCAL-3", {"success_code": True, "response": []})
        for source, found in (("LOCAL-3", True), ("NO-FILE-HERE", False)):
            with self.subTest(source=source):
                channel = self.make_channel(environment="sandbox", velkora_order_source=source)
                channel._import_orders()
                note = channel.last_import_message.splitlines()[0]
                self.assertIn("not in production", note)
                self.assertIn("the local reply file d:\\%s.txt" % source, note)
                self.assertEqual("does not exist" in note, not found)
        self.channel._import_orders()
        self.assertNotIn("not in production", self.channel.last_import_message)

    def test_source_that_is_not_a_plain_file_name_is_refused(self):
        # "..": the file "d:\...txt" exists, so a refusal proves it was not read.
        self.write_reply("..", {"success_code": True, "response": [order("P1")]})
        for source in ("", ".", "..", "a/b", "a\\b", "c:x"):
            with self.subTest(source=source):
                channel = self.make_channel(environment="sandbox", velkora_order_source=source)
                with self.assertRaises(ValidationError) as caught:
                    channel.import_velkora("sale.order")
                self.assertTrue(caught.exception.args[0].startswith(FAILED))
