"""Base cases of the framework's tests: a channel of a fake type whose store records each call."""

import os
import runpy
from unittest.mock import patch

from odoo.exceptions import ValidationError
from odoo.modules.module import get_module_path
from odoo.tests.common import TransactionCase

KEY = "fake"
UPGRADE = "17.0.1.1.0"


def run_upgrade_script(env, name):
    """Run the upgrade script ``name`` of this version on ``env``'s cursor, as Odoo would."""
    path = os.path.join(get_module_path("multi_channel_sale"), "migrations", UPGRADE, name)
    runpy.run_path(path)["migrate"](env.cr, "17.0.1.0.0")


def make_order(name, sku="FW-1", qty=1.0, email=None):
    return {
        "name": name,
        "store_id": name,
        "date_order": "2024-03-01 09:00:00",
        "partner": {"name": "Buyer " + name, "email": email or name.lower() + "@example.com"},
        "lines": [
            {"line_id": name + "-1", "sku": sku, "name": "Widget", "qty": qty, "price_unit": 5.0}
        ],
    }


class FakeStore:
    """A channel type's operations, recording each call; ``pages`` maps a page number to orders."""

    # a stand-in store's refusals, which the tests compare as they are
    # pylint: disable=translation-required

    def __init__(self, pages=None, page_for=None):
        self.pages = pages or {}
        self.page_for = page_for
        self.calls = []
        self.pushed = []
        self.uploaded = []
        self.fail_skus = set()
        self.fail_upload = False
        self.refused_refs = set()
        self.fail_import_on = None

    def import_orders(self, channel, object, **kwargs):
        self.calls.append(dict(kwargs))
        page = kwargs.get("page", 1)
        if page == self.fail_import_on:
            raise ValidationError("%s: store down" % channel.name)
        orders = self.page_for(page) if self.page_for else self.pages.get(page, [])
        return [dict(order) for order in orders], dict(kwargs, page=page + 1)

    def sync_quantity(self, channel, mapping, qty):
        if mapping.store_variant_id in self.fail_skus:
            raise ValidationError("%s: refused %s" % (channel.name, mapping.store_variant_id))
        self.pushed.append((mapping.store_variant_id, qty))

    def upload_tracking(self, channel, pickings):
        if self.fail_upload:
            raise ValidationError("%s: tracking refused" % channel.name)
        refused = set(pickings.mapped("sale_id.client_order_ref")) & self.refused_refs
        if refused:
            raise ValidationError("%s: refused %s" % (channel.name, ", ".join(sorted(refused))))
        self.uploaded.append(pickings)

    def connect(self, channel):
        return (channel.name != "Broken", "<h2>Test</h2><br/>%s" % channel.name)


class ChannelCase(TransactionCase):
    """A channel of a fake type whose operations are a FakeStore."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.product = cls.env["product.product"].create({"name": "Widget", "default_code": "FW-1"})
        cls.channel = cls.make_channel("Store A")

    @classmethod
    def make_channel(cls, name):
        with cls.registered():
            return cls.env["multi.channel.sale"].create(
                {"name": name, "channel": KEY, "import_page_cap": 5}
            )

    @classmethod
    def registered(cls, store=None):
        model = type(cls.env["multi.channel.sale"])
        stack = patch.multiple(
            model,
            create=False,
            get_channel=lambda self: [(KEY, "Fake")],
            get_core_feature_compatible_channels=lambda self: [KEY],
        )
        if store is None:
            return stack
        return _Stacked(
            stack,
            patch.multiple(
                model,
                create=True,
                import_fake=lambda self, object, **kw: store.import_orders(self, object, **kw),
                sync_quantity_fake=lambda self, m, q: store.sync_quantity(self, m, q),
                upload_tracking_fake=lambda self, p: store.upload_tracking(self, p),
                connect_fake=lambda self: store.connect(self),
            ),
        )

    def run_import(self, store, channel=None):
        with self.registered(store):
            return (channel or self.channel)._import_orders()

    def imported_names(self, channel=None):
        mappings = (channel or self.channel).order_mapping_ids
        return sorted(mappings.mapped("store_order_id"))


class _Stacked:
    def __init__(self, *managers):
        self.managers = managers

    def __enter__(self):
        for manager in self.managers:
            manager.__enter__()

    def __exit__(self, *exc):
        for manager in reversed(self.managers):
            manager.__exit__(*exc)
