"""The Velkora channel operations against the local hub, over verified TLS.

Covers the faults a hub call must survive, arbitrary replies (property-based)
and that the API key stays out of every message and log line.
"""

import base64
import contextlib
import datetime
import json
import logging
import os
import socket
import types
from unittest.mock import patch

import pytest
import pytz
import requests
import tarvo_base
import trustme
import velkora_hub
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from velkora_hub import Hub

from odoo import api, exceptions
from odoo.exceptions import ValidationError
from odoo.modules.registry import Registry

SOURCE = "SHOP-A"
KEY = "s3cr3t-Key-0f-The-Hub"
USER = "api-user"
TOKEN = base64.b64encode(f"{USER}:{KEY}".encode()).decode()
HEADING = "<h2> Test Connection:</h2>"
CHANNEL_LOGGER = "odoo.addons.velkora_connector.models.multi_channel_sale"


@pytest.fixture(scope="module")
def env():
    registry = Registry.new("test_channel_scripts", modules=["velkora_connector"])
    return registry.env()


@pytest.fixture(scope="module")
def channel_values(env, hub):
    return velkora_hub.channel_values(env, hub, "Shop A", wk_time_zone="America/New_York")


@pytest.fixture
def namespace(env, trusted):
    """The channel namespace, pointed at the local hub for one test."""
    from odoo.addons.velkora_connector.models.multi_channel_sale import CHANNEL_NAMESPACE

    with patch.dict(CHANNEL_NAMESPACE, {"API_DOMAIN_URL": trusted.base_url, "API_TIMEOUT": 5}):
        yield CHANNEL_NAMESPACE


@pytest.fixture
def make_channel(env, channel_values, namespace):
    def make(**values):
        return env["multi.channel.sale"].create({**channel_values, **values})

    return make


@pytest.fixture
def channel(make_channel):
    return make_channel()


@contextlib.contextmanager
def channel_writes(channel):
    """The values written on channel records while the block runs."""
    model_class = type(channel)
    original = model_class.write
    calls = []

    def write(records, vals):
        calls.append(dict(vals))
        return original(records, vals)

    with patch.object(model_class, "write", write):
        yield calls


def _picking(hub):
    order = hub.store.orders[SOURCE][0]
    line = types.SimpleNamespace(reference=order["lines"][0]["line_id"])
    return types.SimpleNamespace(
        carrier_tracking_ref="TRK-1",
        scheduled_date=datetime.datetime(2024, 3, 1, 15, 30),
        carrier_id=types.SimpleNamespace(name="Carrier A"),
        sale_id=types.SimpleNamespace(client_order_ref=order["name"]),
        move_ids=[types.SimpleNamespace(sale_line_id=line)],
    )


def _mapping():
    product = types.SimpleNamespace(default_code="VK-DESK-01", free_qty=7.0)
    return types.SimpleNamespace(store_variant_id="v-1", product_name=product)


OPERATIONS = {
    "connect": lambda channel, hub: channel.connect_velkora(),
    "import": lambda channel, hub: channel.import_velkora("sale.order", page=1),
    "inventory": lambda channel, hub: channel.sync_quantity_velkora(_mapping(), 3),
    "tracking": lambda channel, hub: channel.upload_tracking_velkora([_picking(hub)]),
}
CALL_KIND = {
    "connect": "cart",
    "import": "orders",
    "inventory": "inventory",
    "tracking": "tracking",
}
FAILURE_HEAD = {
    "import": "Shop A: Import sale orders failed.<br/>",
    "inventory": "Shop A: Update inventory failed\r\n",
    "tracking": "Shop A: Update sales order status failed\r\n",
}


def outcome(operation, channel, hub):
    """("returned", value) or ("refused", reason after the failure head)."""
    try:
        return "returned", OPERATIONS[operation](channel, hub)
    except ValidationError as error:
        message = error.args[0]
        assert message.startswith(FAILURE_HEAD[operation]), message
        return "refused", message[len(FAILURE_HEAD[operation]) :]


@pytest.fixture(scope="module")
def hub():
    with Hub(user=USER, key=KEY, sources={SOURCE: "web_store"}, orders=30) as running:
        yield running


