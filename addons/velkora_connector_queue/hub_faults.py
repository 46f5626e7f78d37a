"""What the last hub call of a job tells about a failed channel operation.

The channel operations turn every hub fault into a ``ValidationError`` text.
To tell a fault that passes (the hub's rate limit, an overloaded or unreachable
hub) from a refusal, the channel methods' HTTP client is wrapped once per
process by a recorder that notes, on the calling thread and only while a job
watches, the last reply or error. It keeps the status, the headers and the
error object, never the request and its credentials, and changes nothing in the
calls it passes on.

Which statuses pass and how ``Retry-After`` is read are the framework's rules
(``multi_channel_sale.channel_pacing``); this module adds only what a job needs:
which errors of the HTTP client pass, and a reply cut short.
"""

import contextlib
import threading

import requests

from odoo.addons.multi_channel_sale import channel_pacing

_watches = threading.local()


class HubCallRecorder:
    """The channel methods' HTTP client, noting each call's outcome for the watching job."""

    def __init__(self, client):
        self.client = client

    def get(self, url, **kwargs):
        return self._noted(self.client.get, url, **kwargs)

    def post(self, url, **kwargs):
        return self._noted(self.client.post, url, **kwargs)

    def request(self, method, url, **kwargs):
        return self._noted(self.client.request, method, url, **kwargs)

    def __getattr__(self, name):
        return getattr(self.client, name)

    @staticmethod
    def _noted(call, *args, **kwargs):
        watch = getattr(_watches, "current", None)
        try:
            reply = call(*args, **kwargs)
        except Exception as error:
            if watch is not None:
                watch.last = error
            raise
        if watch is not None:
            watch.last = reply
        return reply


def install(namespace):
    """Wrap the HTTP client of the channel methods' namespace, once."""
    client = namespace.get("requests")
    if client is not None and not isinstance(client, HubCallRecorder):
        namespace["requests"] = HubCallRecorder(client)


class HubCallWatch:
    """The outcome of the last hub call made on this thread while watching: a reply or an error."""

    last = None


@contextlib.contextmanager
def watching():
    watch = HubCallWatch()
    previous = getattr(_watches, "current", None)
    _watches.current = watch
    try:
        yield watch
    finally:
        _watches.current = previous


class PassingFault:
    """A fault worth trying again: after ``seconds`` (the hub's delay), or None for the backoff."""

    def __init__(self, seconds=None):
        self.seconds = seconds


# Errors of the connection itself. A certificate the client refuses (SSLError,
# a ConnectionError too) stays refused however often the call is made.
_PASSING_ERRORS = (
    requests.exceptions.ConnectionError,
    requests.exceptions.Timeout,
    requests.exceptions.ChunkedEncodingError,
    ConnectionError,
    TimeoutError,
)


def passing_fault(last, moment=None):
    """The PassingFault that the last call's outcome shows, or None for a refusal.

    ``moment`` (naive UTC, the framework's clock by default) is when a
    ``Retry-After`` date is counted from.
    """
    if isinstance(last, BaseException):
        if isinstance(last, requests.exceptions.SSLError):
            return None
        return PassingFault() if isinstance(last, _PASSING_ERRORS) else None
    status = getattr(last, "status_code", None)
    if not isinstance(status, int):
        return None
    if status in channel_pacing.RETRY_AFTER_STATUSES:
        seconds = channel_pacing.retry_after_seconds(
            last.headers.get("Retry-After"), moment or channel_pacing.now()
        )
        # a job postponed by 0 s would run again at once
        return PassingFault(None if seconds is None else max(seconds, 1))
    if channel_pacing.is_passing_status(status) or _cut_short(last):
        return PassingFault()
    return None


def _cut_short(reply):
    """Whether the reply's body ended before the length its head announced (a dropped
    connection that the HTTP client did not report)."""
    declared = str(reply.headers.get("Content-Length", ""))
    content = getattr(reply, "content", None)
    return declared.isdigit() and isinstance(content, bytes) and len(content) < int(declared)
