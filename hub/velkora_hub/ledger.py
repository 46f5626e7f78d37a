"""The hub's own account of what it accepted: every order list it served, tracking and
inventory update it took, and whether the client got the reply."""

import collections
import dataclasses
import threading
import time


@dataclasses.dataclass(frozen=True)
class LedgerEntry:
    """One accepted call.

    ``items``: the order names a page listed, the order ids whose tracking was
    taken, or the (SKU or product id, quantity) lines of an inventory update.
    ``delivered`` is False when the reply was lost after the hub kept the call.
    ``at`` is the wall-clock time (seconds since the epoch).
    """

    kind: str
    source: str
    items: tuple
    delivered: bool
    at: float


class HubLedger:
    """Accepted calls in the order the hub accepted them; shared by the handler threads."""

    def __init__(self):
        self._lock = threading.Lock()
        self._entries = []

    def record(self, kind, source, reply, body, delivered):
        """Note a call answered with a success envelope; refused calls are not accepted."""
        response = reply.get("response")
        if kind == "orders":
            items = tuple(order["name"] for order in response)
        elif kind == "tracking":
            items = tuple(result["order_id"] for result in response if result["success"])
        elif kind == "inventory":
            items = tuple(
                (line["sku"] or line["product_id"], line["qty_available"]) for line in body
            )
        else:
            return
        with self._lock:
            self._entries.append(LedgerEntry(kind, source, items, delivered, time.time()))

    def entries(self, kind=None, source=None):
        with self._lock:
            return [
                entry
                for entry in self._entries
                if kind in (None, entry.kind) and source in (None, entry.source)
            ]

    def acceptances(self, kind, source=None):
        """How many times each item of ``kind`` was accepted, delivered or not."""
        return collections.Counter(
            item for entry in self.entries(kind, source) for item in entry.items
        )

    def lost(self, kind, source=None):
        """How many times each item was accepted in a call whose reply was lost."""
        return collections.Counter(
            item
            for entry in self.entries(kind, source)
            if not entry.delivered
            for item in entry.items
        )

    def clear(self):
        with self._lock:
            self._entries.clear()