@pytest.fixture
def trusted(hub, monkeypatch):
    monkeypatch.setenv("REQUESTS_CA_BUNDLE", hub.ca_path)
    hub.faults.clear()
    hub.clear_log()
    return hub


# -- faults survived ---------------------------------------------------------


def _closed_port_url():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return f"https://127.0.0.1:{probe.getsockname()[1]}"


def _setup_fault(fault, hub, monkeypatch, operation, tmp_path):
    """Arrange the fault; returns (base URL, timeout, text expected in the reason)."""
    if fault == "refused":
        return _closed_port_url(), 5, "refused"
    if fault == "untrusted":
        bundle = tmp_path / "other-ca.pem"
        trustme.CA().cert_pem.write_to_path(str(bundle))
        monkeypatch.setenv("REQUESTS_CA_BUNDLE", str(bundle))
        return hub.base_url, 5, "CERTIFICATE_VERIFY_FAILED"
    if fault == "timeout":
        hub.inject(CALL_KIND[operation], delay=3.0)
        return hub.base_url, 0.3, "timed out"
    if fault == "reset":
        hub.inject(CALL_KIND[operation], reset=True)
        return hub.base_url, 5, "Connection"
    hub.inject(CALL_KIND[operation], status=503)
    return hub.base_url, 5, None


@pytest.mark.parametrize("operation", list(OPERATIONS))
@pytest.mark.parametrize("fault", ["refused", "untrusted", "timeout", "reset", "5xx"])
def test_fault_ends_in_the_documented_failure(
    trusted, namespace, channel, monkeypatch, tmp_path, fault, operation
):
    base_url, timeout, expected = _setup_fault(fault, trusted, monkeypatch, operation, tmp_path)
    namespace.update(API_DOMAIN_URL=base_url, API_TIMEOUT=timeout)
    started = datetime.datetime.now()
    with channel_writes(channel) as writes:
        kind, value = outcome(operation, channel, trusted)
    assert datetime.datetime.now() - started < datetime.timedelta(seconds=2.5)
    if operation == "connect":
        assert kind == "returned" and value[0] is False
        reason = value[1].removeprefix(HEADING + "<br/>Failed to connect to server. ")
        assert value[1] != reason
        assert writes == []
    else:
        assert kind == "refused"
        reason = value
    if expected is None:
        # A 5xx is a failure with the status number, except for the connection
        # test, which reports it without a reason.
        assert reason == ("" if operation == "connect" else "503")
    else:
        assert expected in reason


# -- arbitrary replies --------------------------------------------------------

DEFAULT_REASON = "The hub reported a failure without giving a reason."
JSON_VALUES = st.recursive(
    st.none()
    | st.booleans()
    | st.integers()
    | st.floats(allow_nan=False, allow_infinity=False)
    | st.text(max_size=6),
    lambda children: (
        st.lists(children, max_size=3) | st.dictionaries(st.text(max_size=4), children, max_size=3)
    ),
    max_leaves=6,
)
ITEMS = st.fixed_dictionaries(
    {},
    optional={
        key: JSON_VALUES | st.text(max_size=6)
        for key in ("name", "type", "success", "order_id", "message")
    },
)
ENVELOPES = st.fixed_dictionaries(
    {},
    optional={
        "success_code": st.sampled_from([True, False, 0, 1, -2.5, "", "0", None]) | JSON_VALUES,
        "message": JSON_VALUES | st.text(min_size=1, max_size=6),
        "response": JSON_VALUES | ITEMS | st.lists(ITEMS, max_size=3),
    },
)
PAGES = st.lists(ITEMS, max_size=3).map(lambda items: {"success_code": True, "response": items})
SENT_ORDER = "VK-000001"  # the hub's first sample order, which _picking sends
RESULTS = st.lists(
    st.fixed_dictionaries(
        {
            "success": st.sampled_from([True, False, 0, 1, "", "0", None, []]),
            "order_id": st.just(SENT_ORDER) | st.text(max_size=4),
            "message": st.text(max_size=4) | JSON_VALUES,
        }
    ),
    max_size=3,
).map(lambda results: {"success_code": True, "response": results})
FAILURES = st.fixed_dictionaries(
    {"success_code": st.sampled_from([False, 0, "", None, [], {}])},
    optional={"message": JSON_VALUES | st.text(max_size=6)},
)
# Mostly well-formed envelopes with status 200, where the outcomes differ most.
BODIES = st.one_of(
    PAGES.map(json.dumps).map(str.encode),
    RESULTS.map(json.dumps).map(str.encode),
    FAILURES.map(json.dumps).map(str.encode),
    ENVELOPES.map(json.dumps).map(str.encode),
    ENVELOPES.map(json.dumps).map(str.encode),
    JSON_VALUES.map(json.dumps).map(str.encode),
    st.text(max_size=12).map(str.encode),
    st.binary(max_size=12),
)
STATUSES = st.one_of(
    st.just(200),
    st.just(200),
    st.sampled_from([404, 401, 500, 301, 302, 307, 308]),
    st.integers(200, 599).filter(lambda status: status not in (204, 205, 304)),
)
FORM = "The hub's reply does not have the expected form."
NOT_JSON = object()


