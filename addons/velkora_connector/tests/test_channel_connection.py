import time
from unittest.mock import patch

import requests

from odoo.tests import tagged

from odoo.addons.velkora_connector.models import multi_channel_sale as channel_module
from odoo.addons.velkora_connector.models.multi_channel_sale import CHANNEL_NAMESPACE

from .common import API_KEY, FORM, HEAD, TOKEN, VelkoraHubCase, json_error

SETTING_LINES = (
    ("wk_time_zone", "<br/>  Please enter a valid Channel Time Zone."),
    ("payment_term_id", "<br/>  Please enter a valid Channel Payment Term."),
    ("crm_team_id", "<br/>  Please enter a valid Channel Sales Team."),
    ("pricelist_name", "<br/>  Please enter a valid Pricelist."),
    ("velkora_order_source", "<br/>  Please enter a valid Order Source."),
    ("velkora_api_user", "<br/>  Please enter a valid API User."),
    ("velkora_api_key", "<br/>  Please enter a valid API Key."),
)
SUCCESS = HEAD + "<br/>Connect to the server successfully."
FAILURE = HEAD + "<br/>Failed to connect to server. %s"


def transport_send(session, request, **kwargs):
    """``Session.send`` straight to the transport, for a plain request without redirects.

    Odoo's test cases wrap ``Session.send`` and raise every timeout below ten
    seconds to ten, so only a call that goes round that wrapper waits for the
    channel's own, shorter timeout.
    """
    kwargs.pop("allow_redirects", None)
    return session.get_adapter(request.url).send(request, **kwargs)


@tagged("velkora_channel")
class TestConnection(VelkoraHubCase):
    def test_missing_settings_are_listed_in_order_without_calling_the_hub(self):
        cases = (
            [name for name, _line in SETTING_LINES],
            ["velkora_api_key"],
            ["wk_time_zone", "velkora_api_key"],
            ["velkora_order_source", "crm_team_id"],
        )
        for missing in cases:
            with self.subTest(missing=missing):
                channel = self.make_channel(**dict.fromkeys(missing, False))
                expected = HEAD + "".join(line for name, line in SETTING_LINES if name in missing)
                self.assertEqual(channel.connect_velkora(), (False, expected))
        self.assertEqual(self.hub_calls(), [])

    def test_accepted_credentials_store_the_source_type(self):
        self.channel.velkora_source = "old"
        self.assertEqual(self.channel.connect_velkora(), (True, SUCCESS))
        self.assertEqual(self.channel.velkora_source, "web_store")
        (call,) = self.hub_calls("cart")
        self.assertEqual(
            (call.method, call.path, call.user), ("GET", "/v1/cart/list/SHOP-1", "vk-user")
        )

    def test_reply_envelopes(self):
        cases = (
            ({"success_code": True, "response": {"type": "marketplace"}}, True, "", "marketplace"),
            ({"success_code": True, "response": {}}, True, "", "old"),
            ({"success_code": False, "message": "Denied"}, False, "Denied", "old"),
            ({"success_code": False}, False, "", "old"),
        )
        for body, success, reason, source in cases:
            with self.subTest(body=body):
                self.channel.velkora_source = "old"
                self.hub.inject("cart", body=body)
                expected = SUCCESS if success else FAILURE % reason
                self.assertEqual(self.channel.connect_velkora(), (success, expected))
                self.assertEqual(self.channel.velkora_source, source)

    def test_refusals_give_the_failure_message(self):
        cases = (
            ("status 401", {"velkora_api_key": "wrong"}, None, ""),
            ("status 500", {}, {"status": 500}, ""),
            ("status 404", {}, {"status": 404, "body": {"success_code": True}}, ""),
            ("not JSON", {}, {"body": b"<html>oops"}, json_error("<html>oops")),
        )
        for label, values, fault, reason in cases:
            with self.subTest(label):
                if fault:
                    self.hub.inject("cart", **fault)
                self.channel.velkora_source = "old"
                self.channel.write(values)
                self.assertEqual(self.channel.connect_velkora(), (False, FAILURE % reason))
                self.assertEqual(self.channel.velkora_source, "old")
                self.channel.velkora_api_key = API_KEY

    def test_reply_of_another_form_is_a_failure_saying_so(self):
        for body in (
            {"success_code": True, "response": []},
            [1, 2],
            {"success_code": True, "response": {"type": 3}},
            {"success_code": "false", "response": {"type": "text"}},
            {"success_code": "no", "message": "no"},
            {"message": "no code"},
            b"",
        ):
            with self.subTest(body=body):
                self.channel.velkora_source = "old"
                self.hub.inject("cart", body=body)
                self.assertEqual(self.channel.connect_velkora(), (False, FAILURE % FORM))
                self.assertEqual(self.channel.velkora_source, "old")

    def test_key_and_token_never_reach_the_message(self):
        for echoed in ("bad key " + API_KEY, "Authorization: Basic " + TOKEN):
            with self.subTest(echoed=echoed):
                self.hub.inject("cart", body={"success_code": False, "message": echoed})
                success, message = self.channel.connect_velkora()
                self.assertFalse(success)
                self.assertNoSecret(message)

    def test_untrusted_certificate_is_a_failure(self):
        import trustme

        other_ca = trustme.CA()
        with (
            other_ca.cert_pem.tempfile() as ca_path,
            patch.dict("os.environ", {"REQUESTS_CA_BUNDLE": ca_path}),
        ):
            success, message = self.channel.connect_velkora()
        self.assertFalse(success)
        self.assertIn("CERTIFICATE_VERIFY_FAILED", message)
        self.assertNoSecret(message)

    def test_hub_that_does_not_answer_fails_within_the_timeout(self):
        self.hub.inject("cart", delay=3.0)
        with (
            patch.object(requests.Session, "send", transport_send),
            patch.dict(CHANNEL_NAMESPACE, {"API_TIMEOUT": 0.3}),
        ):
            started = time.monotonic()
            success, message = self.channel.connect_velkora()
        self.assertLess(time.monotonic() - started, 2.5)
        self.assertFalse(success)
        self.assertIn("timed out", message)

    def test_framework_records_the_outcome(self):
        self.channel.action_test_connection()
        self.assertEqual(self.channel.state, "validate")
        self.assertIn("Connect to the server successfully.", self.channel.connection_message)
        self.channel.velkora_api_key = "wrong"
        self.channel.action_test_connection()
        self.assertEqual(self.channel.state, "error")


