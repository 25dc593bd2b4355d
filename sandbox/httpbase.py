# SPDX-License-Identifier: MIT
"""HTTP plumbing shared by the three servers: a threaded loopback server that
wraps connections in TLS, and the handler base with body reading and answers."""

import json
import socket
import ssl
import sys
import traceback
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

DISCONNECTS = (ConnectionError, ssl.SSLError, socket.timeout, TimeoutError)


class SandboxServer(ThreadingHTTPServer):
    """Threaded server on 127.0.0.1; with a TLS context it wraps each connection.

    When allow_plain is set, a connection whose first byte is not a TLS
    handshake is served as plain HTTP on the same port.
    """

    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, handler, service, name, tls_context=None, allow_plain=False):
        self.service = service
        self.name = name
        self.tls_context = tls_context
        self.allow_plain = allow_plain
        super().__init__(("127.0.0.1", port), handler)

    def finish_request(self, request, client_address):
        conn = request
        try:
            if self.tls_context is not None:
                request.settimeout(10)
                first = request.recv(1, socket.MSG_PEEK)
                if not first:
                    return
                if first[0] == 0x16:  # TLS handshake record
                    conn = self.tls_context.wrap_socket(request, server_side=True)
                elif not self.allow_plain:
                    return
                conn.settimeout(None)
            self.RequestHandlerClass(conn, client_address, self)
        except DISCONNECTS as e:
            print("sandbox %s: connection from port %d dropped: %s"
                  % (self.name, client_address[1], e), file=sys.stderr, flush=True)
        except OSError:
            pass
        finally:
            if conn is not request:
                try:
                    conn.close()
                except OSError:
                    pass

    def handle_error(self, request, client_address):
        exc = sys.exc_info()[1]
        if isinstance(exc, DISCONNECTS + (OSError,)):
            return
        print("sandbox %s: error while serving a request:" % self.name, file=sys.stderr)
        traceback.print_exc(file=sys.stderr)
        sys.stderr.flush()


class BaseHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "skirmish-sandbox/1.0"
    sys_version = ""
    timeout = 120  # idle keep-alive connections end eventually

    @property
    def service(self):
        return self.server.service

    def handle(self):
        try:
            super().handle()
        except DISCONNECTS:
            self.close_connection = True

    def log_message(self, fmt, *args):
        pass  # the request log on the control port replaces the access log

    def date_time_string(self, timestamp=None):
        # The Date header tells the service's time, which a test may move.
        return super().date_time_string(self.service.now() if timestamp is None else timestamp)

    def read_body(self):
        if "chunked" in (self.headers.get("Transfer-Encoding") or "").lower():
            raise ValueError("chunked request bodies are not accepted")
        length = int(self.headers.get("Content-Length") or 0)
        if length < 0 or length > 1 << 20:
            raise ValueError("bad Content-Length")
        return self.rfile.read(length) if length else b""

    def send(self, status, body, content_type, extra_headers=None):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for k, v in (extra_headers or {}).items():
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def send_repeated(self, status, piece, count, content_type, extra_headers=None, announce_length=True):
        """Sends piece count times as one body. Without announcing its length
        the body ends when the connection closes."""
        if isinstance(piece, str):
            piece = piece.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        if announce_length:
            self.send_header("Content-Length", str(len(piece) * count))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        for k, v in (extra_headers or {}).items():
            self.send_header(k, v)
        self.end_headers()
        if self.command == "HEAD":
            return
        # Pieces of about 64 KiB, so that the writes are few.
        batch = max(1, 65536 // max(1, len(piece)))
        chunk = piece * batch
        written = 0
        try:
            while written + batch <= count:
                self.wfile.write(chunk)
                written += batch
            if written < count:
                self.wfile.write(piece * (count - written))
        except DISCONNECTS + (OSError,):
            self.close_connection = True  # the client stopped reading

    def send_json(self, status, value):
        self.send(status, json.dumps(value, ensure_ascii=False), "application/json; charset=utf-8")
