"""The HTTP client that the Velkora channel methods use as ``requests``.

It offers what the channel methods call, ``get``, ``post`` and ``request``,
with the arguments of the ``requests`` library, and bounds every call:

- Redirects are never followed. A 3xx reply comes back as it is, like any other
  status, so the credentials and the bodies go to the configured hub only.
- ``timeout`` is the deadline of the whole call (connection, request, reply head
  and body), not a limit per socket read: a watchdog thread, one for all calls,
  shuts the connection down when it passes, so a hub that drips its reply
  cannot hold the call longer.
- The body is read up to ``MAX_REPLY_BYTES``; a longer one is refused unread.
- ``timeout`` is at most ``MAX_TIMEOUT_SECONDS`` (a day): far longer than any
  hub call should wait, and far below what the sockets' and locks' clocks can
  represent.

Certificates are verified as ``requests`` verifies them by default (honouring
``REQUESTS_CA_BUNDLE``); the client never passes ``verify``.

The calls of a thread share one session, so that they reuse their kept-alive
TLS connections to the hub. The session keeps no cookies, so nothing but the
connection carries over from one call to the next. A forked process gets
sessions of its own, and so does a thread whose trusted certificate
authorities (``REQUESTS_CA_BUNDLE``) changed: a connection verified against the
old ones is never reused. A connection whose reply was not read to its end
(too long, past its deadline) is closed, not reused.

``record``, when given, is called after every call with its duration, and the
status and headers of its reply (None for a call that got none): the add-on
passes ``hub_calls.record``, which notes the call in the meters of the sync
runs in progress on the thread. The module needs no Odoo.
"""

import codecs
import contextlib
import heapq
import http.cookiejar
import itertools
import os
import socket
import threading
import time

import requests
import urllib3
from requests.adapters import HTTPAdapter
from urllib3.connection import HTTPSConnection
from urllib3.connectionpool import HTTPSConnectionPool

MAX_REPLY_BYTES = 4 * 1024 * 1024
MAX_TIMEOUT_SECONDS = 24 * 60 * 60
READ_CHUNK_BYTES = 64 * 1024

_current = threading.local()


class ReplyTooLarge(requests.exceptions.RequestException):
    """The hub's reply is longer than the client reads."""


class DeadlineExceeded(requests.exceptions.Timeout):
    """The call did not end within its timeout."""


class HubReply:
    """Status, headers and whole body of one hub reply."""

    def __init__(self, status_code, headers, content):
        self.status_code = status_code
        self.headers = headers
        self.content = content

    @property
    def text(self):
        return self.content.decode(_charset(self.headers.get("Content-Type", "")), "replace")


class HubClient:
    """``requests``-like calls to the hub, each bounded in time and size."""

    def __init__(self, record=None):
        self._record = record

    def get(self, url, **kwargs):
        return self.request("GET", url, **kwargs)

    def post(self, url, data=None, **kwargs):
        return self.request("POST", url, data=data, **kwargs)

    def request(self, method, url, *, timeout, allow_redirects=False, **kwargs):
        if allow_redirects:
            raise ValueError("The hub client never follows redirects.")
        if not str(url).startswith("https://"):
            raise ValueError("The hub client sends its calls over HTTPS only.")
        seconds = _seconds(timeout)
        started = time.monotonic()
        reply = None
        try:
            reply = self._bounded_request(method, url, seconds, kwargs)
            return reply
        finally:
            if self._record is not None:
                self._record(
                    time.monotonic() - started,
                    reply.status_code if reply is not None else None,
                    reply.headers if reply is not None else None,
                )

    def _bounded_request(self, method, url, seconds, kwargs):
        with _Exchange(seconds) as exchange:
            try:
                return _exchange(_thread_session(), exchange, method, url, kwargs)
            except (requests.exceptions.RequestException, urllib3.exceptions.HTTPError, OSError):
                if exchange.expired:
                    raise DeadlineExceeded(
                        "The hub call timed out: no complete reply within %g s." % seconds
                    ) from None
                raise


def _thread_session():
    """This thread's session, made on first use and again when the process or the trust changed."""
    key = (os.getpid(), os.environ.get("REQUESTS_CA_BUNDLE") or os.environ.get("CURL_CA_BUNDLE"))
    holder = getattr(_current, "session", None)
    if holder is None or holder[0] != key:
        if holder is not None and holder[0][0] == key[0]:
            holder[1].close()
        holder = (key, _new_session())
        _current.session = holder
    return holder[1]


def _new_session():
    session = requests.Session()
    session.mount("https://", _WatchedAdapter())
    session.cookies.set_policy(http.cookiejar.DefaultCookiePolicy(allowed_domains=[]))
    # An encoded body could unpack far beyond what arrived; ask for none.
    session.headers["Accept-Encoding"] = "identity"
    return session


def _exchange(session, exchange, method, url, kwargs):
    remaining = exchange.remaining()
    response = session.request(
        method,
        url,
        timeout=(remaining, remaining),
        allow_redirects=False,
        stream=True,
        **kwargs,
    )
    with response:
        # the connection a proxy made, which the watched pool does not see
        _watch(getattr(response.raw.connection, "sock", None))
        content = _read_body(response)
    if exchange.expired:
        raise requests.exceptions.Timeout("deadline passed")
    return HubReply(response.status_code, response.headers, content)


def _read_body(response):
    declared = response.headers.get("Content-Length", "")
    if declared.isdigit() and int(declared) > MAX_REPLY_BYTES:
        raise _too_large()
    body = bytearray()
    for chunk in response.iter_content(READ_CHUNK_BYTES):
        body += chunk
        if len(body) > MAX_REPLY_BYTES:
            raise _too_large()
    return bytes(body)


