"""The local hub's fault schedule and its ledger of accepted calls."""

import json

import pytest
import requests
from velkora_hub import Fault, FaultSchedule, Hub

SOURCE = "SHOP-1"
POST_HEADERS = {"Content-Type": "application/json"}


class FakeClock:
    def __init__(self):
        self.now = 0.0

    def __call__(self):
        return self.now


# Each case: the schedule's entries as (kind, times, when), then the calls as
# (kind, clock time), and the calls that get the fault (1-based, over all calls).
@pytest.mark.parametrize(
    ("entries", "calls", "faulted"),
    [
        ([("orders", 2, {"at_call": 3})], [("orders", 0)] * 5, [3, 4]),
        (
            [("tracking", 2, {"at_time": 10})],
            [("tracking", moment) for moment in (0, 5, 10, 11, 12)],
            [3, 4],
        ),
        # a kind's calls are counted apart from the other kinds'
        (
            [("tracking", 1, {"at_call": 2})],
            [("orders", 0), ("tracking", 0), ("orders", 0), ("tracking", 0)],
            [4],
        ),
        # "*" counts every call and plays on any kind
        ([("*", 1, {"at_call": 2})], [("cart", 0), ("orders", 0), ("tracking", 0)], [2]),
        # a due entry waits for a call of its kind; no start means the next call
        (
            [("inventory", 1, {"at_time": 1}), ("orders", 1, {})],
            [("orders", 2), ("orders", 3), ("inventory", 4)],
            [1, 3],
        ),
    ],
)
def test_schedule_plays_each_fault_from_its_call_or_time(entries, calls, faulted):
    clock = FakeClock()
    schedule = FaultSchedule(clock=clock)
    for kind, times, when in entries:
        schedule.add(kind, Fault(status=500), times, **when)
    played = []
    for number, (kind, moment) in enumerate(calls, start=1):
        clock.now = moment
        if schedule.take(kind) is not None:
            played.append(number)
    assert played == faulted
    assert len(schedule.played) == len(faulted) and schedule.pending() == 0


@pytest.mark.parametrize(
    ("kind", "when", "complaint"),
    [
        ("carts", {}, "unknown call kind"),
        ("orders", {"at_call": 2, "at_time": 1.0}, "not both"),
        ("orders", {"at_call": 0}, "counted from 1"),
    ],
)
def test_schedule_refuses_bad_entries(kind, when, complaint):
    with pytest.raises(ValueError, match=complaint):
        FaultSchedule().add(kind, Fault(status=500), **when)


def _post(hub, kind, body, **kwargs):
    return requests.post(
        f"{hub.base_url}/v1/cart/{kind}/{SOURCE}",
        data=json.dumps(body),
        headers=POST_HEADERS,
        auth=kwargs.pop("auth", hub.auth),
        verify=hub.ca_path,
        timeout=5,
    )


def _tracking(order, tracking_no="T-1"):
    return {
        "order_id": order["name"],
        "shipments": [
            {
                "order_line_id": order["lines"][0]["line_id"],
                "tracking_no": tracking_no,
                "date": "2024-03-02T10:00:00+00:00",
                "carrier": None,
            }
        ],
    }


def test_ledger_keeps_accepted_calls_and_replies_lost_after_acceptance():
    schedule = FaultSchedule()
    with Hub(sources={SOURCE: "web_store"}, orders=3, faults=schedule) as hub:
        first, second, third = hub.store.orders[SOURCE]
        listed = requests.get(
            f"{hub.base_url}/v1/cart/orders/list/{SOURCE}",
            params={"status": "new", "order_source": SOURCE, "limit": 2, "page": 1},
            auth=hub.auth,
            verify=hub.ca_path,
            timeout=5,
        )
        assert listed.status_code == 200
        line = {"product_id": "v1", "sku": "VK-DESK-01", "qty_available": 7.0}
        assert _post(hub, "inventory/update", [line]).status_code == 200
        # refused calls are not accepted: bad credentials, an injected failure, an unknown order
        assert _post(hub, "inventory/update", [line], auth=("x", "y")).status_code == 401
        hub.inject("tracking", status=500)
        assert _post(hub, "orders/tracking", [_tracking(first)]).status_code == 500
        unknown = {**_tracking(first), "order_id": "NOPE"}
        tracked = _post(hub, "orders/tracking", [_tracking(first), unknown])
        assert [result["success"] for result in tracked.json()["response"]] == [True, False]

        hub.inject("tracking", lose_reply=True)
        with pytest.raises(requests.exceptions.ConnectionError):
            _post(hub, "orders/tracking", [_tracking(second)])
        assert hub.store.find_order(SOURCE, second["name"])["status"] == "shipped"
        assert [request.status for request in hub.requests][-1] == "lost"

        entries = hub.ledger.entries()
        assert [(entry.kind, entry.items, entry.delivered) for entry in entries] == [
            ("orders", (first["name"], second["name"]), True),
            ("inventory", (("VK-DESK-01", 7.0),), True),
            ("tracking", (first["name"],), True),
            ("tracking", (second["name"],), False),
        ]
        assert hub.ledger.acceptances("tracking") == {first["name"]: 1, second["name"]: 1}
        assert hub.ledger.lost("tracking", SOURCE) == {second["name"]: 1}
        assert third["name"] not in hub.ledger.acceptances("orders")
        assert [(played.kind, played.call) for played in schedule.played] == [
            ("tracking", 1),
            ("tracking", 3),
        ]
