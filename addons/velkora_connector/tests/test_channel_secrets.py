"""The API key stays out of every text that the channel and the framework store,
show or log, in whatever form the hub or the HTTP client echoes it."""

import base64
import html
import json
import logging
import re
import urllib.parse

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


# Keys holding each character that an escaping changes; all of them can go
# over basic authentication, which sends Latin-1.
KEY_SHAPES = {
    "double quote and backslash": 'q"uo\\te-Key-101',
    "both quotes": 'it\'s-"both"-Key-102',
    "no-break space": "nb\xa0sp-Key-103",
    "delete": "del\x7f-Key-104",
    "markup": "lt<gt>&amp;-Key-105",
    "percent and plus": "pct%41+plus-Key-106",
    "non-ASCII": "pässwörd-Kéy-107",
}


def key_forms(user, key):
    """The forms a text can carry the key in, as other writers than the channel make them."""
    token = base64.b64encode(("%s:%s" % (user, key)).encode("latin-1")).decode()
    return {
        key,
        json.dumps(key)[1:-1],
        json.dumps(key, ensure_ascii=False)[1:-1],
        repr(key)[1:-1],
        ascii(key)[1:-1],
        str([key])[2:-2],
        repr(key.encode("utf-8"))[2:-1],
        urllib.parse.quote(key, safe=""),
        urllib.parse.quote_plus(key),
        re.sub("%[0-9A-F]{2}", lambda escape: escape.group().lower(), urllib.parse.quote(key)),
        html.escape(key),
        html.escape(key, quote=False),
        # as markupsafe, which Odoo's Markup uses, writes it
        html.escape(key).replace("&quot;", "&#34;").replace("&#x27;", "&#39;"),
        token,
    }


def echo(forms):
    return "echo " + " | ".join(sorted(forms))


@tagged("velkora_channel")
class TestKeyFormsStayHidden(ChannelOperationsCase):
    """Each key shape, echoed by the hub in each form, against each text the channel keeps."""

    def texts_of_a_round(self, user, key):
        """Every text that the channel stores, shows or logs in a round of its four calls."""
        forms = key_forms(user, key)
        failure = {"success_code": False, "message": echo(forms)}
        channel, picking = self.channel, self.picking
        orders = [
            order(key, lines=[]),
            order("D-1", date_order="at " + key),
            order("Q-1", lines=[{"line_id": "Q-1-1", "sku": "SKU-1", "qty": key}]),
        ]
        for fault in (failure, {"success_code": True, "response": orders}):
            self.hub.inject("orders", body=fault)
        self.hub.inject("orders", body={"success_code": True, "response": []})
        self.hub.inject("cart", body=failure)
        self.hub.inject("inventory", body=failure)
        refusal = {"success": False, "order_id": "VK-1", "message": echo(forms)}
        self.hub.inject("tracking", body={"success_code": True, "response": [refusal]})
        with self.assertLogs("odoo.addons", logging.INFO) as logs:
            channel._test_connection()
            channel._import_orders()
            last_import_message = channel.last_import_message
            channel._import_orders()
            channel._export_stock()
            channel._upload_tracking(picking)
        failures = channel.order_failure_ids
        return {
            "connection_message": [
                channel.connection_message,
                html.unescape(channel.connection_message),
            ],
            "last_import_message": [last_import_message, channel.last_import_message],
            "failure reasons": failures.mapped("reason"),
            "store_order_id": failures.mapped("store_order_id"),
            "stock message": [self.mapping.stock_sync_message],
            "tracking message": [picking.channel_tracking_message],
            "run messages": [run.message for run in channel.sync_run_ids if run.message],
            "log lines": logs.output,
        }

    def test_no_text_carries_any_form_of_any_key_shape(self):
        user = self.channel.velkora_api_user
        for shape, key in KEY_SHAPES.items():
            self.channel.sudo().velkora_api_key = key
            self.channel.order_failure_ids.unlink()
            texts = self.texts_of_a_round(user, key)
            self.assertEqual(len(texts["store_order_id"]), 3)
            for name, values in texts.items():
                with self.subTest(shape=shape, text=name):
                    self.assertTrue(all(values), values)
                    for value in values:
                        for form in key_forms(user, key):
                            self.assertNotIn(form, value)

    def test_store_values_are_quoted_as_sent_not_as_python_writes_them(self):
        self.hub.inject(
            "orders", body={"success_code": True, "response": [order("D-2", date_order="9\xa0am")]}
        )
        self.channel._import_orders()
        self.assertEqual(
            self.channel.order_failure_ids.reason, 'the order date "9\xa0am" is not a date-time'
        )
