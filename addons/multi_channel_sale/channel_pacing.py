"""How fast a channel may call its store: pauses the store asks for, back-off, and the call meter.

The one home of these rules for every channel type and for the job queue:

- which replies are faults of the store that pass (``is_throttle_status``,
  ``is_passing_status``), and which of them carry a ``Retry-After``;
- how a ``Retry-After`` is read (``retry_after_seconds``, ``retry_at``): a
  number of seconds or an HTTP date (one without a zone is GMT, as HTTP dates
  are); anything unreadable, or naming more than ``ABSURD_DELAY_SECONDS``,
  counts as no value (the back-off applies), and every pause is capped at
  ``MAX_PAUSE_SECONDS``;
- the back-off when the store names no time (``backoff_seconds``).

A channel type's transport reports what it saw through a meter (see
``CallMeter``): how many calls a part of a run made, how long they took, and
whether the store refused to serve (a ``Throttle``) or could not be reached at
all. The framework ends the run on a throttle, on ``TRANSPORT_FAILURES_TO_STOP``
calls in a row that got no reply, and when the run's time budget is spent; the
first two pause the channel: until the time the store named, or, when it named
none, for a back-off that doubles with every throttled run in a row and is
reset by the next run that is not throttled.
"""

import collections
import datetime
import email.utils
import math
import re
import time

BACKOFF_FIRST_SECONDS = 60
BACKOFF_MAX_SECONDS = 3600
# The longest pause a store's Retry-After can impose; a longer one is cut to this.
MAX_PAUSE_SECONDS = 3600
# A Retry-After naming more than this (a month) is not believed: the back-off applies.
ABSURD_DELAY_SECONDS = 30 * 24 * 3600
# Statuses whose Retry-After names when to call again.
RETRY_AFTER_STATUSES = (429, 503)
# Calls in a row that got no reply (refused connection, timeout) that end a run.
TRANSPORT_FAILURES_TO_STOP = 3

_SECONDS = re.compile(r"[0-9]{1,16}")

# status: the HTTP status (None: no reply); retry_at: naive UTC datetime the store named, or None.
Throttle = collections.namedtuple("Throttle", "status retry_at")


def now():
    """The current time as Odoo stores it (naive UTC); the one clock of pauses."""
    return datetime.datetime.now(datetime.UTC).replace(tzinfo=None, microsecond=0)


def clock():
    """The precise time (seconds since the epoch) that run durations and budgets are measured by."""
    return time.time()


def backoff_seconds(level):
    """The pause after ``level`` throttled runs in a row without a time given (level >= 1)."""
    return min(BACKOFF_FIRST_SECONDS * 2 ** (min(max(level, 1), 32) - 1), BACKOFF_MAX_SECONDS)


def is_throttle_status(status):
    """Whether a reply with this status is the store refusing to serve now (429, 5xx)."""
    return isinstance(status, int) and (status == 429 or status >= 500)


def is_passing_status(status):
    """Whether a call answered with this status is worth making again later."""
    return is_throttle_status(status) or status == 408


def retry_after_seconds(header, moment):
    """Seconds a ``Retry-After`` value asks to wait from ``moment`` (naive UTC).

    Between 0 and MAX_PAUSE_SECONDS; None when there is no value, it cannot be
    read, or it names more than ABSURD_DELAY_SECONDS. Never raises.
    """
    text = header.strip() if isinstance(header, str) else ""
    if _SECONDS.fullmatch(text):
        seconds = int(text)
    else:
        named = _http_date(text)
        if named is None:
            return None
        seconds = math.ceil((named - moment).total_seconds())
    if seconds > ABSURD_DELAY_SECONDS:
        return None
    return min(max(seconds, 0), MAX_PAUSE_SECONDS)


def _http_date(text):
    """The naive UTC time of an HTTP date; one without a zone is GMT. None if unreadable."""
    if not text:
        return None
    try:
        named = email.utils.parsedate_to_datetime(text)
        if named.tzinfo is not None:
            named = named.astimezone(datetime.UTC).replace(tzinfo=None)
    except (TypeError, ValueError, IndexError, OverflowError):
        return None
    return named


def retry_at(header, moment):
    """The naive UTC time that a ``Retry-After`` value names, counted from ``moment``, or None."""
    seconds = retry_after_seconds(header, moment)
    if seconds is None:
        return None
    return moment + datetime.timedelta(seconds=seconds)


def throttle_of(status, headers, moment):
    """The Throttle a reply shows (None for a reply that is no throttle)."""
    if not is_throttle_status(status):
        return None
    named = None
    if status in RETRY_AFTER_STATUSES:
        named = retry_at((headers or {}).get("Retry-After"), moment)
    return Throttle(status, named)


class CallMeter:
    """Calls of one part of a run as a transport saw them; the framework's default counts none.

    ``deadline`` (a ``clock()`` value, or None) is when the run's budget is
    spent; the framework sets it when the part starts.
    """

    def __init__(self):
        self.calls = 0
        self.seconds = 0.0
        self.throttle = None
        self.unanswered_in_row = 0
        self.deadline = None

    def record(self, seconds, throttle=None, answered=True):
        self.calls += 1
        self.seconds += seconds
        self.unanswered_in_row = 0 if answered else self.unanswered_in_row + 1
        if throttle is not None and (self.throttle is None or self.throttle.retry_at is None):
            self.throttle = throttle

    @property
    def unreachable(self):
        """Whether enough calls in a row got no reply to take the store as out of reach."""
        return self.unanswered_in_row >= TRANSPORT_FAILURES_TO_STOP

    @property
    def out_of_time(self):
        return self.deadline is not None and clock() >= self.deadline

    def halted(self):
        """Whether the part must make no further call: throttled, out of reach or out of time."""
        return self.throttle is not None or self.unreachable or self.out_of_time
