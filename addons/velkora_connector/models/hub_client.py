"""The HTTP client that the Velkora channel methods use as ``requests``.

It offers what the channel methods call, ``get``, ``post`` and ``request``,
with the arguments of the ``requests`` library. Redirects are never followed,
so the credentials and the bodies go to the configured hub only. Certificates
are verified as ``requests`` verifies them by default (honouring
``REQUESTS_CA_BUNDLE``). The calls of a thread share one kept-alive session
(``hub_calls.thread_session``), and each call is noted in the meters of the
sync runs in progress (``hub_calls.record``).
"""

import time

from .. import hub_calls


class HubClient:
    """``requests``-like calls to the hub over this thread's kept-alive session."""

    def get(self, url, **kwargs):
        return self.request("GET", url, **kwargs)

    def post(self, url, data=None, **kwargs):
        return self.request("POST", url, data=data, **kwargs)

    def request(self, method, url, *, allow_redirects=False, **kwargs):
        if allow_redirects:
            raise ValueError("The hub client never follows redirects.")
        started = time.monotonic()
        status = headers = None
        try:
            reply = hub_calls.thread_session().request(method, url, allow_redirects=False, **kwargs)
            status, headers = reply.status_code, reply.headers
            return reply
        finally:
            hub_calls.record(time.monotonic() - started, status, headers)
