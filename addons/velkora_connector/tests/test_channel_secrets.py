"""The API key stays out of every text that the channel and the framework store,
show or log, in whatever form the hub or the HTTP client echoes it."""

import json
import logging

from odoo.tests import tagged

from .common import API_KEY, CALL_KINDS, ChannelOperationsCase

QUOTED_KEY = 'pä"ss\\wö\trd-4711'


def order(name, **extra):
    return dict(
        {
            "name": name,
            "partner": {"name": "Ada Brook"},
            "lines": [{"line_id": name + "-1", "sku": "SKU-1", "qty": 1.0, "price_unit": 9.0}],
        },
        **extra,
    )


@tagged("velkora_channel")
class TestKeyStaysHidden(ChannelOperationsCase):
    def assertHidden(self, text, key):
        for form in (key, json.dumps(key)[1:-1], json.dumps(key, ensure_ascii=False)[1:-1]):
            self.assertNotIn(form, text)

    def test_a_key_in_a_message_that_is_not_a_text_is_hidden_in_its_json_forms(self):
        channel = self.make_channel(velkora_api_key=QUOTED_KEY)
        echo = {"success_code": False, "message": {"echo": QUOTED_KEY, "again": [QUOTED_KEY]}}
        for operation, kind in CALL_KINDS.items():
            with self.subTest(operation=operation):
                self.hub.inject(kind, body=echo)
                outcome, reason = self.run_operation(operation, channel)
                self.assertEqual(outcome, "failed")
                self.assertIn("[hidden]", reason)
                self.assertHidden(reason, QUOTED_KEY)

    def test_a_key_that_basic_authentication_cannot_send_is_refused_unshown(self):
        channel = self.make_channel(velkora_api_key="k€y-4711")
        reason = "The API user or key holds a character that basic authentication cannot send."
        for operation in CALL_KINDS:
            with self.subTest(operation=operation):
                self.assertEqual(self.run_operation(operation, channel), ("failed", reason))
        self.assertEqual(self.hub_calls(), [])

    def test_a_key_within_the_hiding_mark_is_hidden_too(self):
        # hiding it leaves "[hidden]", which holds the key again
        channel = self.make_channel(velkora_api_key="hidden")
        for operation, kind in CALL_KINDS.items():
            with self.subTest(operation=operation):
                self.hub.inject(kind, body={"success_code": False, "message": "key hidden here"})
                outcome, reason = self.run_operation(operation, channel)
                self.assertEqual(outcome, "failed")
                self.assertNotIn("hidden", reason)

    def test_order_reasons_and_the_source_type_keep_no_key(self):
        echoing = [
            order("E1", lines=[{"line_id": "E1-1", "sku": API_KEY, "qty": 1.0}]),
            order("E2", currency=API_KEY),
            order("E3", date_order=API_KEY),
        ]
        self.hub.inject("orders", body={"success_code": True, "response": echoing})
        with self.assertLogs("odoo.addons", logging.INFO) as logs:
            summary = self.channel._import_orders()
        failures = self.channel.order_failure_ids
        self.assertEqual(sorted(failures.mapped("store_order_id")), ["E1", "E2", "E3"])
        texts = (
            [reason for _key, reason in summary["failed"]]
            + failures.mapped("reason")
            + [self.channel.last_import_message]
            + logs.output
        )
        for text in texts:
            self.assertNoSecret(text)
        self.assertEqual(self.channel.last_import_message.count("[hidden]"), 3)

        self.hub.inject("cart", body={"success_code": True, "response": {"type": "a " + API_KEY}})
        self.assertTrue(self.channel.connect_velkora()[0])
        self.assertEqual(self.channel.velkora_source, "a [hidden]")
