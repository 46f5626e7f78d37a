"""The HTTPS server of the local hub and its context-manager API."""

import base64
import contextlib
import dataclasses
import hmac
import json
import logging
import secrets
import socket
import ssl
import struct
import tempfile
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

import trustme

from . import api
from .faults import Fault, FaultSchedule
from .ledger import HubLedger
from .sample import sample_orders
from .store import HubStore

_logger = logging.getLogger(__name__)

DEFAULT_SOURCE = "DEMO-STORE"
DEFAULT_SOURCE_TYPE = "web_store"


@dataclasses.dataclass
class HubRequest:
    """One request as the hub received it; ``status`` is what it answered
    ("reset" for a reset connection, None while the reply is pending)."""

    kind: str
    method: str
    path: str
    query: str
    body: bytes
    user: str
    source: str
    status: object = None

    def json(self):
        return json.loads(self.body)


class Hub:
    """A local HTTPS hub on 127.0.0.1, used as a context manager.

    See the package docstring for the whole interface.
    """

    def __init__(
        self,
        *,
        user="velkora",
        key=None,
        sources=None,
        orders=0,
        port=0,
        socket_timeout=10.0,
        faults=None,
    ):
        self.user = user
        self.key = key or secrets.token_urlsafe(18)
        self.store = HubStore()
        self.faults = faults or FaultSchedule()
        self.ledger = HubLedger()
        self.socket_timeout = socket_timeout
        self._port = port
        self._log = []
        self._log_lock = threading.Lock()
        self._connections = 0
        self._stopping = threading.Event()
        self._server = None
        self._thread = None
        self._tempdir = None
        self.ca = None
        self.ca_path = None
        for source, source_type in (sources or {DEFAULT_SOURCE: DEFAULT_SOURCE_TYPE}).items():
            self.store.add_source(source, source_type)
        if orders:
            self.store.add_orders(next(iter(self.store.sources)), sample_orders(orders))

    @property
    def auth(self):
        return (self.user, self.key)

    @property
    def source(self):
        """The first order source, the one sample orders go to."""
        return next(iter(self.store.sources))

    @property
    def base_url(self):
        return f"https://127.0.0.1:{self._server.server_address[1]}"

    @property
    def requests(self):
        with self._log_lock:
            return list(self._log)

    @property
    def connections(self):
        """TLS connections accepted since the start or the last ``clear_log``."""
        with self._log_lock:
            return self._connections

    def clear_log(self):
        with self._log_lock:
            self._log.clear()
            self._connections = 0
        self.ledger.clear()

    def inject(self, kind, *, times=1, **fault):
        """Play a fault on the next ``times`` calls of ``kind`` ("*" for any)."""
        self.faults.add(kind, Fault(**fault), times)

    def start(self):
        self._tempdir = tempfile.TemporaryDirectory(prefix="velkora-hub-")
        self.ca = trustme.CA()
        self.ca_path = str(Path(self._tempdir.name) / "ca.pem")
        self.ca.cert_pem.write_to_path(self.ca_path)
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        self.ca.issue_cert("127.0.0.1", "localhost").configure_cert(context)
        self._stopping.clear()
        try:
            self._server = _TLSServer(("127.0.0.1", self._port), context, self)
        except OSError:
            self._tempdir.cleanup()
            self._tempdir = None
            raise
        self._thread = threading.Thread(
            target=self._server.serve_forever, kwargs={"poll_interval": 0.05}, name="velkora-hub"
        )
        self._thread.start()
        return self

    def stop(self):
        """Stop serving, wake delayed replies, end kept-alive connections and wait for every
        handler thread."""
        if self._server is None:
            return
        self._stopping.set()
        self._server.shutdown()
        self._server.end_connections()
        self._server.server_close()
        self._thread.join()
        self._tempdir.cleanup()
        self._server = self._thread = self._tempdir = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc_info):
        self.stop()

    def _record(self, entry):
        with self._log_lock:
            self._log.append(entry)

    def _count_connection(self):
        with self._log_lock:
            self._connections += 1

    def _authorised(self, header):
        scheme, _, token = (header or "").partition(" ")
        if scheme.lower() != "basic":
            return None
        try:
            user, _, key = base64.b64decode(token, validate=True).decode("utf-8").partition(":")
        except (ValueError, UnicodeDecodeError):
            return None
        good_user = hmac.compare_digest(user.encode(), self.user.encode())
        good_key = hmac.compare_digest(key.encode(), self.key.encode())
        return user if good_user and good_key else None


