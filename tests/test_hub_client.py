"""The channel's HTTP client on its own, against the local hub."""

import importlib.util
import sys
import threading
import time
import unittest
from pathlib import Path

import pytest
import requests
from velkora_hub import Hub

SOURCE = "SHOP-1"
# a plain module of the add-on, without Odoo
CLIENT_FILE = Path(__file__).parents[1] / "addons/velkora_connector/hub_client.py"


@pytest.fixture(scope="module")
def hub():
    with Hub(user="u", key="k", sources={SOURCE: "web_store"}) as running:
        yield running


@pytest.fixture
def client(hub, monkeypatch):
    loader_spec = importlib.util.spec_from_file_location("hub_client", CLIENT_FILE)
    module = importlib.util.module_from_spec(loader_spec)
    loader_spec.loader.exec_module(module)
    monkeypatch.setenv("REQUESTS_CA_BUNDLE", hub.ca_path)
    return module.HubClient()


def test_calls_on_several_threads_keep_their_own_deadlines(hub, client):
    url = hub.base_url + "/v1/cart/list/" + SOURCE
    hub.inject("cart", drip=0.05)  # the first call drips, the others are answered at once
    outcomes = {}

    def call(name, timeout):
        started = time.monotonic()
        try:
            outcomes[name] = client.get(url, auth=hub.auth, timeout=timeout).status_code
        except requests.exceptions.Timeout:
            outcomes[name] = "timed out"
        outcomes[name, "seconds"] = time.monotonic() - started

    dripped = threading.Thread(target=call, args=("dripped", 0.6))
    dripped.start()
    while not hub.requests:
        time.sleep(0.01)
    others = [threading.Thread(target=call, args=(n, 0.3 + n)) for n in range(3)]
    for thread in others:
        thread.start()
    for thread in [dripped, *others]:
        thread.join(10)
    assert [outcomes[n] for n in ("dripped", 0, 1, 2)] == ["timed out", 200, 200, 200]
    assert 0.5 < outcomes["dripped", "seconds"] < 1.2
    assert max(outcomes[n, "seconds"] for n in range(3)) < 0.3
    assert watchdog_of(client).held() == (0, 0)


def watchdog_of(client):
    """The watchdog of the client's own copy of the module."""
    return type(client).request.__globals__["_WATCHDOG"]


def test_ended_calls_leave_nothing_with_the_watchdog(hub, client):
    """Entries go when their call ends, not when their deadline (an hour away) passes."""
    url = hub.base_url + "/v1/cart/list/" + SOURCE
    watchdog = watchdog_of(client)
    seen = []

    def calls(count):
        for _ in range(count):
            assert client.get(url, auth=hub.auth, timeout=3600).status_code == 200
            seen.append(watchdog.held())

    calls(20)
    threads = [threading.Thread(target=calls, args=(20,)) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(30)
    assert len(seen) == 100
    # at most the calls in progress, and as many cleared entries awaiting the rebuild
    assert max(held for held, _ in seen) <= 2 * len(threads)
    assert watchdog.held() == (0, 0)


def test_a_short_deadline_after_long_ones_still_ends_its_call(hub, client):
    """The watchdog, waiting for a call due in an hour, is woken for one due sooner."""
    url = hub.base_url + "/v1/cart/list/" + SOURCE
    for _ in range(3):
        assert client.get(url, auth=hub.auth, timeout=3600).status_code == 200
    hub.inject("cart", drip=0.05)
    started = time.monotonic()
    with pytest.raises(requests.exceptions.Timeout):
        client.get(url, auth=hub.auth, timeout=0.3)
    assert time.monotonic() - started < 1.5
    assert watchdog_of(client).held() == (0, 0)


@pytest.mark.parametrize(
    "timeout", [0, -1, float("nan"), float("inf"), 86_400.5, 1e10, True, "30", None]
)
def test_timeouts_out_of_bounds_are_refused_before_any_call(hub, client, timeout):
    url = hub.base_url + "/v1/cart/list/" + SOURCE
    calls_before = len(hub.requests)
    with pytest.raises(ValueError, match="at most 86400 seconds"):
        client.get(url, auth=hub.auth, timeout=timeout)
    assert len(hub.requests) == calls_before
    assert watchdog_of(client).held() == (0, 0)


def test_the_longest_timeout_is_accepted(hub, client):
    url = hub.base_url + "/v1/cart/list/" + SOURCE
    assert client.get(url, auth=hub.auth, timeout=86_400).status_code == 200


@pytest.mark.parametrize("missing", ["trustme", "velkora_hub"])
def test_channel_tests_skip_naming_the_module_that_is_missing(monkeypatch, missing):
    from odoo.tests.common import registry_for

    registry_for(["velkora_connector"])  # the add-on that the module imports
    monkeypatch.setitem(sys.modules, missing, None)
    for name in [name for name in sys.modules if name.startswith("velkora_hub")]:
        if name != missing:
            monkeypatch.delitem(sys.modules, name)
    common = Path(__file__).parents[1] / "addons/velkora_connector/tests/common.py"
    loader_spec = importlib.util.spec_from_file_location("channel_common_without_hub", common)
    module = importlib.util.module_from_spec(loader_spec)
    loader_spec.loader.exec_module(module)
    with pytest.raises(unittest.SkipTest) as skipped:
        module.VelkoraHubCase.setUpClass()
    assert "the module %s is missing" % missing in str(skipped.value)
    assert "[hub]" in str(skipped.value)
