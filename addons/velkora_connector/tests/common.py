"""Base cases of the add-on's tests.

Product templates with their units at hand (ProductDimensionCase), and a local
hub with a channel pointing at it (VelkoraHubCase, ChannelOperationsCase). The
channel tests talk to the hub over real HTTPS with certificate verification: the
hub's own test CA is trusted through REQUESTS_CA_BUNDLE for the duration of each
test class, and the channel namespace's API_DOMAIN_URL is bound to the hub for
that time, then restored.
"""

import base64
import contextlib
import json
import os
import unittest
from unittest.mock import patch

from odoo.exceptions import ValidationError
from odoo.tests.common import TransactionCase

from odoo.addons.velkora_connector.models.multi_channel_sale import CHANNEL_NAMESPACE

SYNC_FIELDS = (
    "weight_configure",
    "weight",
    "width_configure",
    "width",
    "height_configure",
    "height",
    "lenth_configure",
    "length",
)
SYNC_KEYS = (
    "updated_weight",
    "update_weight_configure",
    "update_width",
    "update_width_configure",
    "update_height",
    "update_height_configure",
    "update_lenth",
    "update_lenth_configure",
)


class ProductDimensionCase(TransactionCase):
    """Product templates with their units at hand and a spy on template writes."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.Template = cls.env["product.template"]
        cls.kg = cls.env.ref("uom.product_uom_kgm")
        cls.lb = cls.env.ref("uom.product_uom_lb")
        cls.inch = cls.env.ref("uom.product_uom_inch")
        cls.cm = cls.env.ref("uom.product_uom_cm")

    def set_param(self, key, value):
        self.env["ir.config_parameter"].sudo().set_param(key, value)

    def use_pounds(self, factor=None):
        if factor is not None:
            self.lb.factor = factor
        self.set_param("product.weight_in_lbs", "1")
        return self.lb

    def new_template(self, **vals):
        return self.Template.create({"name": "Table", **vals})

    def reread(self, records):
        self.env.flush_all()
        records.invalidate_recordset()
        return records

    @contextlib.contextmanager
    def spy_writes(self, refuse=None):
        """Record every template write touching a synchronised field, as
        (ids, values, sorted synchronisation keys of its context). ``refuse``
        is a check run after a write has stored its values: a check that
        raises refuses the written value."""
        model_class = type(self.Template)
        original = model_class.write
        calls = []

        def write(records, vals):
            if set(vals) & set(SYNC_FIELDS):
                keys = sorted(key for key in SYNC_KEYS if key in records.env.context)
                calls.append((records.ids, dict(vals), keys))
            result = original(records, vals)
            if refuse is not None:
                refuse(records, vals)
            return result

        with patch.object(model_class, "write", write):
            yield calls


try:
    import velkora_hub
except ImportError as error:
    velkora_hub = None
    MISSING_MODULE = error.name or str(error)

SOURCE = "SHOP-1"
SOURCE_TYPE = "web_store"
API_USER = "vk-user"
API_KEY = "vk-Secret-Key-4711"
TOKEN = base64.b64encode(("%s:%s" % (API_USER, API_KEY)).encode()).decode()
HEAD = "<h2> Test Connection:</h2>"
FORM = "The hub's reply does not have the expected form."


def json_error(text):
    """The JSON reader's own error text for ``text``."""
    try:
        json.loads(text)
    except ValueError as error:
        return str(error)
    raise AssertionError("%r is valid JSON" % (text,))


class VelkoraHubCase(TransactionCase):
    hub_timeout = 5

    @classmethod
    def setUpClass(cls):
        if velkora_hub is None:
            raise unittest.SkipTest(
                "The Velkora channel tests are skipped: the local hub velkora_hub cannot be "
                "imported, for the module %s is missing. Install tarvo_base with its hub extra "
                "(pip install '<checkout>[hub]') into the server's Python." % MISSING_MODULE
            )
        super().setUpClass()
        cls.hub = cls.enterClassContext(
            velkora_hub.Hub(user=API_USER, key=API_KEY, sources={SOURCE: SOURCE_TYPE})
        )
        cls.enterClassContext(patch.dict(os.environ, {"REQUESTS_CA_BUNDLE": cls.hub.ca_path}))
        cls.enterClassContext(
            patch.dict(
                CHANNEL_NAMESPACE,
                {"API_DOMAIN_URL": cls.hub.base_url, "API_TIMEOUT": cls.hub_timeout},
            )
        )
        cls.channel_values = velkora_hub.channel_values(cls.env, cls.hub, "Shop A")
        cls.channel = cls.make_channel()

    @classmethod
    def make_channel(cls, **values):
        return cls.env["multi.channel.sale"].create({**cls.channel_values, **values})

    def setUp(self):
        super().setUp()
        self.hub.faults.clear()
        self.hub.clear_log()
        self.hub.store = velkora_hub.HubStore()
        self.hub.store.add_source(SOURCE, SOURCE_TYPE)

    def hub_calls(self, kind=None):
        return [entry for entry in self.hub.requests if kind is None or entry.kind == kind]

    def assertNoSecret(self, text):
        self.assertNotIn(API_KEY, text)
        self.assertNotIn(TOKEN, text)


FAILURE_HEADS = {
    "connect": HEAD + "<br/>Failed to connect to server. ",
    "import": "Shop A: Import sale orders failed.<br/>",
    "inventory": "Shop A: Update inventory failed\r\n",
    "tracking": "Shop A: Update sales order status failed\r\n",
}
CALL_KINDS = {
    "connect": "cart",
    "import": "orders",
    "inventory": "inventory",
    "tracking": "tracking",
}


class ChannelOperationsCase(VelkoraHubCase):
    """A channel with a product mapping and a tracked delivery, to run each operation on."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        product = cls.env["product.product"].create(
            {"name": "Desk", "default_code": "SKU-1", "detailed_type": "product"}
        )
        cls.mapping = cls.env["channel.product.mappings"].create(
            {"channel_id": cls.channel.id, "store_variant_id": "VAR-1", "product_name": product.id}
        )
        order = cls.env["sale.order"].create(
            {
                "partner_id": cls.env["res.partner"].create({"name": "Ada"}).id,
                "client_order_ref": "VK-1",
                "order_line": [
                    (0, 0, {"product_id": product.id, "product_uom_qty": 1, "reference": "L1"})
                ],
            }
        )
        order.action_confirm()
        cls.picking = order.picking_ids
        cls.picking.carrier_tracking_ref = "TRK-1"

    def run_operation(self, operation, channel=None):
        """What the operation gave: its result, or the reason of its failure."""
        channel = channel or self.channel
        if operation == "connect":
            success, message = channel.connect_velkora()
            return "returned" if success else "failed", message.removeprefix(
                FAILURE_HEADS["connect"]
            )
        calls = {
            "import": lambda: channel.import_velkora("sale.order"),
            "inventory": lambda: channel.sync_quantity_velkora(self.mapping, 1),
            "tracking": lambda: channel.upload_tracking_velkora(self.picking),
        }
        try:
            return "returned", calls[operation]()
        except ValidationError as error:
            message = error.args[0]
            self.assertTrue(message.startswith(FAILURE_HEADS[operation]), message)
            return "failed", message.removeprefix(FAILURE_HEADS[operation])