@tagged("velkora_channel")
class TestConnectionTranslated(VelkoraHubCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.env["res.lang"]._activate_lang("fr_FR")
        cls.french_user = cls.env["res.users"].create(
            {
                "name": "Utilisatrice",
                "login": "utilisatrice",
                "lang": "fr_FR",
                "groups_id": [(4, cls.env.ref("sales_team.group_sale_manager").id)],
            }
        )

    def test_messages_follow_the_language_of_the_user_running_the_test(self):
        french = "<h2> Test de connexion :</h2><br/>Connexion au serveur réussie."
        self.assertEqual(self.channel.with_user(self.french_user).connect_velkora(), (True, french))
        self.assertEqual(self.channel.with_context(lang="fr_FR").connect_velkora(), (True, french))
        self.assertEqual(self.channel.with_context(lang="en_US").connect_velkora(), (True, SUCCESS))

    def test_missing_setting_line_is_translated(self):
        channel = self.make_channel(velkora_api_key=False)
        expected = "<h2> Test de connexion :</h2><br/>  Veuillez saisir une clé d'API valide."
        self.assertEqual(channel.with_context(lang="fr_FR").connect_velkora(), (False, expected))

    def test_unreadable_catalogue_is_logged_once_and_leaves_the_texts_untranslated(self):
        french = self.channel.with_context(lang="fr_FR")
        with (
            patch.object(
                channel_module.code_translations,
                "get_python_translations",
                side_effect=AttributeError("malformed file"),
            ),
            patch.object(channel_module, "_UNREADABLE_LANGS", set()),
            self.assertLogs(channel_module.__name__, "WARNING") as logged,
        ):
            results = [french.connect_velkora(), french.connect_velkora()]
        self.assertEqual(results, [(True, SUCCESS)] * 2)
        self.assertEqual(len(logged.records), 1)
        self.assertIn("fr_FR translations of velkora_connector cannot be read", logged.output[0])
