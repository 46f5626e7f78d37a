"""The local hub's own behaviour, through real HTTPS requests."""

import json
import signal
import socket
import subprocess
import sys
import threading
import time
import urllib.parse

import pytest
import requests
from velkora_hub import Hub

SOURCE = "SHOP-1"
POST_HEADERS = {"Content-Type": "application/json"}
ORDERS = f"/v1/cart/orders/list/{SOURCE}?status=new"


@pytest.fixture
def hub():
    with Hub(user="hub-user", key="hub-key", sources={SOURCE: "web_store"}, orders=250) as running:
        yield running


def _get(hub, path, **kwargs):
    kwargs.setdefault("auth", hub.auth)
    kwargs.setdefault("timeout", 5)
    return requests.get(hub.base_url + path, verify=hub.ca_path, **kwargs)


def _post(hub, path, body, **kwargs):
    data = body if isinstance(body, (bytes, str)) else json.dumps(body)
    return requests.post(
        hub.base_url + path,
        data=data,
        headers=POST_HEADERS,
        auth=hub.auth,
        verify=hub.ca_path,
        timeout=5,
        **kwargs,
    )


def _order_names(hub, **params):
    query = urllib.parse.urlencode({"order_source": SOURCE, **params})
    reply = _get(hub, f"/v1/cart/orders/list/{SOURCE}?status=new&{query}")
    assert reply.status_code == 200, reply.text
    return [order["name"] for order in reply.json()["response"]]


# Sample order n is dated 2024-03-01 08:00 UTC + n hours.
@pytest.mark.parametrize(
    ("params", "first", "count"),
    [
        ({"limit": 100, "page": 1}, 1, 100),
        ({"limit": 100, "page": 3}, 201, 50),
        ({"limit": 100, "page": 4}, None, 0),
        ({"limit": 250, "page": 1}, 1, 100),
        ({"limit": 0, "page": 1}, None, 0),
        ({"limit": 40, "page": 2}, 41, 40),
        ({"limit": 100, "page": 1, "from_date": "2024-03-02T00:00:00+01:00"}, 15, 100),
        ({"limit": 100, "page": 1, "to_date": "2024-03-01T23:59:59-05:00"}, 1, 20),
        (
            {
                "limit": 100,
                "page": 1,
                "from_date": "2024-03-02T00:00:00+00:00",
                "to_date": "2024-03-02T23:59:59+00:00",
            },
            16,
            24,
        ),
    ],
)
def test_order_list_pages_and_date_range(hub, params, first, count):
    names = _order_names(hub, **params)
    expected = [f"VK-{number:06d}" for number in range(first or 1, (first or 1) + count)]
    assert names == expected


def test_request_log_keeps_exact_query_and_decoded_source(hub):
    hub.store.add_source("a/b c?", "odd")
    segment = urllib.parse.quote("a/b c?", safe="")
    reply = _get(hub, f"/v1/cart/list/{segment}")
    assert reply.json()["response"] == {"order_source": "a/b c?", "type": "odd"}
    _order_names(hub, limit=5, page=2, from_date="2024-03-01T00:00:00+05:30")
    cart, orders = hub.requests
    assert (cart.kind, cart.source, cart.user, cart.status) == ("cart", "a/b c?", "hub-user", 200)
    assert orders.query == (
        "status=new&order_source=SHOP-1&limit=5&page=2&from_date=2024-03-01T00%3A00%3A00%2B05%3A30"
    )


@pytest.mark.parametrize(
    "auth", [("hub-user", "wrong"), ("other", "hub-key"), None, ("hub-user", "hub-key:x")]
)
def test_bad_credentials_get_401(hub, auth):
    reply = _get(hub, f"/v1/cart/list/{SOURCE}", auth=auth)
    assert reply.status_code == 401
    assert reply.headers["WWW-Authenticate"].startswith("Basic")
    assert reply.json() == {"success_code": False, "message": "Unauthorized"}


@pytest.mark.parametrize(
    ("path", "body", "status"),
    [
        ("/v1/cart/list/NOPE", None, 404),
        ("/v1/cart/unknown/SHOP-1", None, 404),
        (f"{ORDERS}&order_source=OTHER&limit=1&page=1", None, 400),
        (f"{ORDERS}&order_source={SOURCE}&limit=-1&page=1", None, 400),
        (f"{ORDERS}&order_source={SOURCE}&limit=1&page=0", None, 400),
        (f"{ORDERS}&order_source={SOURCE}&limit=1", None, 400),
        (
            f"{ORDERS}&order_source={SOURCE}&limit=1&page=1&from_date=2024-03-01T00%3A00%3A00",
            None,
            400,
        ),
        (f"/v1/cart/inventory/update/{SOURCE}", b"not json", 400),
        (f"/v1/cart/inventory/update/{SOURCE}", {"sku": "A"}, 400),
        (f"/v1/cart/inventory/update/{SOURCE}", [{"product_id": "1", "sku": "A"}], 400),
        (
            f"/v1/cart/inventory/update/{SOURCE}",
            [{"product_id": False, "sku": False, "qty_available": 1.0}],
            400,
        ),
        (f"/v1/cart/orders/tracking/{SOURCE}", [{"order_id": "VK-000001", "shipments": []}], 400),
        (
            f"/v1/cart/orders/tracking/{SOURCE}",
            [
                {
                    "order_id": "VK-000001",
                    "shipments": [
                        {"order_line_id": "x", "tracking_no": "T", "date": "soon", "carrier": None}
                    ],
                }
            ],
            400,
        ),
    ],
)
def test_refused_requests(hub, path, body, status):
    reply = _get(hub, path) if body is None else _post(hub, path, body)
    assert reply.status_code == status
    envelope = reply.json()
    assert envelope["success_code"] is False and envelope["message"]


