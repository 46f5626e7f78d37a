"""Shared set-up of the Velkora channel tests: a local hub and a channel pointing at it.

The tests talk to the hub over real HTTPS with certificate verification: the
hub's own test CA is trusted through REQUESTS_CA_BUNDLE for the duration of each
test class, and the channel namespace's API_DOMAIN_URL is bound to the hub for
that time, then restored.
"""

import base64
import json
import os
import unittest
from unittest.mock import patch

from odoo.tests.common import TransactionCase

from odoo.addons.velkora_connector.models.multi_channel_sale import CHANNEL_NAMESPACE

try:
    import velkora_hub
except ImportError:
    velkora_hub = None

SOURCE = "SHOP-1"
SOURCE_TYPE = "web_store"
API_USER = "vk-user"
API_KEY = "vk-Secret-Key-4711"
TOKEN = base64.b64encode(("%s:%s" % (API_USER, API_KEY)).encode()).decode()
HEAD = "<h2> Test Connection:</h2>"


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
                "velkora_hub cannot be imported, so the Velkora channel tests are skipped: "
                "install the tarvo_base wheel, which ships the local hub, into the server's Python."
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
        cls.payment_term = cls.env["account.payment.term"].create({"name": "Immediate"})
        cls.team = cls.env["crm.team"].create({"name": "Web Sales"})
        cls.pricelist = cls.env["product.pricelist"].create({"name": "Web Prices"})
        cls.channel = cls.make_channel()

    @classmethod
    def make_channel(cls, **values):
        vals = {
            "name": "Shop A",
            "channel": "velkora",
            "environment": "production",
            "wk_time_zone": "UTC",
            "payment_term_id": cls.payment_term.id,
            "crm_team_id": cls.team.id,
            "pricelist_name": cls.pricelist.id,
            "api_record_limit": 100,
            "velkora_order_source": SOURCE,
            "velkora_api_user": API_USER,
            "velkora_api_key": API_KEY,
        }
        vals.update(values)
        return cls.env["multi.channel.sale"].create(vals)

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