class _TLSServer(ThreadingHTTPServer):
    """Does the TLS handshake on the handler's thread, so a slow or refusing
    client never holds up the accepting loop.

    Connections are kept alive between requests (HTTP/1.1) until the client
    closes them, stays idle for ``socket_timeout`` seconds, or the hub stops.
    """

    daemon_threads = False
    block_on_close = True

    def __init__(self, address, context, hub):
        self.ssl_context = context
        self.hub = hub
        self._open = set()
        self._open_lock = threading.Lock()
        super().__init__(address, _HubHandler)

    def finish_request(self, request, client_address):
        request.settimeout(self.hub.socket_timeout)
        # A reply's head and body go out in separate writes: without this the
        # body of a kept-alive connection waits for the client's delayed ACK.
        request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            connection = self.ssl_context.wrap_socket(request, server_side=True)
        except OSError as error:
            _logger.debug("TLS handshake with %s failed: %s", client_address, error)
            return
        self.hub._count_connection()
        with self._open_lock:
            self._open.add(connection)
        try:
            self.RequestHandlerClass(connection, client_address, self)
        finally:
            with self._open_lock:
                self._open.discard(connection)
            connection.close()

    def end_connections(self):
        """Wake every handler waiting for a kept-alive connection's next request."""
        with self._open_lock:
            sockets = list(self._open)
        for sock in sockets:
            with contextlib.suppress(OSError):
                socket.socket.shutdown(sock, socket.SHUT_RDWR)

    def handle_error(self, request, client_address):
        # A client that gave up (timeout, reset) leaves a broken pipe behind.
        _logger.debug("request from %s ended early", client_address)


class _HubHandler(BaseHTTPRequestHandler):
    server_version = "VelkoraHub/1.0"
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        self._serve("GET")

    def do_POST(self):
        self._serve("POST")

    def log_message(self, format, *args):
        _logger.debug(format, *args)

    def _serve(self, method):
        hub = self.server.hub
        split = urllib.parse.urlsplit(self.path)
        kind, source = api.route(method, split.path)
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        user = hub._authorised(self.headers.get("Authorization"))
        entry = HubRequest(kind, method, split.path, split.query, body, user, source)
        hub._record(entry)
        fault = hub.faults.take(kind) if kind else None
        if fault and fault.delay and hub._stopping.wait(fault.delay):
            entry.status = "stopped"
            self.close_connection = True
            return
        if fault and fault.reset:
            entry.status = "reset"
            self._reset()
            return
        if fault and (fault.status or fault.body is not None or fault.length):
            status, payload = _fault_reply(fault)
        elif kind is None:
            status, payload = 404, api.envelope(False, "Not found")
        elif user is None:
            status, payload = 401, api.envelope(False, "Unauthorized")
        else:
            status, payload = api.answer(hub.store, kind, source, split.query, body, self.headers)
            lost = bool(fault and fault.lose_reply)
            if status == 200 and payload["success_code"]:
                lines = json.loads(body) if kind == "inventory" else None
                hub.ledger.record(kind, source, payload, lines, delivered=not lost)
            if lost:
                entry.status = "lost"
                self._drop()
                return
        entry.status = status
        if fault and fault.drip:
            self.wfile = _DripWriter(self.wfile, fault.drip, hub._stopping)
        self._send(status, payload, fault.headers if fault else {})

    def _send(self, status, payload, headers):
        filled = isinstance(payload, _FilledBody)
        if not filled:
            data = payload if isinstance(payload, bytes) else json.dumps(payload).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        if not filled:
            self.send_header("Content-Length", str(len(data)))
        else:
            # a body of no announced length ends where the connection does
            self.send_header("Connection", "close")
            self.close_connection = True
        if status == 401:
            self.send_header("WWW-Authenticate", 'Basic realm="velkora"')
        for name, value in headers.items():
            self.send_header(name, value)
        self.end_headers()
        if filled:
            payload.write_to(self.wfile)
        else:
            self.wfile.write(data)

    def _drop(self):
        """End the connection with a TCP reset, before any byte of the reply."""
        self.wfile.flush()
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.connection.close()
        self.close_connection = True

    def _reset(self):
        """Promise a body, send part of it and drop the connection with a TCP reset."""
        head = b"HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: 4096\r\n\r\n"
        self.wfile.write(head + b'{"success_code": true, "resp')
        self.wfile.flush()
        # Give the client time to read the head, so the reset lands mid-body.
        self.server.hub._stopping.wait(0.05)
        self._drop()


def _fault_reply(fault):
    status = fault.status or 200
    if fault.length:
        return status, _FilledBody(fault.length)
    if fault.body is None:
        return status, api.envelope(False, "Injected fault")
    payload = fault.payload()
    return status, payload if payload is not None else fault.body


class _FilledBody:
    """A failure envelope whose message fills the body up to ``length`` bytes, sent in
    pieces and without a Content-Length: the body ends when the connection does."""

    PIECE = 64 * 1024

    def __init__(self, length):
        self.length = length

    def write_to(self, stream):
        head = b'{"success_code": false, "message": "'
        tail = b'"}'
        stream.write(head[: self.length])
        left = self.length - len(head) - len(tail)
        while left > 0:
            piece = min(left, self.PIECE)
            stream.write(b"x" * piece)
            left -= piece
        if self.length > len(head):
            stream.write(tail[: self.length - len(head)])


class _DripWriter:
    """Writes one byte at a time, ``interval`` seconds apart, until the hub stops."""

    def __init__(self, stream, interval, stopping):
        self._stream = stream
        self._interval = interval
        self._stopping = stopping

    def write(self, data):
        for index in range(len(data)):
            if self._stopping.wait(self._interval):
                raise ConnectionAbortedError("the hub is stopping")
            self._stream.write(data[index : index + 1])
        return len(data)

    def __getattr__(self, name):
        return getattr(self._stream, name)
