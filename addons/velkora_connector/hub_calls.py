"""What the Velkora channel's hub calls saw, per thread.

A sync run's part opens a meter (``metered``); every hub call made on that
thread while it is open adds its duration to it, whether it got a reply, and,
when the hub refused to serve, the throttle (read by the framework's rules in
``multi_channel_sale.channel_pacing``). The framework ends the run and pauses
the channel on a throttle or on calls in a row that got no reply.
"""

import contextlib
import threading

from odoo.addons.multi_channel_sale import channel_pacing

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


def current_halted():
    """Whether the innermost open meter of this thread says to make no further call."""
    meters = _meters()
    return bool(meters) and meters[-1].halted()


def record(seconds, status=None, headers=None):
    """Note one call (``status`` None for a call that got no reply) in every open meter."""
    throttle = channel_pacing.throttle_of(status, headers or {}, channel_pacing.now())
    for meter in _meters():
        meter.record(seconds, throttle, answered=status is not None)
