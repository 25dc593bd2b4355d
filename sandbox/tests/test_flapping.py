# SPDX-License-Identifier: MIT
"""The streaming host while it flaps: every stream request is answered and
ended at once, in the way the mode asks."""

import json

from .support import SandboxTestCase, StreamReader

PREAMBLE = b'{"friends":[14159265,27182818,16180339,57721566]}\r\n'


class FlappingStreamTest(SandboxTestCase):
    def setUp(self):
        super().setUp()
        self.client = self.account_client()

    def tearDown(self):
        self.assertEqual(self.sb.control("POST", "/stream/flap", {"mode": None}), (200, {"mode": None}))

    def flap(self, mode, **extra):
        self.assertEqual(self.sb.control("POST", "/stream/flap", dict(mode=mode, **extra)), (200, {"mode": mode}))

    def answers(self, count):
        """(status, chunks up to the end of the body) of count stream requests."""
        seen = []
        for _ in range(count):
            stream = StreamReader(self.sb, self.client())
            try:
                if stream.status != 200:
                    body = stream._read_exact(int(stream.headers["content-length"]))
                    seen.append((stream.status, json.loads(body)))
                    continue
                chunks = []
                while True:
                    chunk = stream.chunk()
                    if not chunk:
                        break
                    chunks.append(chunk)
                seen.append((200, chunks))
            finally:
                stream.close()
        return seen

    def test_each_mode_answers_and_ends(self):
        cases = {
            "byte": [(200, [b"{"])] * 2,
            "keepalive": [(200, [b"\r\n"])] * 2,
            "post": [(200, [PREAMBLE, b'{"text": "flapping #skirmish"}\r\n'])] * 2,
            "alternate": [(200, [PREAMBLE]), (503, {"error": "Service Unavailable"})] * 2,
        }
        for mode, expected in cases.items():
            with self.subTest(mode=mode):
                self.flap(mode)
                self.assertEqual(self.answers(len(expected)), expected)
        self.assertEqual(self.sb.control("GET", "/streams")[1], {"open": 0})
        entries = [e for e in self.sb.control("GET", "/log")[1] if e["host"] == "stream"][-4:]
        self.assertEqual([(e["status"], e["accepted"], e["reason"]) for e in entries],
                         [(200, True, "flapping: preamble"), (503, False, "flapping: 503")] * 2)

    def test_post_text_and_back_to_a_stream_that_holds(self):
        self.flap("post", text="again #skirmish")
        self.assertEqual(self.answers(1)[0][1][1], b'{"text": "again #skirmish"}\r\n')
        self.flap(None)
        stream = StreamReader(self.sb, self.client())
        self.addCleanup(stream.close)
        self.assertEqual(stream.chunk(), PREAMBLE)
        self.assertEqual(stream.chunk(timeout=5), b"\r\n")  # a keep-alive: the stream holds

    def test_bad_modes_are_refused(self):
        for bad in ({"mode": "sometimes"}, {"mode": 3}, {"mode": "post", "text": 5}):
            self.assertEqual(self.sb.control("POST", "/stream/flap", bad)[0], 400)

