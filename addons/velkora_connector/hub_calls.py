"""What the Velkora channel's hub calls saw, and the connections they reuse, per thread.

A sync run's part opens a meter (``metered``); every hub call made on that
thread while it is open adds its duration to it and, when the hub refused to
serve (429, or 5xx), the throttle: with the time its ``Retry-After`` names,
seconds or an HTTP date, or without one. The framework ends the run and pauses
the channel on a throttle.

Each thread keeps one ``requests.Session`` (``thread_session``), so that the
calls of a thread reuse their TLS connections to the hub. The session keeps no
cookies, so nothing but the connection carries over from one call to the next.
A process made by forking gets sessions of its own, and so does a thread whose
trusted certificate authorities (``REQUESTS_CA_BUNDLE``) changed: a connection
verified against the old ones is never reused.
"""

import contextlib
import http.cookiejar
import os
import threading

import requests

from odoo.addons.multi_channel_sale import channel_pacing

THROTTLE_WITH_RETRY_AFTER = (429, 503)

_local = threading.local()


def _meters():
    if not hasattr(_local, "meters"):
        _local.meters = []
    return _local.meters


@contextlib.contextmanager
def metered():
    """A meter of the hub calls this thread makes until the block ends."""
    meter = channel_pacing.CallMeter()
    meters = _meters()
    meters.append(meter)
    try:
        yield meter
    finally:
        meters.remove(meter)


def current_throttle():
    """The throttle the innermost open meter of this thread saw, or None."""
    meters = _meters()
    return meters[-1].throttle if meters else None


def record(seconds, status=None, headers=None):
    """Note one call (``status`` None for a call that got no reply) in every open meter."""
    throttle = throttle_of(status, headers or {})
    for meter in _meters():
        meter.record(seconds, throttle)


def throttle_of(status, headers):
    if status is None or not (status == 429 or status >= 500):
        return None
    retry_at = None
    if status in THROTTLE_WITH_RETRY_AFTER and headers.get("Retry-After"):
        retry_at = channel_pacing.retry_at(headers["Retry-After"], channel_pacing.now())
    return channel_pacing.Throttle(status, retry_at)


def thread_session():
    """This thread's session, made on first use and again when the process or the trust changed."""
    key = (os.getpid(), os.environ.get("REQUESTS_CA_BUNDLE") or os.environ.get("CURL_CA_BUNDLE"))
    holder = getattr(_local, "session", None)
    if holder is None or holder[0] != key:
        if holder is not None and holder[0][0] == key[0]:
            holder[1].close()
        holder = (key, _new_session())
        _local.session = holder
    return holder[1]


def _new_session():
    session = requests.Session()
    session.cookies.set_policy(http.cookiejar.DefaultCookiePolicy(allowed_domains=[]))
    return session