def _inventory_lines(count):
    return [{"product_id": str(n), "sku": f"S{n}", "qty_available": 1.0} for n in range(count)]


@pytest.mark.parametrize(("count", "status"), [(500, 200), (501, 413)])
def test_inventory_call_takes_at_most_500_lines(hub, count, status):
    reply = _post(hub, f"/v1/cart/inventory/update/{SOURCE}", _inventory_lines(count))
    assert reply.status_code == status
    assert len(hub.store.inventory.get(SOURCE, {})) == (count if status == 200 else 0)


def test_connections_are_kept_alive_until_the_hub_stops():
    before = set(threading.enumerate())
    with Hub(sources={SOURCE: "web_store"}) as hub, requests.Session() as session:
        for _call in range(5):
            reply = session.get(
                f"{hub.base_url}/v1/cart/list/{SOURCE}",
                auth=hub.auth,
                verify=hub.ca_path,
                timeout=5,
            )
            assert reply.status_code == 200
        assert reply.raw.version == 11
        assert (len(hub.requests), hub.connections) == (5, 1)
        started = time.monotonic()
    assert time.monotonic() - started < hub.socket_timeout / 2
    assert set(threading.enumerate()) == before


def _shipment(line_id, tracking_no="TRK-1"):
    return {
        "order_line_id": line_id,
        "tracking_no": tracking_no,
        "date": "2024-03-01T00:00:00-05:00",
        "carrier": "Carrier A",
    }


def test_inventory_and_tracking_stores(hub):
    lines = [
        {"product_id": "v1", "sku": "VK-DESK-01", "qty_available": 7.0},
        {"product_id": "v2", "sku": False, "qty_available": 3},
    ]
    reply = _post(hub, f"/v1/cart/inventory/update/{SOURCE}", lines)
    assert reply.json() == {"success_code": True, "message": "", "response": {"updated": 2}}
    assert hub.store.inventory[SOURCE] == {"VK-DESK-01": 7.0, "v2": 3}

    first = hub.store.orders[SOURCE][0]
    line_id = first["lines"][0]["line_id"]
    tracking = [
        {"order_id": first["name"], "shipments": [_shipment(line_id)]},
        {"order_id": "NOPE", "shipments": [_shipment(line_id)]},
        {"order_id": first["name"], "shipments": [_shipment("not-a-line")]},
        {"order_id": False, "shipments": [_shipment(line_id)]},
    ]
    results = _post(hub, f"/v1/cart/orders/tracking/{SOURCE}", tracking).json()["response"]
    assert [(r["success"], r["order_id"]) for r in results] == [
        (True, first["name"]),
        (False, "NOPE"),
        (False, first["name"]),
        (False, ""),
    ]
    assert all(r["message"] for r in results[1:])
    assert hub.store.tracking[SOURCE] == {first["name"]: [_shipment(line_id)]}
    assert first["name"] not in _order_names(hub, limit=100, page=1)


def test_post_needs_json_content_type(hub):
    reply = requests.post(
        hub.base_url + f"/v1/cart/inventory/update/{SOURCE}",
        data="[]",
        auth=hub.auth,
        verify=hub.ca_path,
        timeout=5,
    )
    assert reply.status_code == 415


@pytest.mark.parametrize(
    ("fault", "status", "text"),
    [
        ({"status": 503}, 503, '{"success_code": false, "message": "Injected fault"}'),
        ({"body": b"<html>oops"}, 200, "<html>oops"),
        ({"body": [1, 2]}, 200, "[1, 2]"),
        ({"status": 404, "body": {"success_code": 1}}, 404, '{"success_code": 1}'),
    ],
)
def test_injected_replies_for_the_next_calls(hub, fault, status, text):
    hub.inject("cart", times=2, **fault)
    outcomes = [_get(hub, f"/v1/cart/list/{SOURCE}") for _ in range(3)]
    assert [(r.status_code, r.text) for r in outcomes[:2]] == [(status, text)] * 2
    assert outcomes[2].json()["success_code"] is True


