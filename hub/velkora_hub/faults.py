"""Faults that the hub plays instead of (or before) its normal reply."""

import dataclasses
import threading

CALL_KINDS = ("cart", "orders", "inventory", "tracking")
ANY_CALL = "*"


@dataclasses.dataclass
class Fault:
    """One injected misbehaviour.

    ``status``: reply with this status (and ``body``, else a failure envelope).
    ``body``: reply with this body (bytes or text as is, anything else as
    JSON) and ``status`` or 200.
    ``delay``: wait this many seconds first, then reply as above or normally.
    ``reset``: send the head and half a body, then reset the connection.
    ``headers``: extra reply headers, such as the ``Location`` of a redirect.
    ``drip``: send the whole reply, head included, one byte every this many
    seconds.
    ``length``: reply with a JSON body of this many bytes, streamed without a
    Content-Length, so that the hub never holds it whole and the client learns
    its size only by reading it.
    """

    status: int = None
    body: object = None
    delay: float = 0.0
    reset: bool = False
    headers: dict = dataclasses.field(default_factory=dict)
    drip: float = 0.0
    length: int = 0

    def payload(self):
        if isinstance(self.body, bytes):
            return self.body
        if isinstance(self.body, str):
            return self.body.encode("utf-8")
        return None


class FaultPlan:
    """Faults queued per call kind, each for a number of calls."""

    def __init__(self):
        self._lock = threading.Lock()
        self._queued = []

    def add(self, kind, fault, times):
        if kind not in CALL_KINDS and kind != ANY_CALL:
            raise ValueError(f"unknown call kind {kind!r}; use one of {CALL_KINDS} or '*'")
        if times < 1:
            raise ValueError("a fault must apply to at least one call")
        with self._lock:
            self._queued.append([kind, fault, times])

    def take(self, kind):
        """The fault for this call, if any, counting it as used."""
        with self._lock:
            for entry in self._queued:
                if entry[0] in (kind, ANY_CALL):
                    entry[2] -= 1
                    if not entry[2]:
                        self._queued.remove(entry)
                    return entry[1]
        return None

    def clear(self):
        with self._lock:
            self._queued.clear()
