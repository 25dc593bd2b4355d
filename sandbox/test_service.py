"""Self-test of the sandbox service, driven like a client would: OAuth 1.0a
signatures made by oauthlib's Client, over TLS that trusts only the sandbox CA.

Run from this folder:  /usr/bin/python3 -m unittest -v test_service
"""

import base64
import email.utils
import http.client
import json
import os
import re
import signal
import stat
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
from urllib.parse import parse_qsl, urlencode

from oauthlib.oauth1 import Client

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICE = os.path.join(HERE, "service.py")
CREATED_AT = re.compile(r"^(Mon|Tue|Wed|Thu|Fri|Sat|Sun) "
                        r"(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                        r"\d\d \d\d:\d\d:\d\d \+0000 \d{4}$")
UPDATE = "/1/statuses/update.xml"
TIMELINE = "/1/statuses/user_timeline.json"


def xml_error(message):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<hash>\n'
            '  <request>/1/statuses/update.xml</request>\n'
            '  <error>%s</error>\n</hash>\n' % message)


class Sandbox:
    """A running service process and helpers to talk to it."""

    def __init__(self, *extra_args, state_dir=None):
        # A state folder of its own unless it continues another service's.
        self.dir = tempfile.TemporaryDirectory(prefix="sandbox-test-")
        self.state_dir = state_dir or self.dir.name
        # Diagnostics go to a file: an unread pipe could fill up and stall the service.
        self.stderr_path = os.path.join(self.dir.name, "stderr.txt")
        self.stderr = open(self.stderr_path, "wb")
        self.proc = subprocess.Popen(
            [sys.executable, SERVICE, "--state-dir", self.state_dir, *extra_args],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.stderr)
        line = self.proc.stdout.readline()
        if not line:
            self.proc.wait(5)
            raise RuntimeError("service did not start: " + self.diagnostics())
        self.info = json.loads(line)
        with open(self.info["control_secret_file"], encoding="utf-8") as f:
            self.control_secret = f.read().strip()
        self.ctx = ssl.create_default_context(cafile=self.info["ca"])

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        for f in (self.proc.stdin, self.proc.stdout, self.stderr):
            f.close()
        if os.environ.get("SANDBOX_SHOW_STDERR"):
            sys.stderr.write(self.diagnostics())
        self.dir.cleanup()

    def diagnostics(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    # -- control port

    def control(self, method, path, data=None, secret=True):
        """A control request; secret is True (the service's), False (none) or a text."""
        conn = http.client.HTTPConnection("127.0.0.1", self.info["control"], timeout=30)
        body = json.dumps(data).encode() if data is not None else None
        headers = {"Content-Type": "application/json"}
        if secret is not False:
            headers["X-Sandbox-Secret"] = self.control_secret if secret is True else secret
        conn.request(method, path, body=body, headers=headers)
        resp = conn.getresponse()
        value = json.loads(resp.read())
        conn.close()
        return resp.status, value

    # -- signed requests

    def client(self, token=None, secret=None, **kw):
        kw.setdefault("client_secret", self.info["consumer_secret"])
        return Client(kw.pop("client_key", self.info["consumer_key"]),
                      resource_owner_key=token, resource_owner_secret=secret, **kw)

    def signed(self, method, path, client, form=None, port=None, scheme="https",
               send_body=None, sign_url_scheme=None):
        """Signs with client and sends; returns (status, headers, body text)."""
        port = port or self.info["api"]
        url = "%s://127.0.0.1:%d%s" % (sign_url_scheme or scheme, port, path)
        headers, body = {}, None
        if form is not None:
            headers["Content-Type"] = "application/x-www-form-urlencoded"
            body = urlencode(form)
        _, headers, body = client.sign(url, http_method=method, body=body, headers=headers)
        if send_body is not None:
            body = send_body
        if scheme == "https":
            conn = http.client.HTTPSConnection("127.0.0.1", port, context=self.ctx, timeout=30)
        else:
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        conn.request(method, path, body=body, headers=headers)
        resp = conn.getresponse()
        text = resp.read().decode("utf-8")
        conn.close()
        return resp.status, resp.headers, text

    def browser(self, method, path, form=None):
        conn = http.client.HTTPSConnection("127.0.0.1", self.info["api"], context=self.ctx, timeout=30)
        headers = {"Content-Type": "application/x-www-form-urlencoded"} if form else {}
        conn.request(method, path, body=urlencode(form) if form else None, headers=headers)
        resp = conn.getresponse()
        text = resp.read().decode("utf-8")
        conn.close()
        return resp.status, text

    def request_token(self):
        status, _, body = self.signed("POST", "/oauth/request_token", self.client(callback_uri="oob"))
        assert status == 200, body
        return dict(parse_qsl(body))

    def authorize(self):
        """The whole PIN flow; returns the access token reply as a dict."""
        temp = self.request_token()
        pin = self.control("POST", "/authorize", {"oauth_token": temp["oauth_token"]})[1]["pin"]
        client = self.client(temp["oauth_token"], temp["oauth_token_secret"], verifier=pin)
        status, _, body = self.signed("POST", "/oauth/access_token", client)
        assert status == 200, body
        return dict(parse_qsl(body))


class StreamReader:
    """Opens /2/user.json and reads the chunked body chunk by chunk."""

    def __init__(self, sandbox, client):
        port = sandbox.info["stream"]
        url = "https://127.0.0.1:%d/2/user.json" % port
        _, headers, _ = client.sign(url, http_method="GET")
        raw = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.sock = sandbox.ctx.wrap_socket(raw, server_hostname="127.0.0.1")
        request = "GET /2/user.json HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % port
        request += "".join("%s: %s\r\n" % kv for kv in headers.items()) + "\r\n"
        self.sock.sendall(request.encode())
        self.buf = b""
        head = self._read_until(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        self.status = int(lines[0].split()[1])
        self.headers = {k.strip().lower(): v.strip()
                        for k, v in (l.split(":", 1) for l in lines[1:] if l)}

    def _fill(self):
        data = self.sock.recv(65536)
        if not data:
            raise EOFError("stream closed")
        self.buf += data

    def _read_until(self, marker):
        while marker not in self.buf:
            self._fill()
        head, self.buf = self.buf.split(marker, 1)
        return head

    def _read_exact(self, n):
        while len(self.buf) < n:
            self._fill()
        data, self.buf = self.buf[:n], self.buf[n:]
        return data

    def chunk(self, timeout=5.0):
        """The next chunk's payload; b"" for the terminating chunk."""
        self.sock.settimeout(timeout)
        size = int(self._read_until(b"\r\n"), 16)
        data = self._read_exact(size)
        self.assert_crlf(self._read_exact(2))
        return data

    @staticmethod
    def assert_crlf(data):
        if data != b"\r\n":
            raise AssertionError("chunk not followed by CRLF: %r" % data)

    def chunk_skipping_keepalive(self, timeout=5.0):
        while True:
            data = self.chunk(timeout)
            if data != b"\r\n":
                return data

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


class ServiceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sb = Sandbox("--keepalive-seconds", "1")

    @classmethod
    def tearDownClass(cls):
        cls.sb.stop()

    def setUp(self):
        # Streams of an earlier test end once the service notices the closed socket.
        self.assertTrue(self.wait_for(lambda: self.sb.control("GET", "/streams")[1]["open"] == 0))
        self.sb.control("POST", "/log/clear")
        self.sb.control("POST", "/posts/clear")

    def log(self):
        return self.sb.control("GET", "/log")[1]

    def account_client(self):
        tokens = self.sb.authorize()
        return lambda **kw: self.sb.client(tokens["oauth_token"], tokens["oauth_token_secret"], **kw)

    def wait_for(self, predicate, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if predicate():
                return True
            time.sleep(0.05)
        return predicate()

    # -- start-up and TLS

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

    # -- authorization

    def test_pin_flow_through_the_page(self):
        sb = self.sb
        status, headers, body = sb.signed("POST", "/oauth/request_token", sb.client(callback_uri="oob"))
        self.assertEqual(status, 200)
        self.assertIn("application/x-www-form-urlencoded", headers["Content-Type"])
        temp = dict(parse_qsl(body))
        self.assertEqual(set(temp), {"oauth_token", "oauth_token_secret", "oauth_callback_confirmed"})
        self.assertEqual(temp["oauth_callback_confirmed"], "true")

        status, page = sb.browser("GET", "/oauth/authorize?oauth_token=" + temp["oauth_token"])
        self.assertEqual(status, 200)
        self.assertRegex(page, r'<form method="post" action="/oauth/authorize">')
        self.assertIn('name="oauth_token" value="%s"' % temp["oauth_token"], page)
        self.assertIn('value="Authorize app"', page)

        status, page = sb.browser("POST", "/oauth/authorize", {"oauth_token": temp["oauth_token"]})
        self.assertEqual(status, 200)
        pin = re.search(r'<code id="pin">([^<]*)</code>', page).group(1)
        self.assertRegex(pin, r"^\d{7}$")
        self.assertEqual(sb.control("GET", "/pin")[1], {"pin": pin})

        client = sb.client(temp["oauth_token"], temp["oauth_token_secret"], verifier=pin)
        status, _, body = sb.signed("POST", "/oauth/access_token", client)
        self.assertEqual(status, 200)
        tokens = dict(parse_qsl(body))
        self.assertEqual(list(tokens), ["oauth_token", "oauth_token_secret", "user_id", "screen_name"])
        self.assertNotEqual(tokens["oauth_token"], temp["oauth_token"])

        # The temporary token is spent once exchanged.
        client = sb.client(temp["oauth_token"], temp["oauth_token_secret"], verifier=pin)
        self.assertEqual(sb.signed("POST", "/oauth/access_token", client)[0], 401)

        # The new pair works, and no secret ever reaches the log.
        client = sb.client(tokens["oauth_token"], tokens["oauth_token_secret"])
        self.assertEqual(sb.signed("GET", TIMELINE + "?count=131", client)[0], 200)
        log_text = json.dumps(self.log())
        for secret in (tokens["oauth_token_secret"], temp["oauth_token_secret"],
                       sb.info["consumer_secret"]):
            self.assertNotIn(secret, log_text)
        for entry in self.log():
            self.assertNotIn("oauth_signature", entry["authorization"])

    def test_token_reply_spellings(self):
        sb = self.sb
        self.assertEqual(sb.control("POST", "/token_reply", {"spelling": "shouted"})[0], 400)
        replies = {}
        for spelling in ("percent-encoded", "repeated-mixed-case", "plain"):
            self.assertEqual(sb.control("POST", "/token_reply", {"spelling": spelling})[0], 200)
            status, _, body = sb.signed("POST", "/oauth/request_token", sb.client(callback_uri="oob"))
            self.assertEqual(status, 200)
            replies[spelling] = body
        self.assertIn("oauth%5Ftoken%5Fsecret=", replies["percent-encoded"])
        self.assertNotIn("_", replies["percent-encoded"])
        pairs = parse_qsl(replies["repeated-mixed-case"])
        secrets_named = [value for name, value in pairs if name.lower() == "oauth_token_secret"]
        self.assertEqual(len(secrets_named), 4)
        self.assertEqual(len(set(secrets_named)), 1)
        self.assertEqual(set(dict(parse_qsl(replies["plain"]))),
                         {"oauth_token", "oauth_token_secret", "oauth_callback_confirmed"})
        # The respelled temporary token is still the one the page authorizes.
        token = dict(parse_qsl(replies["percent-encoded"]))["oauth_token"]
        self.assertEqual(sb.browser("GET", "/oauth/authorize?oauth_token=" + token)[0], 200)

    def test_access_token_refused(self):
        sb = self.sb
        cases = {
            "wrong pin": lambda temp, pin: sb.client(temp["oauth_token"], temp["oauth_token_secret"],
                                                     verifier="0000000" if pin != "0000000" else "1111111"),
            "wrong token secret": lambda temp, pin: sb.client(temp["oauth_token"], "x" * 30, verifier=pin),
            "not yet authorized": None,
        }
        for name, make in cases.items():
            with self.subTest(name):
                temp = sb.request_token()
                if make is None:
                    client = sb.client(temp["oauth_token"], temp["oauth_token_secret"], verifier="1234567")
                else:
                    pin = sb.control("POST", "/authorize", {"oauth_token": temp["oauth_token"]})[1]["pin"]
                    client = make(temp, pin)
                status, _, body = sb.signed("POST", "/oauth/access_token", client)
                self.assertEqual(status, 401, body)
                self.assertFalse(self.log()[-1]["accepted"])

    def test_request_token_needs_oob_and_valid_consumer(self):
        sb = self.sb
        cases = {
            "callback url": sb.client(callback_uri="https://example.invalid/cb"),
            "wrong consumer secret": sb.client(callback_uri="oob", client_secret="y" * 43),
            "unknown consumer": sb.client(callback_uri="oob", client_key="A" * 22),
        }
        for name, client in cases.items():
            with self.subTest(name):
                status, _, _ = sb.signed("POST", "/oauth/request_token", client)
                self.assertIn(status, (400, 401))
                entry = self.log()[-1]
                self.assertEqual((entry["path"], entry["accepted"]), ("/oauth/request_token", False))

    def test_authorize_unknown_token(self):
        status, page = self.sb.browser("POST", "/oauth/authorize", {"oauth_token": "Z" * 30})
        self.assertEqual(status, 403)
        self.assertNotIn('id="pin"', page)
        self.assertEqual(self.sb.control("POST", "/authorize", {"oauth_token": "Z" * 30})[0], 404)

    # -- own posts

    def test_timeline_newest_first_and_count(self):
        sb = self.sb
        client = self.account_client()
        base = 1219842525  # Wed Aug 27 13:08:45 2008 UTC
        for i in range(25):
            sb.control("POST", "/posts", {"text": "post %d" % i, "created_at": base + 60 * i})
        status, _, body = sb.signed("GET", TIMELINE + "?count=3", client())
        self.assertEqual(status, 200)
        posts = json.loads(body)
        self.assertEqual([p["text"] for p in posts], ["post 24", "post 23", "post 22"])
        self.assertEqual(posts[0]["created_at"], "Wed Aug 27 13:32:45 +0000 2008")
        for p in posts:
            self.assertRegex(p["created_at"], CREATED_AT)
            self.assertEqual(p["id_str"], str(p["id"]))
            self.assertEqual(set(p["user"]) >= {"id", "screen_name"}, True)
        self.assertEqual(len(json.loads(sb.signed("GET", TIMELINE, client())[2])), 20)
        self.assertEqual(len(json.loads(sb.signed("GET", TIMELINE + "?count=131", client())[2])), 25)
        self.assertEqual(self.log()[-1]["query"], {"count": "131"})

    def test_seeded_created_at_in_service_layout(self):
        status, post = self.sb.control("POST", "/posts", {"text": "old",
                                                          "created_at": "Wed Aug 27 13:08:45 +0000 2008"})
        self.assertEqual((status, post["created_at"]), (200, "Wed Aug 27 13:08:45 +0000 2008"))
        self.assertEqual(self.sb.control("POST", "/posts", {"text": "x", "created_at": "yesterday"})[0], 400)

    def test_update_stores_text_exactly(self):
        sb = self.sb
        client = self.account_client()
        text = "テスト 100% & <b>+ plus</b> \"q\" #skirmish"
        status, headers, body = sb.signed("POST", UPDATE, client(), form={"status": text})
        self.assertEqual(status, 200, body)
        self.assertIn("xml", headers["Content-Type"])
        self.assertIn("<text>テスト 100% &amp; &lt;b&gt;+ plus&lt;/b&gt; \"q\" #skirmish</text>", body)
        self.assertRegex(body, r"<created_at>[^<]+\+0000 \d{4}</created_at>")
        self.assertEqual(sb.control("GET", "/posts")[1][0]["text"], text)
        timeline = json.loads(sb.signed("GET", TIMELINE + "?count=131", client())[2])
        self.assertEqual(timeline[0]["text"], text)
        entry = [e for e in self.log() if e["path"] == UPDATE][-1]
        self.assertEqual((entry["form"], entry["status"], entry["accepted"]), ({"status": text}, 200, True))

    def test_duplicate_status_is_403(self):
        sb = self.sb
        client = self.account_client()
        self.assertEqual(sb.signed("POST", UPDATE, client(), form={"status": "same #skirmish"})[0], 200)
        status, _, body = sb.signed("POST", UPDATE, client(), form={"status": "same #skirmish"})
        self.assertEqual((status, body), (403, xml_error("Status is a duplicate.")))
        self.assertEqual(len(sb.control("GET", "/posts")[1]), 1)
        # A seeded post counts as already posted as well.
        sb.control("POST", "/posts", {"text": "seeded #skirmish"})
        self.assertEqual(sb.signed("POST", UPDATE, client(), form={"status": "seeded #skirmish"})[0], 403)

    def test_oauth_failures_are_401(self):
        sb = self.sb
        client = self.account_client()
        good = client()
        old = str(int(time.time()) - 3600)
        url = "https://127.0.0.1:%d%s" % (sb.info["api"], UPDATE)
        form_header = {"Content-Type": "application/x-www-form-urlencoded"}
        _, replay_headers, replay_body = good.sign(url, "POST", urlencode({"status": "replayed"}), form_header)

        def send_raw(headers, body):
            conn = http.client.HTTPSConnection("127.0.0.1", sb.info["api"], context=sb.ctx, timeout=30)
            conn.request("POST", UPDATE, body=body, headers=headers)
            resp = conn.getresponse()
            result = resp.status, resp.headers, resp.read().decode()
            conn.close()
            return result

        cases = [
            ("wrong consumer secret", lambda: sb.signed("POST", UPDATE, client(client_secret="s" * 43),
                                                        form={"status": "a"})),
            ("wrong token secret", lambda: sb.signed("POST", UPDATE, sb.client(good.resource_owner_key, "t" * 30),
                                                     form={"status": "b"})),
            ("unknown token", lambda: sb.signed("POST", UPDATE, sb.client("U" * 30, "t" * 30),
                                                form={"status": "c"})),
            ("body changed after signing", lambda: sb.signed("POST", UPDATE, client(), form={"status": "d"},
                                                             send_body="status=e")),
            ("signed for another scheme", lambda: sb.signed("POST", UPDATE, client(), form={"status": "f"},
                                                            sign_url_scheme="http")),
            ("old timestamp", lambda: sb.signed("POST", UPDATE, client(timestamp=old), form={"status": "g"})),
            ("unsigned", lambda: send_raw(form_header, "status=h")),
        ]
        for name, call in cases:
            with self.subTest(name):
                status, _, body = call()
                self.assertEqual((status, body), (401, xml_error("Could not authenticate with OAuth.")))
                entry = self.log()[-1]
                self.assertEqual((entry["status"], entry["accepted"]), (401, False))
                self.assertTrue(entry["reason"])
        self.assertEqual(sb.control("GET", "/posts")[1], [])

        # The same signed request twice: the second reuses the nonce.
        self.assertEqual(send_raw(replay_headers, replay_body)[0], 200)
        status, _, body = send_raw(replay_headers, replay_body)
        self.assertEqual((status, body), (401, xml_error("Could not authenticate with OAuth.")))
        self.assertIn("nonce", self.log()[-1]["reason"])

    def test_timeline_401_is_json(self):
        sb = self.sb
        status, _, body = sb.signed("GET", TIMELINE + "?count=131", sb.client("U" * 30, "t" * 30))
        self.assertEqual(status, 401)
        self.assertEqual(json.loads(body), {"error": "Could not authenticate with OAuth.", "request": TIMELINE})

    def test_revoke_invalidates_access_tokens(self):
        sb = self.sb
        client = self.account_client()
        self.assertEqual(sb.signed("GET", TIMELINE, client())[0], 200)
        sb.control("POST", "/revoke")
        self.assertEqual(sb.signed("GET", TIMELINE, client())[0], 401)
        self.assertEqual(sb.signed("POST", UPDATE, client(), form={"status": "after revoke"})[0], 401)
        self.assertIn("revoked", self.log()[-1]["reason"])

    def test_canned_answers_take_the_next_requests(self):
        sb = self.sb
        client = self.account_client()
        target = "https://localhost:%d/elsewhere" % sb.info["api"]
        sb.control("POST", "/api/answer", {"path": UPDATE, "status": 307, "location": target})
        sb.control("POST", "/api/answer", {"path": TIMELINE, "status": 500, "body": "ab", "repeat": 3,
                                           "times": 2})
        status, headers, _ = sb.signed("POST", UPDATE, client(), form={"status": "redirected"})
        self.assertEqual((status, headers["Location"]), (307, target))
        self.assertEqual(sb.control("GET", "/posts")[1], [])
        for _ in range(2):
            self.assertEqual(sb.signed("GET", TIMELINE, client())[::2], (500, "ababab"))
        self.assertEqual(sb.signed("GET", TIMELINE, client())[0], 200)

    def test_silent_answer_never_comes(self):
        sb = self.sb
        sb.control("POST", "/api/answer", {"path": TIMELINE, "silent": True})
        conn = http.client.HTTPSConnection("127.0.0.1", sb.info["api"], context=sb.ctx, timeout=1)
        conn.request("GET", TIMELINE)
        with self.assertRaises(socket.timeout):
            conn.getresponse()
        conn.close()
        self.assertTrue(self.wait_for(lambda: any(e["reason"] == "silent" for e in self.log())))

    def test_clock_offset_moves_date_and_refuses_time_stamps(self):
        sb = self.sb
        client = self.account_client()
        sb.control("POST", "/clock", {"offset_seconds": 3600})
        try:
            status, headers, body = sb.signed("GET", TIMELINE, client())
            self.assertEqual((status, json.loads(body)["error"]), (401, "Timestamp out of bounds."))
            served = email.utils.parsedate_to_datetime(headers["Date"]).timestamp()
            self.assertAlmostEqual(served - time.time(), 3600, delta=60)
            status, _, body = sb.signed("POST", UPDATE, client(), form={"status": "late"})
            self.assertEqual(status, 401)
            self.assertIn("Timestamp out of bounds.", body)
        finally:
            sb.control("POST", "/clock", {"offset_seconds": 0})
        self.assertEqual(sb.signed("GET", TIMELINE, client())[0], 200)

    def test_plain_http_timeline(self):
        sb = self.sb
        client = self.account_client()
        status, _, body = sb.signed("GET", TIMELINE + "?count=131", client(), scheme="http")
        self.assertEqual((status, json.loads(body)), (200, []))
        self.assertEqual(self.log()[-1]["scheme"], "http")
        # Signed for https but sent in the clear: the base string differs.
        status, _, _ = sb.signed("GET", TIMELINE, client(), scheme="http", sign_url_scheme="https")
        self.assertEqual(status, 401)
        # Posting and the token dance stay TLS-only.
        self.assertEqual(sb.signed("POST", UPDATE, client(), form={"status": "x"}, scheme="http")[0], 403)

    def test_unknown_path_is_404(self):
        status, _, _ = self.sb.signed("GET", "/1/statuses/home_timeline.json", self.sb.client())
        self.assertEqual(status, 404)

    # -- streaming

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
            again = subprocess.Popen([sys.executable, SERVICE, "--state-dir", sb.dir.name,
                                      "--consumer-key", "K" * 25, "--consumer-secret", "S" * 40],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=sb.stderr)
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


if __name__ == "__main__":
    unittest.main()