def _verdict(value):
    """True or False for the hub's success or failure; None for a value of another type."""
    if value is None or isinstance(value, bool):
        return bool(value)
    if isinstance(value, (int, float)):
        return value != 0
    return None


def _envelope(body):
    """(reply, verdict) as the channel accepts it, NOT_JSON, or None when it has another form.

    JSON true or a non-zero number is success, false, 0 and null failure, and
    every hub reply carries success_code.
    """
    text = body.decode("utf-8", errors="replace")
    if not text.strip():
        return None
    try:
        reply = json.loads(text)
    except ValueError:
        return NOT_JSON
    if not isinstance(reply, dict) or "success_code" not in reply:
        return None
    verdict = _verdict(reply["success_code"])
    return None if verdict is None else (reply, verdict)


def _failure_text(reply):
    message = reply.get("message") or ""
    return (message if isinstance(message, str) else json.dumps(message)) or DEFAULT_REASON


def _read(status, body, statuses=(200,)):
    """The reply of a success, or ("refused", reason or None for any) for any other reply."""
    if status not in statuses:
        return "refused", str(status)
    envelope = _envelope(body)
    if envelope is NOT_JSON:
        return "refused", None
    if envelope is None:
        return "refused", FORM
    reply, verdict = envelope
    if not verdict:
        return "refused", _failure_text(reply)
    return reply


def expected_import(status, body, channel_id):
    """("returned", value) or ("refused", exact reason, or None for any)."""
    if status == 404:
        return "returned", []
    reply = _read(status, body)
    if isinstance(reply, tuple):
        return reply
    if "response" not in reply:
        return "returned", []
    orders = reply["response"]
    if isinstance(orders, list) and all(isinstance(order, dict) for order in orders):
        stamped = [{**o, "channel_id": channel_id, "store_id": o.get("name", "")} for o in orders]
        return "returned", (stamped, {"page": 2})
    return "refused", FORM


def expected_connect(status, body):
    """(flag, reason or None for any, type written or None)."""
    if status != 200:
        return False, "", None
    envelope = _envelope(body)
    if envelope is NOT_JSON:
        return False, None, None
    if envelope is None:
        return False, FORM, None
    reply, verdict = envelope
    if not verdict:
        message = reply.get("message") or ""
        return False, message if isinstance(message, str) else json.dumps(message), None
    response = reply.get("response", {})
    if not isinstance(response, dict) or not isinstance(response.get("type", ""), str):
        return False, FORM, None
    return True, "", response.get("type")


def expected_inventory(status, body, channel_id):
    if status == 200 and not body:
        return "returned", None
    reply = _read(status, body)
    return reply if isinstance(reply, tuple) else ("returned", None)


def _result(result):
    """(order id, accepted, message) of a result of the expected form, else None."""
    if not isinstance(result, dict) or "success" not in result:
        return None
    accepted = _verdict(result["success"])
    if accepted is None or not isinstance(result.get("order_id"), str):
        return None
    if not accepted and not isinstance(result.get("message"), str):
        return None
    return result["order_id"], accepted, result.get("message")