def test_redirect_drip_and_long_body_faults(hub):
    location = hub.base_url.replace("127.0.0.1", "localhost") + f"/v1/cart/list/{SOURCE}"
    hub.inject("cart", status=307, headers={"Location": location})
    redirect = _get(hub, f"/v1/cart/list/{SOURCE}", allow_redirects=False)
    assert (redirect.status_code, redirect.headers["Location"]) == (307, location)

    hub.inject("cart", drip=0.005)
    started = time.monotonic()
    dripped = _get(hub, f"/v1/cart/list/{SOURCE}")
    assert dripped.json()["success_code"] is True
    # head and body, one byte every 0.005 s
    assert time.monotonic() - started > 0.005 * len(dripped.content)

    hub.inject("cart", length=3_000_000)
    long_reply = _get(hub, f"/v1/cart/list/{SOURCE}")
    assert len(long_reply.content) == 3_000_000
    assert long_reply.json()["success_code"] is False


def test_fault_applies_to_its_call_kind_only(hub):
    hub.inject("inventory", status=500)
    assert _get(hub, f"/v1/cart/list/{SOURCE}").status_code == 200
    hub.inject("*", status=502)
    assert _post(hub, f"/v1/cart/inventory/update/{SOURCE}", []).status_code == 500
    assert _get(hub, f"/v1/cart/list/{SOURCE}").status_code == 502
    with pytest.raises(ValueError):
        hub.inject("carts", status=500)


@pytest.mark.parametrize(
    ("fault", "error"),
    [
        ({"delay": 3.0}, requests.exceptions.ReadTimeout),
        # Mid-body normally; a reset that outruns the head is a connection error.
        (
            {"reset": True},
            (requests.exceptions.ChunkedEncodingError, requests.exceptions.ConnectionError),
        ),
    ],
)
def test_transport_faults(hub, fault, error):
    hub.inject("orders", **fault)
    with pytest.raises(error):
        _get(hub, f"/v1/cart/orders/list/{SOURCE}?status=new", timeout=0.5)
    assert _get(hub, f"/v1/cart/list/{SOURCE}").status_code == 200


def test_certificate_trusted_only_through_the_bundle(hub, monkeypatch):
    monkeypatch.delenv("REQUESTS_CA_BUNDLE", raising=False)
    monkeypatch.delenv("CURL_CA_BUNDLE", raising=False)
    url = hub.base_url + f"/v1/cart/list/{SOURCE}"
    with pytest.raises(requests.exceptions.SSLError):
        requests.get(url, auth=hub.auth, timeout=5)
    monkeypatch.setenv("REQUESTS_CA_BUNDLE", hub.ca_path)
    assert requests.get(url, auth=hub.auth, timeout=5).status_code == 200
    localhost = url.replace("127.0.0.1", "localhost")
    assert requests.get(localhost, auth=hub.auth, timeout=5).status_code == 200


def test_stop_wakes_delayed_replies_and_leaves_no_thread():
    before = set(threading.enumerate())
    errors = []

    def call(hub):
        try:
            _get(hub, f"/v1/cart/list/{hub.source}")
        except requests.exceptions.ConnectionError as error:
            errors.append(error)

    with Hub() as hub:
        hub.inject("cart", delay=60.0)
        client = threading.Thread(target=call, args=(hub,))
        client.start()
        deadline = time.monotonic() + 5
        while not hub.requests:
            assert time.monotonic() < deadline, "the delayed call never reached the hub"
            threading.Event().wait(0.01)
        url = hub.base_url
    client.join(5)
    assert len(errors) == 1
    assert set(threading.enumerate()) == before
    with pytest.raises(requests.exceptions.ConnectionError):
        requests.get(url, timeout=2)


def _busy_port():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen()
    return listener


@pytest.mark.parametrize(
    ("arguments", "complaint"),
    [
        (["--port", "busy"], "Address already in use"),
        (["--port", "65536"], "--port: 65536 is out of range"),
        (["--orders", "-1"], "--orders: -1 is out of range"),
    ],
)
def test_command_line_refuses_bad_arguments_in_one_line(arguments, complaint):
    with _busy_port() as listener:
        arguments = [str(listener.getsockname()[1]) if a == "busy" else a for a in arguments]
        done = subprocess.run(
            [sys.executable, "-m", "velkora_hub", *arguments],
            capture_output=True,
            text=True,
            timeout=30,
        )
    assert done.returncode == 2
    assert done.stdout == ""
    (line,) = done.stderr.splitlines()
    assert line.startswith("python -m velkora_hub: error: ") and complaint in line


def test_command_line_serves_until_sigterm():
    process = subprocess.Popen(
        [sys.executable, "-m", "velkora_hub", "--orders", "3", "--key", "cli-key"],
        stdout=subprocess.PIPE,
        text=True,
    )
    try:
        lines = [process.stdout.readline() for _ in range(6)]
        url = lines[0].split()[-1]
        ca_path = lines[4].split()[2]
        assert lines[3].split()[-1] == "cli-key"
        reply = requests.get(
            url
            + "/v1/cart/orders/list/DEMO-STORE?status=new&order_source=DEMO-STORE&limit=10&page=1",
            auth=("velkora", "cli-key"),
            verify=ca_path,
            timeout=5,
        )
        assert len(reply.json()["response"]) == 3
        process.send_signal(signal.SIGTERM)
        assert process.wait(10) == 0
    finally:
        process.kill()
        process.stdout.close()
