"""What the Velkora channel's hub calls saw, per thread.

A sync run's part opens a meter (``metered``); every hub call made on that
thread while it is open adds its duration to it and, when the hub refused to
serve (429, or 5xx), the throttle: with the time its ``Retry-After`` names,
seconds or an HTTP date, or without one. The framework ends the run and pauses
the channel on a throttle.
"""

import contextlib
import threading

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
