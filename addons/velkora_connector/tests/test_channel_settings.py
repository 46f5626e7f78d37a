import contextlib
import logging
from unittest.mock import patch

from odoo.exceptions import AccessError
from odoo.tests import tagged

from odoo.addons.multi_channel_sale.models.multi_channel_sale import (
    MultiChannelSale as FrameworkChannel,
)
from odoo.addons.velkora_connector.hub_client import HubClient
from odoo.addons.velkora_connector.models import multi_channel_sale as channel_module

from .common import (
    API_KEY,
    API_USER,
    CALL_KINDS,
    HEAD,
    TOKEN,
    ChannelOperationsCase,
    VelkoraHubCase,
)

NAMESPACE_NAMES = {
    "MultiChannelSale",
    "_",
    "API_DOMAIN_URL",
    "API_TIMEOUT",
    "requests",
    "json",
    "exceptions",
    "pytz",
    "datetime",
    "os",
    "cls",
    "api",
}


@tagged("velkora_channel")
class TestRegistration(VelkoraHubCase):
    def test_velkora_follows_the_framework_lists_once_per_call(self):
        model = self.env["multi.channel.sale"]
        for _attempt in range(2):
            self.assertEqual(
                model.get_channel(), FrameworkChannel.get_channel(model) + [("velkora", "Velkora")]
            )
            self.assertEqual(
                model.get_core_feature_compatible_channels(),
                FrameworkChannel.get_core_feature_compatible_channels(model) + ["velkora"],
            )

    def test_namespace_holds_the_channel_names_and_backs_the_methods(self):
        namespace = channel_module.CHANNEL_NAMESPACE
        self.assertLessEqual(NAMESPACE_NAMES, set(namespace))
        self.assertIs(namespace["MultiChannelSale"], namespace["cls"])
        self.assertIs(namespace["_"], channel_module.translate)
        self.assertIsInstance(namespace["requests"], HubClient)
        for name in (
            "connect_velkora",
            "import_velkora",
            "sync_quantity_velkora",
            "upload_tracking_velkora",
        ):
            self.assertIs(getattr(type(self.channel), name).__globals__, namespace)

    def test_hook_entries_are_gone_from_the_channel_class(self):
        for name in ("dynamic_init_fields", "dynamic_init_method"):
            self.assertFalse(hasattr(self.channel, name), name)


def server_settings(options, environ=None):
    """Server options and environment as given, without any VELKORA_* variable of the machine."""
    stack = contextlib.ExitStack()
    stack.enter_context(patch.object(channel_module, "config", options))
    env = stack.enter_context(patch.dict("os.environ"))
    for name in ("VELKORA_API_URL", "VELKORA_API_TIMEOUT"):
        env.pop(name, None)
    env.update(environ or {})
    return stack


@tagged("velkora_channel")
class TestServerSettings(VelkoraHubCase):
    def test_base_url_from_option_then_environment_then_default(self):
        cases = (
            ({}, {}, "https://api.velkora.com"),
            ({}, {"VELKORA_API_URL": "https://env.example/hub/"}, "https://env.example/hub"),
            (
                {"velkora_api_url": "https://cfg.example"},
                {"VELKORA_API_URL": "https://env.example"},
                "https://cfg.example",
            ),
        )
        for options, environ, expected in cases:
            with self.subTest(options=options, environ=environ), server_settings(options, environ):
                self.assertEqual(channel_module.api_domain_url(), expected)

    def test_timeout_from_settings(self):
        cases = (
            ({}, {}, 30),
            ({"velkora_api_timeout": "2.5"}, {}, 2.5),
            ({"velkora_api_timeout": 7}, {"VELKORA_API_TIMEOUT": "9"}, 7.0),
            ({}, {"VELKORA_API_TIMEOUT": "9"}, 9.0),
            ({}, {"VELKORA_API_TIMEOUT": "86400"}, 86400.0),
        )
        for options, environ, expected in cases:
            with self.subTest(options=options, environ=environ), server_settings(options, environ):
                self.assertEqual(channel_module.api_timeout(), expected)

    def test_bad_settings_are_refused_clearly(self):
        cases = (
            (channel_module.api_domain_url, {"velkora_api_url": "http://plain.example"}),
            (channel_module.api_domain_url, {"velkora_api_url": "api.velkora.com"}),
            (channel_module.api_timeout, {"velkora_api_timeout": "0"}),
            (channel_module.api_timeout, {"velkora_api_timeout": "-1"}),
            (channel_module.api_timeout, {"velkora_api_timeout": "soon"}),
            (channel_module.api_timeout, {"velkora_api_timeout": "inf"}),
            # beyond the hub client's bound, and beyond what the platform's clocks hold
            (channel_module.api_timeout, {"velkora_api_timeout": "86400.5"}),
            (channel_module.api_timeout, {"velkora_api_timeout": "1e10"}),
        )
        for function, options in cases:
            with self.subTest(options=options), server_settings(options):
                with self.assertRaises(ValueError) as caught:
                    function()
                self.assertIn(next(iter(options)), str(caught.exception))
        too_long = self.assertRaisesRegex(ValueError, "VELKORA_API_TIMEOUT .* at most 86400")
        with server_settings({}, {"VELKORA_API_TIMEOUT": "1e10"}), too_long:
            channel_module.api_timeout()


@contextlib.contextmanager
def settings_looked_up():
    """The channel namespace without the values tests bind: lookups then read the settings."""
    with patch.dict(channel_module.CHANNEL_NAMESPACE):
        for name in ("API_DOMAIN_URL", "API_TIMEOUT"):
            channel_module.CHANNEL_NAMESPACE.pop(name, None)
        yield


