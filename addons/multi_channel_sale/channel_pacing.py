"""How fast a channel may call its store: pauses the store asks for, back-off, and the call meter.

A channel type's transport reports what it saw through a meter (see
``CallMeter``): how many calls a part of a run made, how long they took, and
whether the store refused to serve (a ``Throttle``). The framework ends the run
on a throttle and pauses the channel: until the time the store named, or, when
it named none, for a back-off that doubles with every throttled run in a row
and is reset by the next run that is not throttled.
"""

import collections
import datetime
import email.utils

BACKOFF_FIRST_SECONDS = 60
BACKOFF_MAX_SECONDS = 3600

# status: the HTTP status; retry_at: naive UTC datetime the store named, or None.
Throttle = collections.namedtuple("Throttle", "status retry_at")


def now():
    """The current time as Odoo stores it (naive UTC); the one clock of pauses."""
    return datetime.datetime.now(datetime.UTC).replace(tzinfo=None, microsecond=0)


def backoff_seconds(level):
    """The pause after ``level`` throttled runs in a row without a time given (level >= 1)."""
    return min(BACKOFF_FIRST_SECONDS * 2 ** (max(level, 1) - 1), BACKOFF_MAX_SECONDS)


def retry_at(header, moment):
    """The naive UTC time that a ``Retry-After`` value names, counted from ``moment``.

    The value is a number of seconds or an HTTP date; None when it is neither.
    """
    text = (header or "").strip()
    if text.isdigit():
        return moment + datetime.timedelta(seconds=int(text))
    try:
        named = email.utils.parsedate_to_datetime(text)
    except (TypeError, ValueError, IndexError):
        return None
    if named.tzinfo is None:
        return None
    return max(named.astimezone(datetime.UTC).replace(tzinfo=None), moment)


class CallMeter:
    """Calls of one part of a run as a transport saw them; the framework's default counts none."""

    def __init__(self):
        self.calls = 0
        self.seconds = 0.0
        self.throttle = None

    def record(self, seconds, throttle=None):
        self.calls += 1
        self.seconds += seconds
        if throttle is not None and (self.throttle is None or self.throttle.retry_at is None):
            self.throttle = throttle