def expected_tracking(status, body, channel_id):
    reply = _read(status, body, statuses=(200, 404))
    if isinstance(reply, tuple):
        return reply
    results = reply.get("response")
    if not isinstance(results, list):
        return "refused", FORM
    read = [_result(result) for result in results]
    if None in read:
        return "refused", FORM
    lines = [order_id + ": " + message for order_id, accepted, message in read if not accepted]
    return ("refused", "\r\n".join(lines)) if lines else ("returned", None)


def _check_refusal(expected_reason, reason):
    assert reason, "a refusal always gives a reason"
    if expected_reason is not None:
        assert reason == expected_reason
    assert KEY not in reason and TOKEN not in reason


PROPERTY_SETTINGS = settings(
    max_examples=100, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture]
)


@PROPERTY_SETTINGS
@given(status=STATUSES, body=BODIES)
def test_any_reply_to_the_connection_test(trusted, make_channel, status, body):
    trusted.faults.clear()
    trusted.inject("cart", status=status, body=body)
    channel = make_channel()
    with channel_writes(channel) as writes:
        flag, message = channel.connect_velkora()
    ok, reason, written = expected_connect(status, body)
    assert flag is ok
    if ok:
        assert message == HEADING + "<br/>Connect to the server successfully."
    else:
        head = HEADING + "<br/>Failed to connect to server. "
        assert message.startswith(head)
        if reason is None:
            assert message != head
        else:
            assert message == head + reason
    assert writes == ([] if written is None else [{"velkora_source": written}])


@pytest.mark.parametrize(
    ("operation", "oracle"),
    [
        ("import", expected_import),
        ("inventory", expected_inventory),
        ("tracking", expected_tracking),
    ],
)
@PROPERTY_SETTINGS
@given(status=STATUSES, body=BODIES)
def test_any_reply_to_an_import_or_upload(trusted, make_channel, operation, oracle, status, body):
    trusted.faults.clear()
    trusted.inject(CALL_KIND[operation], status=status, body=body)
    channel = make_channel()
    with channel_writes(channel) as writes:
        kind, value = outcome(operation, channel, trusted)
    expected_kind, expected_value = oracle(status, body, channel.id)
    assert kind == expected_kind, value
    if kind == "refused":
        _check_refusal(expected_value, value)
    else:
        assert value == expected_value
    assert writes == []


# -- the key stays secret -------------------------------------------------------


def _echoing_envelope(operation):
    echo = f"denied for {KEY} with Basic {TOKEN}"
    if operation == "tracking":
        result = {"success": False, "order_id": "VK-000001", "message": echo}
        return {"success_code": True, "response": [result]}
    return {"success_code": False, "message": echo}


class _LeakyClient:
    """An HTTP client whose error text carries the credentials."""

    exceptions = requests.exceptions

    @staticmethod
    def _fail(*args, **kwargs):
        raise requests.exceptions.ConnectionError(f"refused {kwargs['auth']} Basic {TOKEN}")

    get = request = _fail


@pytest.mark.parametrize("operation", list(OPERATIONS))
@pytest.mark.parametrize("leak", ["hub message", "client error"])
def test_key_never_in_messages_or_log(trusted, namespace, channel, caplog, operation, leak):
    if leak == "client error":
        namespace["requests"] = _LeakyClient
    else:
        trusted.inject(CALL_KIND[operation], body=json.dumps(_echoing_envelope(operation)))
    caplog.set_level(logging.INFO, logger=CHANNEL_LOGGER)
    kind, value = outcome(operation, channel, trusted)
    text = value[1] if operation == "connect" else value
    assert kind == ("returned" if operation == "connect" else "refused")
    assert "[hidden]" in text
    assert KEY not in text and TOKEN not in text
    (record,) = [r for r in caplog.records if r.name == CHANNEL_LOGGER]
    line = record.getMessage()
    assert KEY not in line and TOKEN not in line
    method = "GET" if operation in ("connect", "import") else "POST"
    assert line.startswith(f"velkora hub {method} /v1/cart/")
    assert (" 200 in " if leak == "hub message" else " ConnectionError in ") in line


# -- what goes into the URL ---------------------------------------------------------