@tagged("velkora_channel")
class TestSettingsWhenOperationsRun(ChannelOperationsCase):
    def test_a_bad_setting_fails_each_operation_naming_the_option(self):
        cases = (
            ({"velkora_api_url": "http://plain.example"}, "velkora_api_url"),
            (
                {"velkora_api_url": self.hub.base_url, "velkora_api_timeout": "soon"},
                "velkora_api_timeout",
            ),
        )
        for options, option in cases:
            with server_settings(options), settings_looked_up():
                # what defining the channel class runs: it must not fail the registry
                channel_module.channel_namespace(type(self.channel))
                for operation in CALL_KINDS:
                    with self.subTest(option=option, operation=operation):
                        outcome, reason = self.run_operation(operation)
                        self.assertEqual(outcome, "failed")
                        self.assertIn(option, reason)
        self.assertEqual(self.hub_calls(), [])

    def test_each_operation_reads_the_settings_then(self):
        with server_settings({"velkora_api_url": self.hub.base_url}), settings_looked_up():
            success = HEAD + "<br/>Connect to the server successfully."
            self.assertEqual(self.run_operation("connect"), ("returned", success))
        self.assertEqual(len(self.hub_calls("cart")), 1)


@tagged("velkora_channel")
class TestOperationRights(ChannelOperationsCase):
    def test_a_user_who_may_not_change_the_channel_reaches_no_hub(self):
        salesman = self.env["res.users"].create(
            {
                "name": "Salesman",
                "login": "vk-salesman",
                "groups_id": [(6, 0, [self.env.ref("sales_team.group_sale_salesman").id])],
            }
        )
        channel = self.channel.with_user(salesman)
        for operation in CALL_KINDS:
            with self.subTest(operation=operation), self.assertRaises(AccessError):
                self.run_operation(operation, channel)
        with self.assertRaises(AccessError):
            channel.import_velkora("product.product")
        self.assertEqual(self.hub_calls(), [])


def sorted_by_key(channels):
    # a key already in the cache reads without a check, in Odoo as in the stand-in
    channels.invalidate_recordset(["velkora_api_key"])
    return channels.sorted("velkora_api_key")


KEY_ATTEMPTS = {
    "create": lambda model: model.create(
        {"name": "Guess", "channel": "velkora", "velkora_api_key": "vk-guess"}
    ),
    "search": lambda model: model.search([("velkora_api_key", "=like", "vk-%")]),
    "order": lambda model: model.search([], order="velkora_api_key"),
    "order second": lambda model: model.search([], limit=2, order="name, velkora_api_key desc"),
    "sorted": lambda model: sorted_by_key(model.search([])),
    "count": lambda model: model.search_count([("velkora_api_key", "<", "w")]),
    "search_read": lambda model: model.search_read([], ["name"], order="velkora_api_key"),
    "name_search": lambda model: model.name_search("Shop", [("velkora_api_key", "!=", False)]),
    "group by": lambda model: model._read_group([], ["velkora_api_key"], ["__count"]),
    "group domain": lambda model: model._read_group(
        [("velkora_api_key", "=like", "vk-%")], ["name"], ["__count"]
    ),
}


@tagged("velkora_channel")
class TestApiKey(VelkoraHubCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.manager = cls.env["res.users"].create(
            {
                "name": "Sales Manager",
                "login": "vk-sales-manager",
                "groups_id": [(6, 0, [cls.env.ref("sales_team.group_sale_manager").id])],
            }
        )
        cls.admin = cls.env.ref("base.user_admin")

    def test_only_administrators_read_or_write_the_key(self):
        self.channel.invalidate_recordset()
        self.assertEqual(self.channel.with_user(self.admin).velkora_api_key, API_KEY)
        as_manager = self.channel.with_user(self.manager)
        as_manager.invalidate_recordset()
        with self.assertRaises(AccessError):
            as_manager.velkora_api_key  # noqa: B018  # pylint: disable=pointless-statement
        with self.assertRaises(AccessError):
            as_manager.read(["velkora_api_key"])
        with self.assertRaises(AccessError):
            as_manager.write({"velkora_api_key": "stolen"})
        self.assertNotIn("velkora_api_key", as_manager.read()[0])

    def test_only_administrators_create_with_search_on_or_order_by_the_key(self):
        self.make_channel(name="Shop B", velkora_api_key="vk-other")
        for label, attempt in KEY_ATTEMPTS.items():
            with self.subTest(label):
                with self.assertRaises(AccessError):
                    attempt(self.env["multi.channel.sale"].with_user(self.manager))
                attempt(self.env["multi.channel.sale"].with_user(self.admin))
        as_manager = self.env["multi.channel.sale"].with_user(self.manager)
        self.assertEqual(as_manager.search_count([("name", "=", "Guess")]), 1)
        as_manager.create({"name": "Keyless", "channel": "velkora"})

    def test_a_non_administrator_run_still_sends_the_key(self):
        as_manager = self.channel.with_user(self.manager)
        as_manager.invalidate_recordset()
        self.assertTrue(as_manager.connect_velkora()[0])
        self.assertEqual(as_manager.import_velkora("sale.order"), ([], {"page": 2}))
        self.assertEqual({call.user for call in self.hub_calls()}, {API_USER})

    def test_log_lines_name_the_call_and_never_the_key(self):
        self.hub.inject("cart", body={"success_code": False, "message": API_KEY})
        with self.assertLogs("odoo.addons.velkora_connector", logging.INFO) as logs:
            self.channel.connect_velkora()
        self.assertEqual(len(logs.output), 1)
        self.assertIn("GET /v1/cart/list/SHOP-1", logs.output[0])
        self.assertNotIn(API_KEY, logs.output[0])
        self.assertNotIn(TOKEN, logs.output[0])
