"""What every hub call is held to: its path keeps the order source as one segment,
it follows no redirect, its timeout is a deadline for the whole call, its reply
has a size cap, a page holds no more orders than were asked for, and no call is
made while the hub has paused the channel."""

import datetime
import time
from unittest.mock import patch

from odoo.exceptions import UserError
from odoo.tests import new_test_user, tagged

from odoo.addons.velkora_connector.hub_client import MAX_REPLY_BYTES
from odoo.addons.velkora_connector.models.multi_channel_sale import CHANNEL_NAMESPACE

from .common import CALL_KINDS, SOURCE, ChannelOperationsCase, velkora_hub

PATHS = {
    "cart": "/v1/cart/list/",
    "orders": "/v1/cart/orders/list/",
    "inventory": "/v1/cart/inventory/update/",
    "tracking": "/v1/cart/orders/tracking/",
}
TOO_LONG = "The hub's reply is longer than %d bytes; it was not read." % MAX_REPLY_BYTES


@tagged("velkora_channel")
class TestCallBounds(ChannelOperationsCase):
    def test_dot_order_sources_are_refused_before_any_call(self):
        for source in (".", ".."):
            channel = self.make_channel(velkora_order_source=source)
            for operation in CALL_KINDS:
                with self.subTest(source=source, operation=operation):
                    reason = 'The order source cannot be "." or "..".'
                    self.assertEqual(self.run_operation(operation, channel), ("failed", reason))
        self.assertEqual(self.hub_calls(), [])

    def test_a_redirect_is_a_failure_with_its_status(self):
        # the same hub under another name: a followed redirect would succeed
        elsewhere = self.hub.base_url.replace("127.0.0.1", "localhost")
        for operation, kind in CALL_KINDS.items():
            for status in (301, 302, 307, 308):
                with self.subTest(operation=operation, status=status):
                    self.hub.clear_log()
                    self.channel.velkora_source = "old"
                    location = elsewhere + PATHS[kind] + SOURCE
                    self.hub.inject(kind, status=status, headers={"Location": location})
                    reason = "" if operation == "connect" else str(status)
                    self.assertEqual(self.run_operation(operation), ("failed", reason))
                    self.assertEqual(len(self.hub_calls()), 1)
                    self.assertEqual(self.channel.velkora_source, "old")

    def test_a_dripping_hub_fails_the_call_at_its_timeout(self):
        for operation, kind in CALL_KINDS.items():
            with (
                self.subTest(operation=operation),
                patch.dict(CHANNEL_NAMESPACE, {"API_TIMEOUT": 0.5}),
            ):
                # every byte well within the timeout, the whole reply far beyond it
                self.hub.inject(kind, drip=0.05)
                started = time.monotonic()
                outcome, reason = self.run_operation(operation)
                self.assertLess(time.monotonic() - started, 1.5)
                self.assertEqual(outcome, "failed")
                self.assertIn("timed out", reason)

    def test_a_reply_longer_than_the_cap_is_refused_unread(self):
        faults = (
            {"length": 50 * MAX_REPLY_BYTES},
            {"body": b" " * (MAX_REPLY_BYTES + 1)},
        )
        for operation, kind in CALL_KINDS.items():
            for fault in faults:
                with self.subTest(operation=operation, streamed="length" in fault):
                    self.hub.inject(kind, **fault)
                    started = time.monotonic()
                    self.assertEqual(self.run_operation(operation), ("failed", TOO_LONG))
                    self.assertLess(time.monotonic() - started, 2)

    def test_a_page_with_more_orders_than_asked_for_is_a_failure(self):
        for record_limit, sent, asked in ((2, 3, 2), (250, 101, 100), (0, 1, 0)):
            with self.subTest(record_limit=record_limit, sent=sent):
                channel = self.make_channel(api_record_limit=record_limit)
                page = {"success_code": True, "response": velkora_hub.sample_orders(sent)}
                self.hub.inject("orders", body=page)
                reason = "The hub sent %d orders for a page of at most %d." % (sent, asked)
                self.assertEqual(self.run_operation("import", channel), ("failed", reason))

    def test_a_paused_channel_refuses_every_entry_point(self):
        manager = new_test_user(
            self.env, login="vk-paused-manager", groups="sales_team.group_sale_manager"
        )
        until = datetime.datetime.now() + datetime.timedelta(hours=1)
        self.channel.sudo().write({"paused_until": until.replace(microsecond=0)})
        channel = self.channel.with_user(manager)
        entries = {
            "connect_velkora": lambda: channel.connect_velkora(),
            "import_velkora": lambda: channel.import_velkora("sale.order", page=1),
            "sync_quantity_velkora": lambda: channel.sync_quantity_velkora(self.mapping, 1),
            "upload_tracking_velkora": lambda: channel.upload_tracking_velkora(self.picking),
            "_tracking_results_velkora": lambda: channel._tracking_results_velkora(self.picking),
            "_sync_quantities_velkora": lambda: channel._sync_quantities_velkora(
                self.mapping, [1.0]
            ),
            "action_test_connection": lambda: channel.action_test_connection(),
            "action_import_orders": lambda: channel.action_import_orders(),
            "action_export_stock": lambda: channel.action_export_stock(),
            "action_upload_tracking": lambda: channel.action_upload_tracking(),
        }
        for name, entry in entries.items():
            with self.subTest(name):
                with self.assertRaises(UserError) as caught:
                    entry()
                self.assertIn("The hub asked not to be called before", caught.exception.args[0])
        self.assertEqual(self.hub_calls(), [])
