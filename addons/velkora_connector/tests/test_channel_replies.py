"""How the four calls read the hub's verdict: one table of replies, each played to every call.

``success_code`` (and a tracking result's ``success``) is JSON true or a
non-zero number for success, false, 0 or null for failure; any other value,
and a reply without ``success_code``, is a reply of another form. What a
success needs besides is the call's own: the connection test and the import
take one without ``response``, the inventory update never reads it (and takes
an empty body), the tracking upload needs its list of results.
"""

from odoo.tests import tagged

from .common import CALL_KINDS, FORM, HEAD, ChannelOperationsCase

CALLS = ("connect", "import", "inventory", "tracking")
PAYLOADS = {
    "connect": {"type": "marketplace"},
    "import": [],
    "inventory": {"updated": 1},
    "tracking": [{"success": True, "order_id": "VK-1", "message": ""}],
}
SUCCESSES = {
    "connect": ("returned", HEAD + "<br/>Connect to the server successfully."),
    "import": ("returned", ([], {"page": 2})),
    "inventory": ("returned", None),
    "tracking": ("returned", None),
}
NO_REASON = "The hub reported a failure without giving a reason."
PAYLOAD = object()  # the call's own payload in PAYLOADS
OK = "success"


def failed(reason):
    return ("failed", reason)


def every(outcome):
    return dict.fromkeys(CALLS, outcome)


# (label, body, outcome per call); a body holding PAYLOAD gets each call's payload.
REPLIES = (
    ("true", {"success_code": True, "response": PAYLOAD}, every(OK)),
    ("one", {"success_code": 1, "response": PAYLOAD}, every(OK)),
    ("negative float", {"success_code": -2.5, "response": PAYLOAD}, every(OK)),
    ("false", {"success_code": False, "message": "Denied"}, every(failed("Denied"))),
    ("zero", {"success_code": 0, "message": "Denied"}, every(failed("Denied"))),
    ("zero float", {"success_code": 0.0, "message": "Denied"}, every(failed("Denied"))),
    ("null", {"success_code": None, "message": "Denied"}, every(failed("Denied"))),
    (
        "false without a message",
        {"success_code": False},
        {**every(failed(NO_REASON)), "connect": failed("")},
    ),
    ("text true", {"success_code": "true", "response": PAYLOAD}, every(failed(FORM))),
    ("text zero", {"success_code": "0", "response": PAYLOAD}, every(failed(FORM))),
    ("text false", {"success_code": "false", "message": "no"}, every(failed(FORM))),
    ("empty text", {"success_code": "", "message": "no"}, every(failed(FORM))),
    ("list", {"success_code": [1], "response": PAYLOAD}, every(failed(FORM))),
    ("empty list", {"success_code": [], "message": "no"}, every(failed(FORM))),
    ("object", {"success_code": {"ok": True}, "response": PAYLOAD}, every(failed(FORM))),
    ("no success_code", {"message": "what", "response": PAYLOAD}, every(failed(FORM))),
    (
        "success without response",
        {"success_code": True},
        {**every(OK), "import": ("returned", []), "tracking": failed(FORM)},
    ),
    (
        "success with a text response",
        {"success_code": True, "response": "done"},
        {**every(failed(FORM)), "inventory": OK},
    ),
    ("empty body", b"", {**every(failed(FORM)), "inventory": OK}),
    ("not an object", [True], every(failed(FORM))),
)


def body_for(body, call):
    if isinstance(body, dict):
        return {key: PAYLOADS[call] if value is PAYLOAD else value for key, value in body.items()}
    return body


def expected_for(outcomes, call):
    outcome = outcomes[call]
    return SUCCESSES[call] if outcome == OK else outcome


@tagged("velkora_channel")
class TestReplyVerdicts(ChannelOperationsCase):
    def test_every_reply_to_every_call(self):
        for label, body, outcomes in REPLIES:
            for call in CALLS:
                with self.subTest(reply=label, call=call):
                    self.channel.velkora_source = "old"
                    self.hub.inject(CALL_KINDS[call], body=body_for(body, call))
                    self.assertEqual(self.run_operation(call), expected_for(outcomes, call))
                    # only a success with the source type stores it
                    typed = (
                        call == "connect" and outcomes[call] == OK and "response" in (body or {})
                    )
                    self.assertEqual(self.channel.velkora_source, "marketplace" if typed else "old")

    def test_every_result_verdict_of_a_tracking_reply(self):
        results = (
            ({"success": True}, None),
            ({"success": 1}, None),
            ({"success": 0.5}, None),
            ({"success": False, "message": "m"}, "VK-1: m"),
            ({"success": 0, "message": "m"}, "VK-1: m"),
            ({"success": None, "message": "m"}, "VK-1: m"),
            ({"success": False}, FORM),
            ({"success": 0, "message": 7}, FORM),
            ({"success": "yes"}, FORM),
            ({"success": [], "message": "m"}, FORM),
            ({"message": "m"}, FORM),
        )
        for result, reason in results:
            with self.subTest(result=result):
                reply = {"success_code": True, "response": [dict(result, order_id="VK-1")]}
                self.hub.inject("tracking", body=reply)
                expected = ("returned", None) if reason is None else failed(reason)
                self.assertEqual(self.run_operation("tracking"), expected)

    def test_a_reply_listing_only_successes_raises_nothing_for_any_subset(self):
        for response in ([], [{"success": True, "order_id": "OTHER", "message": ""}]):
            with self.subTest(response=response):
                self.hub.inject("tracking", body={"success_code": True, "response": response})
                self.assertEqual(self.run_operation("tracking"), ("returned", None))
