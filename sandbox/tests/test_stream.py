# SPDX-License-Identifier: MIT
"""The streaming host and the control port's stream controls."""

import base64
import json
import socket
import ssl

from .support import CREATED_AT, UPDATE, SandboxTestCase, StreamReader


class StreamTest(SandboxTestCase):
    def open_stream(self, client):
        stream = StreamReader(self.sb, client)
        self.addCleanup(stream.close)
        return stream

    def test_stream_preamble_keepalive_and_injection(self):
        sb = self.sb
        client = self.account_client()
        stream = self.open_stream(client())
        self.assertEqual(stream.status, 200)
        self.assertEqual(stream.headers["transfer-encoding"], "chunked")
        self.assertIn("application/json", stream.headers["content-type"])
        preamble = stream.chunk()
        self.assertRegex(preamble, rb'^\{"friends":\[\d+(,\d+)*\]\}\r\n$')
        self.assertEqual(stream.chunk(timeout=3), b"\r\n")  # keep-alive (1 s here)
        self.assertEqual(sb.control("GET", "/streams")[1], {"open": 1})
        entry = [e for e in self.log() if e["host"] == "stream"][-1]
        self.assertEqual((entry["path"], entry["status"], entry["accepted"]), ("/2/user.json", 200, True))

        raw = b'{"text":"split \xe3\x81\x82'
        status, answer = sb.control("POST", "/stream/inject", {"raw_base64": base64.b64encode(raw).decode()})
        self.assertEqual((status, answer), (200, {"delivered": 1}))
        self.assertEqual(stream.chunk_skipping_keepalive(), raw)

        pieces = [b'{"text":"a #ski', b'rmish"}\r', b"\n"]
        status, answer = sb.control("POST", "/stream/inject",
                                    {"pieces_base64": [base64.b64encode(p).decode() for p in pieces]})
        self.assertEqual(answer, {"delivered": 1})
        self.assertEqual([stream.chunk_skipping_keepalive() for _ in pieces], pieces)

        message = {"text": "日本語 #skirmish", "id": 5}
        self.assertEqual(sb.control("POST", "/stream/inject", {"message": message})[1], {"delivered": 1})
        line = stream.chunk_skipping_keepalive()
        self.assertTrue(line.endswith(b"\r\n") and line.count(b"\r\n") == 1)
        self.assertEqual(json.loads(line), message)
        self.assertNotIn(b" ", line.replace("日本語 #skirmish".encode(), b""))

    def test_stream_carries_own_new_posts(self):
        sb = self.sb
        client = self.account_client()
        streams = [self.open_stream(client()) for _ in range(2)]
        for s in streams:
            s.chunk()  # preamble
        self.assertEqual(sb.control("GET", "/streams")[1], {"open": 2})
        status, _, _ = sb.signed("POST", UPDATE, client(), form={"status": "live あ #skirmish"})
        self.assertEqual(status, 200)
        for s in streams:
            line = s.chunk_skipping_keepalive()
            self.assertTrue(line.endswith(b"\r\n"))
            post = json.loads(line)
            self.assertEqual(post["text"], "live あ #skirmish")
            self.assertRegex(post["created_at"], CREATED_AT)
            self.assertEqual(post, sb.control("GET", "/posts")[1][0])

    def test_stream_close_detection_and_end(self):
        sb = self.sb
        client = self.account_client()
        first = self.open_stream(client())
        first.chunk()
        first.close()
        self.assertTrue(self.wait_for(lambda: sb.control("GET", "/streams")[1]["open"] == 0))
        self.assertEqual(sb.control("POST", "/stream/inject", {"message": {"a": 1}})[1], {"delivered": 0})

        second = self.open_stream(client())
        second.chunk()
        self.assertEqual(sb.control("POST", "/stream/close")[1], {"closed": 1})
        self.assertEqual(second.chunk_skipping_keepalive(), b"")
        self.assertTrue(self.wait_for(lambda: sb.control("GET", "/streams")[1]["open"] == 0))

    def test_stream_drop_and_stall(self):
        sb = self.sb
        client = self.account_client()
        dropped = self.open_stream(client())
        dropped.chunk()
        self.assertEqual(sb.control("POST", "/stream/drop")[1], {"dropped": 1})
        # The connection ends without the terminating chunk.
        with self.assertRaises((EOFError, ssl.SSLError, ConnectionError)):
            while True:
                self.assertNotEqual(dropped.chunk(), b"")
        self.assertTrue(self.wait_for(lambda: sb.control("GET", "/streams")[1]["open"] == 0))

        stalled = self.open_stream(client())
        stalled.chunk()
        self.assertEqual(sb.control("POST", "/stream/stall")[1], {"stalled": 1})
        self.assertEqual(sb.control("POST", "/stream/inject", {"message": {"a": 1}})[1], {"delivered": 0})
        # Not even a keep-alive (every second here) arrives, and the stream stays open.
        with self.assertRaises(socket.timeout):
            stalled.chunk(timeout=2.5)
        self.assertEqual(sb.control("GET", "/streams")[1], {"open": 1})
        stalled.close()
        self.assertTrue(self.wait_for(lambda: sb.control("GET", "/streams")[1]["open"] == 0))

    def test_scripted_stream_answers(self):
        sb = self.sb
        client = self.account_client()
        body = '{"text":"down #skirmish"}\r\n'
        self.assertEqual(sb.control("POST", "/stream/next", {"status": 503, "body": body, "count": 2})[1],
                         {"scripted": 2})
        for _ in range(2):
            answer = self.open_stream(client())
            self.assertEqual(answer.status, 503)
            self.assertEqual(answer._read_exact(int(answer.headers["content-length"])), body.encode())
        self.assertEqual(sb.control("GET", "/streams")[1], {"open": 0})
        entries = [e for e in self.log() if e["host"] == "stream"]
        self.assertEqual([(e["status"], e["accepted"], e["reason"]) for e in entries],
                         [(503, False, "scripted answer")] * 2)
        # Then streams open again.
        self.assertEqual(self.open_stream(client()).status, 200)
        # An unsigned request is refused before any scripted answer is used.
        sb.control("POST", "/stream/next", {"status": 420, "body": ""})
        self.assertEqual(self.open_stream(client(client_secret="z" * 43)).status, 401)
        self.assertEqual(self.open_stream(client()).status, 420)
        sb.control("POST", "/stream/next", {"status": 302, "location": "https://localhost:1/elsewhere"})
        moved = self.open_stream(client())
        self.assertEqual((moved.status, moved.headers["location"]), (302, "https://localhost:1/elsewhere"))
        for bad in ({"status": "503"}, {"status": 99}, {"status": 503, "count": 0}, {"status": 503, "body": 5},
                    {"status": 302, "location": 7}):
            self.assertEqual(sb.control("POST", "/stream/next", bad)[0], 400)

    def test_stream_refuses_bad_signature(self):
        sb = self.sb
        client = self.account_client()
        stream = self.open_stream(client(client_secret="z" * 43))
        self.assertEqual(stream.status, 401)
        entry = self.log()[-1]
        self.assertEqual((entry["host"], entry["status"], entry["accepted"]), ("stream", 401, False))
        self.assertEqual(sb.control("GET", "/streams")[1], {"open": 0})

