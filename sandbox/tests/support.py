# SPDX-License-Identifier: MIT
"""What the sandbox's self-tests share: a running service driven like a client
would drive it, with OAuth 1.0a signatures made by oauthlib's Client, over TLS
that trusts only the sandbox CA.

Run from the project root:  /usr/bin/python3 -m unittest discover -v -s sandbox/tests -t .
"""

import http.client
import json
import os
import re
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
from urllib.parse import parse_qsl, urlencode

from oauthlib.oauth1 import Client

# The project root: the service runs as a module of the sandbox package from there.
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CREATED_AT = re.compile(r"^(Mon|Tue|Wed|Thu|Fri|Sat|Sun) "
                        r"(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                        r"\d\d \d\d:\d\d:\d\d \+0000 \d{4}$")
UPDATE = "/1/statuses/update.xml"
TIMELINE = "/1/statuses/user_timeline.json"


def xml_error(message):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<hash>\n'
            '  <request>/1/statuses/update.xml</request>\n'
            '  <error>%s</error>\n</hash>\n' % message)



def start_service(args, stderr):
    """Starts the service as its callers do; stdin stays an open pipe, as QProcess keeps it."""
    return subprocess.Popen([sys.executable, "-m", "sandbox.service", *args], cwd=ROOT,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=stderr)


class Sandbox:
    """A running service process and helpers to talk to it."""

    def __init__(self, *extra_args, state_dir=None):
        # A state folder of its own unless it continues another service's.
        self.dir = tempfile.TemporaryDirectory(prefix="sandbox-test-")
        self.state_dir = state_dir or self.dir.name
        # Diagnostics go to a file: an unread pipe could fill up and stall the service.
        self.stderr_path = os.path.join(self.dir.name, "stderr.txt")
        self.stderr = open(self.stderr_path, "wb")
        self.proc = start_service(["--state-dir", self.state_dir, *extra_args], self.stderr)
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


class SandboxTestCase(unittest.TestCase):
    """Tests sharing one service started with a keep-alive every second."""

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