def _too_large():
    return ReplyTooLarge(
        "The hub's reply is longer than %d bytes; it was not read." % MAX_REPLY_BYTES
    )


def _seconds(timeout):
    if (
        isinstance(timeout, bool)
        or not isinstance(timeout, (int, float))
        or not 0 < timeout <= MAX_TIMEOUT_SECONDS
    ):
        raise ValueError(
            "A hub call needs a positive timeout of at most %d seconds, not %r."
            % (MAX_TIMEOUT_SECONDS, timeout)
        )
    return float(timeout)


def _charset(content_type):
    """The charset that a Content-Type names, else UTF-8, the charset of JSON."""
    for parameter in content_type.split(";")[1:]:
        name, _, value = parameter.partition("=")
        if name.strip().lower() == "charset":
            try:
                return codecs.lookup(value.strip().strip("\"'")).name
            except LookupError:
                break
    return "utf-8"


class _Exchange:
    """The deadline of one call and the sockets it uses, shut down once the deadline passes."""

    def __init__(self, seconds):
        self.deadline = time.monotonic() + seconds
        self.expired = False
        self.done = False
        self._sockets = []
        self._lock = threading.Lock()
        self._watched = None

    def remaining(self):
        return max(self.deadline - time.monotonic(), 0.001)

    def watch(self, sock):
        with self._lock:
            self._sockets.append(sock)
            expired = self.expired
        if expired:
            _shut_down(sock)

    def expire(self):
        with self._lock:
            if self.done:
                return
            self.expired = True
            sockets = list(self._sockets)
        for sock in sockets:
            _shut_down(sock)

    def __enter__(self):
        _current.exchange = self
        self._watched = _WATCHDOG.watch(self)
        return self

    def __exit__(self, *exc_info):
        with self._lock:
            self.done = True
        _current.exchange = None
        _WATCHDOG.forget(self._watched)


class _Watchdog:
    """One thread for all calls, that expires each call whose deadline passes first.

    Its heap holds one entry ``[deadline, order, exchange]`` per call. A call that
    ends clears its entry's exchange at once, and the heap is rebuilt without the
    cleared entries once they are half of it, so that what the watchdog holds
    follows the calls in progress, not the rate of calls times their timeout.
    The thread is woken only for a call due before it wakes anyway: calls one
    after the other, each due later than the one before, do not wake it.
    """

    def __init__(self):
        self._reset()
        # a forked worker has neither the thread nor, maybe, a free lock
        os.register_at_fork(after_in_child=self._reset)

    def _reset(self):
        self._condition = threading.Condition()
        self._due = []
        self._cleared = 0
        self._order = itertools.count()
        self._thread = None
        self._wakes_at = None  # when the waiting thread wakes by itself; None: never

    def held(self):
        """How many entries the heap holds, and how many of them still hold a call."""
        with self._condition:
            return len(self._due), len(self._due) - self._cleared

    def watch(self, exchange):
        """Watch a call until ``forget``; returns its entry."""
        entry = [exchange.deadline, next(self._order), exchange]
        with self._condition:
            heapq.heappush(self._due, entry)
            if self._thread is None or not self._thread.is_alive():
                self._thread = threading.Thread(
                    target=self._run, name="velkora-hub-watchdog", daemon=True
                )
                self._thread.start()
            elif self._due[0] is entry and (self._wakes_at is None or entry[0] < self._wakes_at):
                self._condition.notify()
        return entry

    def forget(self, entry):
        with self._condition:
            if entry[2] is None:  # expired: already off the heap
                return
            entry[2] = None
            self._cleared += 1
            if 2 * self._cleared >= len(self._due):
                self._due = [kept for kept in self._due if kept[2] is not None]
                heapq.heapify(self._due)
                self._cleared = 0

    def _run(self):
        with self._condition:
            while True:
                while self._due and self._due[0][2] is None:
                    heapq.heappop(self._due)
                    self._cleared -= 1
                if not self._due:
                    self._wakes_at = None
                    self._condition.wait()
                    continue
                delay = self._due[0][0] - time.monotonic()
                if delay > 0:
                    self._wakes_at = self._due[0][0]
                    self._condition.wait(delay)
                    continue
                entry = heapq.heappop(self._due)
                exchange, entry[2] = entry[2], None
                exchange.expire()


_WATCHDOG = _Watchdog()


def _shut_down(sock):
    # A shutdown, unlike a close, wakes a read that the calling thread is
    # blocked in; the calling thread still owns and closes the socket.
    with contextlib.suppress(OSError):
        socket.socket.shutdown(sock, socket.SHUT_RDWR)


def _watch(sock):
    exchange = getattr(_current, "exchange", None)
    if exchange is not None and isinstance(sock, socket.socket):
        exchange.watch(sock)


class _WatchedConnection(HTTPSConnection):
    """An HTTPS connection whose sockets the current call's watchdog can shut down."""

    def _new_conn(self):
        # the plain socket, for the TLS handshake
        sock = super()._new_conn()
        _watch(sock)
        return sock

    def connect(self):
        connected = super().connect()
        _watch(self.sock)
        return connected


class _WatchedPool(HTTPSConnectionPool):
    ConnectionCls = _WatchedConnection

    def _get_conn(self, timeout=None):
        # a kept-alive connection, made by an earlier call, is watched by this one
        connection = super()._get_conn(timeout)
        _watch(getattr(connection, "sock", None))
        return connection


class _WatchedAdapter(HTTPAdapter):
    def init_poolmanager(self, *args, **kwargs):
        initialised = super().init_poolmanager(*args, **kwargs)
        pool_classes = dict(self.poolmanager.pool_classes_by_scheme, https=_WatchedPool)
        self.poolmanager.pool_classes_by_scheme = pool_classes
        return initialised
