# SPDX-License-Identifier: MIT
"""The streaming host: the long-lived, chunked /2/user.json connection."""

import json
import queue
import select
import socket
import ssl
import time

from .httpbase import DISCONNECTS
from .provider import OAUTH_FAILURE, OAuthHandler
from .state import FRIENDS, Delivery, Stream

class StreamHandler(OAuthHandler):
    host_name = "stream"

    def do_GET(self):
        if not self.begin():
            return
        if self.req_path != "/2/user.json":
            self.answer(404, "application/json",
                                json.dumps({"error": "Not found", "request": self.req_path}),
                                False, "no such endpoint")
            return
        ok, reason = self.check_resource()
        if not ok:
            self.answer(401, "application/json; charset=utf-8",
                                json.dumps({"error": OAUTH_FAILURE, "request": self.req_path}),
                                False, reason)
            return
        self.close_connection = True
        scripted = self.service.take_stream_answer()
        if scripted is not None:
            location = scripted["location"]
            self.answer(scripted["status"], scripted["content_type"], scripted["body"],
                        200 <= scripted["status"] < 300, "scripted answer",
                        {"Location": location} if location else None)
            return
        flapping = self.service.take_flapping_answer()
        if flapping is not None:
            self.answer_flapping(*flapping)
            return
        self.log_request_entry(200, True, "ok")
        stream = Stream()
        with self.service.lock:
            self.service.streams.add(stream)
        try:
            self.run_stream(stream)
        except DISCONNECTS + (OSError,):
            pass
        finally:
            with self.service.lock:
                self.service.streams.discard(stream)
            # Whatever was still queued for this stream is reported as not delivered.
            while True:
                try:
                    item = stream.queue.get_nowait()
                except queue.Empty:
                    break
                if isinstance(item, Delivery):
                    item.finish(False)

    def answer_flapping(self, mode, text):
        """One answer of a flapping service: it takes the request and ends at once."""
        if mode == "503":
            self.answer(503, "application/json; charset=utf-8",
                        json.dumps({"error": "Service Unavailable"}), False, "flapping: 503")
            return
        self.log_request_entry(200, True, "flapping: " + mode)
        self.begin_chunked()
        if mode == "byte":
            self.write_chunk(b"{")
        elif mode == "keepalive":
            self.write_chunk(b"\r\n")
        elif mode == "post":
            self.write_chunk(self.preamble())
            self.write_chunk(json.dumps({"text": text}, ensure_ascii=False).encode() + b"\r\n")
        else:
            self.write_chunk(self.preamble())
        self.wfile.write(b"0\r\n\r\n")

    def begin_chunked(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Transfer-Encoding", "chunked")
        self.send_header("Connection", "close")
        self.end_headers()

    @staticmethod
    def preamble():
        friends = {"friends": [f["id"] for f in FRIENDS]}
        return json.dumps(friends, separators=(",", ":")).encode() + b"\r\n"

    def do_POST(self):
        if not self.begin():
            return
        self.answer(405, "text/plain", "Method not allowed", False, "method not allowed")

    def write_chunk(self, data):
        self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))

    def peer_closed(self):
        """True once the client has closed its side (readable with nothing to read)."""
        sock = self.connection
        try:
            readable, _, _ = select.select([sock], [], [], 0)
            if not readable:
                return False
            sock.settimeout(0.05)
            try:
                return sock.recv(1) == b""
            finally:
                sock.settimeout(30)
        except (socket.timeout, ssl.SSLWantReadError):
            return False
        except (OSError, ValueError):
            return True

    def run_stream(self, stream):
        # A client that stops reading fails the write after 30 s instead of blocking forever.
        self.connection.settimeout(30)
        self.begin_chunked()
        self.write_chunk(self.preamble())

        interval = self.service.keepalive_seconds
        next_keepalive = time.monotonic() + interval
        stalled = False
        while not self.service.stopping.is_set():
            wait = next_keepalive - time.monotonic()
            if stalled:
                wait = 0.2
            elif wait <= 0:
                self.write_chunk(b"\r\n")
                next_keepalive = time.monotonic() + interval
                continue
            try:
                item = stream.queue.get(timeout=min(wait, 0.2))
            except queue.Empty:
                if self.peer_closed():
                    return
                continue
            if item is Stream.CLOSE:
                self.wfile.write(b"0\r\n\r\n")
                return
            if item is Stream.DROP:
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            if item is Stream.STALL:
                stalled = True
                continue
            if stalled:
                item.finish(False)
                continue
            try:
                for i, piece in enumerate(item.pieces):
                    if i and item.pause:
                        time.sleep(item.pause)
                    self.write_chunk(piece)
            except BaseException:
                item.finish(False)
                raise
            item.finish(True)