@pytest.mark.parametrize(
    ("limit", "kwargs", "query"),
    [
        (250, {}, "limit=100&page=1"),
        (0, {"page": 3}, "limit=0&page=3"),
        (
            40,
            {"filter_type": "data_range", "from_date": datetime.date(2024, 3, 1)},
            "limit=40&page=1&from_date=2024-03-01T00%3A00%3A00-05%3A00",
        ),
        (
            100,
            {
                "filter_type": "data_range",
                "from_date": datetime.datetime(2024, 3, 1, 18, 0),
                "to_date": datetime.date(2024, 7, 1),
            },
            "limit=100&page=1&from_date=2024-03-01T00%3A00%3A00-05%3A00"
            "&to_date=2024-07-01T23%3A59%3A59-04%3A00",
        ),
        (100, {"filter_type": "none", "to_date": datetime.date(2024, 7, 1)}, "limit=100&page=1"),
    ],
)
def test_order_list_query(channel, trusted, limit, kwargs, query):
    channel.api_record_limit = limit
    channel.import_velkora("sale.order", **kwargs)
    (request,) = trusted.requests
    assert request.path == f"/v1/cart/orders/list/{SOURCE}"
    assert request.query == f"status=new&order_source={SOURCE}&{query}"


def test_order_source_is_one_path_segment(channel, trusted):
    source = "a/b?c#d e"
    trusted.store.add_source(source, "odd")
    channel.velkora_order_source = source
    assert channel.connect_velkora()[0] is True
    assert channel.velkora_source == "odd"
    assert channel.import_velkora("sale.order") == ([], {"page": 2})
    cart, orders = trusted.requests
    assert cart.path == "/v1/cart/list/a%2Fb%3Fc%23d%20e"
    assert (cart.source, orders.source) == (source, source)
    assert orders.query.startswith("status=new&order_source=a%2Fb%3Fc%23d+e&")


@pytest.mark.parametrize("operation", ["import", "inventory", "tracking"])
@pytest.mark.parametrize("source", ["", False])
def test_hub_call_needs_an_order_source(trusted, make_channel, operation, source):
    channel = make_channel(velkora_order_source=source)
    kind, reason = outcome(operation, channel, trusted)
    assert (kind, reason) == ("refused", "The channel has no order source.")
    assert trusted.requests == []


class _FileSpy:
    """Stands in for ``os``, remembering every path asked about."""

    def __init__(self):
        self.paths = []
        self.path = self

    def exists(self, path):
        self.paths.append(path)
        return False


@pytest.mark.parametrize("source", ["", False, "a/b", "a\\b", "d:x", "a\0b", ".", ".."])
def test_local_reply_file_needs_a_plain_name(trusted, namespace, make_channel, source):
    spy = _FileSpy()
    namespace["os"] = spy
    channel = make_channel(environment="sandbox", velkora_order_source=source)
    kind, reason = outcome("import", channel, trusted)
    assert (kind, reason) == ("refused", "The order source is not a plain file name.")
    assert make_channel(environment="sandbox").import_velkora("sale.order") == []
    assert spy.paths == [f"d:\\{SOURCE}.txt"]
    assert trusted.requests == []


# -- the documented namespace is enough -----------------------------------------


class _PlainChannel:
    """What the channel methods use of a channel record, and nothing more."""

    def __init__(self, **values):
        vars(self).update(values)

    def ensure_one(self):
        return self

    def sudo(self):
        return self

    def check_access_rights(self, operation):
        return True

    def check_access_rule(self, operation):
        return None


def test_the_documented_names_are_all_the_methods_need(trusted, channel_values):
    channel_class = type("PlainChannel", (_PlainChannel,), {})
    namespace = {
        "cls": channel_class,
        "api": api,
        "MultiChannelSale": channel_class,
        "_": lambda text: text,
        "API_DOMAIN_URL": trusted.base_url,
        "requests": requests,
        "json": json,
        "exceptions": exceptions,
        "pytz": pytz,
        "datetime": datetime,
        "os": os,
    }
    tarvo_base.setup_multi_channel_sale_methods(namespace)
    channel = channel_class(id=7, **channel_values)
    assert channel.connect_velkora() == (True, HEADING + "<br/>Connect to the server successfully.")
    orders, kwargs = channel.import_velkora("sale.order")
    listed = [order["name"] for order in trusted.store.orders[SOURCE] if order["status"] == "new"]
    assert [order["store_id"] for order in orders] == listed
    assert kwargs == {"page": 2}
