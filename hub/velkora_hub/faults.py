"""Faults that the hub plays instead of (or before) its normal reply, and when it plays them."""

import dataclasses
import threading
import time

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
    ``lose_reply``: answer the call as usual, keeping what it carried (the
    ledger records it as not delivered), then reset the connection instead of
    sending the reply: the hub accepted what the client never hears of.
    """

    status: int = None
    body: object = None
    delay: float = 0.0
    reset: bool = False
    headers: dict = dataclasses.field(default_factory=dict)
    drip: float = 0.0
    length: int = 0
    lose_reply: bool = False

    def payload(self):
        if isinstance(self.body, bytes):
            return self.body
        if isinstance(self.body, str):
            return self.body.encode("utf-8")
        return None


@dataclasses.dataclass
class PlayedFault:
    """A fault the hub played: on which call of its kind (counted from 1), and when."""

    kind: str
    call: int
    at: float
    fault: Fault


class FaultSchedule:
    """Faults keyed by call kind ("*" for any) and by when they start to play.

    An entry starts with the ``at_call``-th call of its kind (all calls for
    "*"), or with the first call at or after ``at_time`` seconds on the
    schedule's ``clock`` (by default seconds since the schedule was made), or,
    with neither, with the next call; it then plays on that many calls of its
    kind (``times``). Of several entries due for a call, the first added plays.
    ``played`` lists what was played.
    """

    def __init__(self, clock=None):
        started = time.monotonic()
        self.clock = clock or (lambda: time.monotonic() - started)
        self._lock = threading.Lock()
        self._queued = []
        self._calls = dict.fromkeys((*CALL_KINDS, ANY_CALL), 0)
        self.played = []

    def add(self, kind, fault, times=1, *, at_call=None, at_time=None):
        if kind not in CALL_KINDS and kind != ANY_CALL:
            raise ValueError(f"unknown call kind {kind!r}; use one of {CALL_KINDS} or '*'")
        if times < 1:
            raise ValueError("a fault must apply to at least one call")
        if at_call is not None and at_time is not None:
            raise ValueError("a fault starts at a call or at a time, not both")
        if at_call is not None and at_call < 1:
            raise ValueError("calls are counted from 1")
        with self._lock:
            self._queued.append([kind, fault, times, at_call, at_time])

    def take(self, kind):
        """The fault for this call of ``kind``, if any, counting the call and the fault's use."""
        now = self.clock()
        with self._lock:
            self._calls[kind] += 1
            self._calls[ANY_CALL] += 1
            for entry in self._queued:
                entry_kind, fault, _times, at_call, at_time = entry
                if entry_kind not in (kind, ANY_CALL):
                    continue
                if at_call is not None and self._calls[entry_kind] < at_call:
                    continue
                if at_time is not None and now < at_time:
                    continue
                entry[2] -= 1
                if not entry[2]:
                    self._queued.remove(entry)
                self.played.append(PlayedFault(kind, self._calls[kind], now, fault))
                return fault
        return None

    def pending(self):
        """How many uses of the queued faults are still to be played."""
        with self._lock:
            return sum(entry[2] for entry in self._queued)

    def clear(self):
        with self._lock:
            self._queued.clear()
