"""Local HTTPS stand-in of the Velkora hub, for tests, demos and sandboxes.

Calls (HTTP basic authentication on each; replies are JSON envelopes
``{"success_code": bool, "message": str, "response": ...}``; the order source
is the last path segment, percent-encoded):

- ``GET /v1/cart/list/<source>``: ``response`` = ``{"order_source", "type"}``.
- ``GET /v1/cart/orders/list/<source>?status=new&order_source=<source>&limit=L
  &page=P[&from_date=ISO][&to_date=ISO]``: ``response`` = one page of order
  objects with that status, oldest first; ``limit`` is capped at 100, 0 gives
  an empty page; the optional bounds are ISO 8601 date-times with an offset,
  compared with each order's ``date_order``.
- ``POST /v1/cart/inventory/update/<source>``, body
  ``[{"product_id", "sku", "qty_available"}, ...]``: ``response`` =
  ``{"updated": n}``; the levels land in ``store.inventory``. One call takes
  at most 500 lines (``api.MAX_INVENTORY_LINES``); more are refused whole
  with status 413.
- ``POST /v1/cart/orders/tracking/<source>``, body
  ``[{"order_id", "shipments": [{"order_line_id", "tracking_no", "date",
  "carrier"}]}]``: ``response`` = one ``{"success", "order_id", "message"}``
  per order sent; an unknown order or order line fails that order alone with
  a message; a tracked order leaves status "new" for "shipped".

Statuses: 401 for bad credentials, 404 for an unknown path or order source,
400 for a malformed query or body (``message`` says why), 413 for too many
inventory lines, 415 for a POST that is not ``application/json``.

The hub speaks HTTP/1.1 and keeps each connection alive between requests until
the client closes it, it stays idle for ``socket_timeout`` seconds, or the hub
stops; ``hub.connections`` counts the TLS connections it accepted.

Order object, the form in which the hub sends orders and the framework's order
import takes them::

    {
        "name": "VK-000001",          # the hub's order id: unique per source;
                                      # sent back as the tracking order_id
        "date_order": "2024-03-01 09:00:00",   # UTC, Odoo's format
        "status": "new",              # "new" until tracking is uploaded
        "currency": "USD",            # ISO 4217 code
        "marketplace": "amazon",      # key of the connector the order came
                                      # through (optional)
        "partner": {"name", "email", "phone", "street", "city", "zip",
                    "country_code"},  # country_code: ISO 3166 alpha-2
        "lines": [{"line_id": "VK-000001-1",   # unique; sent back as the
                                               # tracking order_line_id
                   "sku": "VK-DESK-01",        # the product's internal
                                               # reference or mapped SKU
                   "name": "Standing desk",
                   "qty": 2.0, "price_unit": 349.0}],
    }

Programmatic use (tests, demo)::

    from velkora_hub import Hub, sample_orders

    with Hub(user="u", key="k", sources={"SHOP": "web_store"}, orders=250) as hub:
        hub.base_url        # "https://127.0.0.1:<port>"
        hub.ca_path         # PEM of the hub's test CA (trust it through
                            # REQUESTS_CA_BUNDLE or verify=hub.ca_path)
        hub.auth            # (user, key)
        hub.store           # HubStore: sources, orders, inventory,
                            # inventory_log, tracking; add_orders(...)
        hub.inject("orders", status=500)           # next order list call
        hub.inject("*", body=b"<html>", times=3)   # next three calls of any kind
        hub.inject("tracking", delay=5.0)          # past the client's timeout
        hub.inject("inventory", reset=True)        # reset mid-reply
        hub.inject("cart", status=302,             # a redirect
                   headers={"Location": url})
        hub.inject("cart", drip=0.4)               # the reply, one byte at a time
        hub.inject("orders", length=50_000_000)    # a body of that many bytes
        hub.inject("inventory", status=429,        # throttled: call again in
                   headers={"Retry-After": "120"}) # 120 s (or an HTTP date)
        hub.inject("tracking", lose_reply=True)    # kept, then the reply is lost
        hub.faults.add("orders", Fault(status=500),  # the 40th to 42nd order
                       times=3, at_call=40)        # list calls (or at_time=s)
        hub.faults.played   # [PlayedFault(kind, call, at, fault), ...]
        hub.ledger          # HubLedger: every accepted order list, tracking
                            # and inventory call, and whether its reply
                            # reached the client (entries, acceptances, lost)
        hub.connections     # TLS connections accepted (clear_log resets it)
        hub.requests        # [HubRequest(kind, method, path, query, body,
                            #             user, source, status), ...]

``Hub(...)`` arguments: ``user``, ``key`` (random when omitted), ``sources``
({order source: type}, default one "DEMO-STORE"), ``orders`` (that many
sample orders for the first source), ``port`` (0: a free one),
``socket_timeout``, ``faults`` (a ``FaultSchedule``, for instance on a
clock of the caller's). ``sample_orders(count, start=, seed=, prefix=)`` makes
deterministic order objects. Leaving the ``with`` block stops the server,
wakes delayed replies and joins every thread.

``channel_values(env, hub, name, **overrides)`` gives the values that create a
Velkora channel record in Odoo reading that hub, with its sale settings.

``python -m velkora_hub`` serves on loopback with sample data, prints the URL,
credentials and CA path, and runs until Ctrl-C or SIGTERM; a bad argument or a
port that is taken ends it with one error line and exit code 2.
"""

from .channel import channel_values
from .faults import CALL_KINDS, Fault, FaultSchedule, PlayedFault
from .ledger import HubLedger, LedgerEntry
from .sample import sample_orders
from .server import Hub, HubRequest
from .store import HubStore

__all__ = [
    "CALL_KINDS",
    "Fault",
    "FaultSchedule",
    "Hub",
    "HubLedger",
    "HubRequest",
    "HubStore",
    "LedgerEntry",
    "PlayedFault",
    "channel_values",
    "sample_orders",
]
