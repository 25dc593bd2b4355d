# SPDX-License-Identifier: MIT
"""Start-up, TLS material and the service's life: stopping, kept state,
announced PINs, simulated traffic."""

import json
import os
import re
import signal
import socket
import ssl
import stat
import tempfile
import unittest

from .support import CREATED_AT, TIMELINE, Sandbox, SandboxTestCase, StreamReader, start_service


class StartupTest(SandboxTestCase):
    def test_startup_line_and_tls_material(self):
        info = self.sb.info
        self.assertEqual(len(info["consumer_key"]), 22)
        self.assertEqual(len(info["consumer_secret"]), 43)
        self.assertTrue(info["consumer_key"].isalnum() and info["consumer_secret"].isalnum())
        self.assertEqual(len({info["api"], info["stream"], info["control"]}), 3)
        for key in ("ca", "unrelated_ca"):
            self.assertTrue(os.path.isabs(info[key]) and os.path.isfile(info[key]))
        self.assertTrue(os.path.isfile(os.path.join(os.path.dirname(info["ca"]), "server.pem")))

    def test_server_certificate_chains_to_ca_only(self):
        for host in ("127.0.0.1", "localhost"):
            with socket.create_connection(("127.0.0.1", self.sb.info["api"]), timeout=10) as raw:
                with self.sb.ctx.wrap_socket(raw, server_hostname=host) as s:
                    self.assertIsNotNone(s.getpeercert())
        wrong = ssl.create_default_context(cafile=self.sb.info["unrelated_ca"])
        for port in (self.sb.info["api"], self.sb.info["stream"]):
            with socket.create_connection(("127.0.0.1", port), timeout=10) as raw:
                with self.assertRaises(ssl.SSLCertVerificationError):
                    wrong.wrap_socket(raw, server_hostname="127.0.0.1")
        # The refused handshake leaves the server serving.
        self.assertEqual(self.sb.control("GET", "/streams")[0], 200)


class LifecycleTest(unittest.TestCase):
    def test_exits_when_stdin_closes(self):
        sb = Sandbox()
        try:
            sb.proc.stdin.close()
            self.assertEqual(sb.proc.wait(10), 0)
        finally:
            sb.stop()

    def test_exits_on_sigterm_and_reuses_tls_material(self):
        sb = Sandbox()
        try:
            with open(sb.info["ca"], "rb") as f:
                ca = f.read()
            sb.proc.send_signal(signal.SIGTERM)
            self.assertEqual(sb.proc.wait(10), 0)
            again = start_service(["--state-dir", sb.dir.name,
                                   "--consumer-key", "K" * 25, "--consumer-secret", "S" * 40], sb.stderr)
            info = json.loads(again.stdout.readline())
            again.stdin.close()
            again.wait(10)
            again.stdout.close()
            self.assertEqual((info["consumer_key"], info["consumer_secret"]), ("K" * 25, "S" * 40))
            with open(info["ca"], "rb") as f:
                self.assertEqual(f.read(), ca)
        finally:
            sb.stop()

    def test_keep_state_survives_a_restart(self):
        kept = tempfile.TemporaryDirectory(prefix="sandbox-kept-")
        try:
            first = Sandbox("--keep-state", "--simulate", "--keepalive-seconds", "30", state_dir=kept.name)
            try:
                tokens = first.authorize()
                first.control("POST", "/posts", {"text": "kept across restarts"})
                before = first.control("GET", "/posts")[1]
            finally:
                first.stop()
            state = os.path.join(kept.name, "service.json")
            self.assertEqual(stat.S_IMODE(os.stat(state).st_mode), 0o600)
            with open(state, encoding="utf-8") as f:
                self.assertIn(tokens["oauth_token_secret"], f.read())

            again = Sandbox("--keep-state", "--simulate", "--keepalive-seconds", "30", state_dir=kept.name)
            try:
                self.assertEqual((again.info["consumer_key"], again.info["consumer_secret"]),
                                 (first.info["consumer_key"], first.info["consumer_secret"]))
                with open(again.info["ca"], "rb") as a, open(first.info["ca"], "rb") as b:
                    self.assertEqual(a.read(), b.read())
                # The same posts (not seeded twice), and the old access token still works.
                self.assertEqual(again.control("GET", "/posts")[1], before)
                client = again.client(tokens["oauth_token"], tokens["oauth_token_secret"])
                self.assertEqual(again.signed("GET", TIMELINE + "?count=3", client)[0], 200)
                created = again.control("POST", "/posts", {"text": "after the restart"})[1]
                self.assertGreater(created["id"], max(p["id"] for p in before))
            finally:
                again.stop()

            # Without --keep-state nothing of it is taken.
            fresh = Sandbox(state_dir=kept.name)
            try:
                client = fresh.client(tokens["oauth_token"], tokens["oauth_token_secret"])
                self.assertEqual(fresh.signed("GET", TIMELINE + "?count=3", client)[0], 401)
            finally:
                fresh.stop()
        finally:
            kept.cleanup()

    def test_announced_pin_authorizes_without_the_page(self):
        terminal = tempfile.TemporaryDirectory(prefix="sandbox-terminal-")
        pins = os.path.join(terminal.name, "pins.txt")
        sb = Sandbox("--announce-pins", pins)
        try:
            temp = sb.request_token()
            with open(pins, encoding="utf-8") as f:
                line = f.read()
            match = re.search(r"PIN for the authorization waiting for approval: (\d{7})$", line.strip())
            self.assertIsNotNone(match, line)
            pin = match.group(1)
            # The page shows the same PIN, and the PIN alone completes the flow.
            status, page = sb.browser("POST", "/oauth/authorize", {"oauth_token": temp["oauth_token"]})
            self.assertEqual(status, 200)
            self.assertIn('<code id="pin">%s</code>' % pin, page)
            client = sb.client(temp["oauth_token"], temp["oauth_token_secret"], verifier=pin)
            self.assertEqual(sb.signed("POST", "/oauth/access_token", client)[0], 200)
        finally:
            sb.stop()
            terminal.cleanup()

    def test_simulate_seeds_posts_and_feeds_streams(self):
        sb = Sandbox("--simulate", "--keepalive-seconds", "30")
        try:
            posts = sb.control("GET", "/posts")[1]
            self.assertEqual(len(posts), 15)
            stamps = [p["created_at"] for p in posts]
            self.assertTrue(all(CREATED_AT.match(s) for s in stamps))
            tokens = sb.authorize()
            stream = StreamReader(sb, sb.client(tokens["oauth_token"], tokens["oauth_token_secret"]))
            try:
                stream.chunk()
                post = json.loads(stream.chunk_skipping_keepalive(timeout=8))
                self.assertNotEqual(post["user"]["screen_name"], posts[0]["user"]["screen_name"])
                self.assertTrue(post["text"])
            finally:
                stream.close()
        finally:
            sb.stop()
