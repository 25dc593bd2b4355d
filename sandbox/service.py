#!/usr/bin/python3
"""Sandbox stand-in for the microblogging service.

A real OAuth 1.0a provider (signatures are checked by oauthlib) with the REST
and streaming endpoints the client uses, plus a plain-HTTP control port that
tests use to seed posts, inject stream bytes and read the request log.

Three servers, all bound to 127.0.0.1:
  api      HTTPS (plain HTTP is also accepted on the same port for the timeline)
  stream   HTTPS, the long-lived /2/user.json connection
  control  plain HTTP, JSON in and out

See README.md beside this file for the command line and the control API.
"""

import argparse
import base64
import calendar
import hmac
import json
import os
import queue
import random
import re
import secrets
import select
import signal
import socket
import ssl
import stat
import sys
import threading
import time
import traceback
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, quote, urlsplit
from xml.sax.saxutils import escape as xml_escape

from oauthlib.common import urlencode
from oauthlib.oauth1 import (AccessTokenEndpoint, AuthorizationEndpoint, RequestTokenEndpoint,
                             RequestValidator, ResourceEndpoint)
from oauthlib.oauth1.rfc5849 import errors as oauth_errors
from oauthlib.oauth1.rfc5849 import utils as oauth_utils

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tls  # noqa: E402  (sibling module)

DEFAULT_CONSUMER_KEY = "skirmishSandboxKey0001"                        # 22 letters/digits
DEFAULT_CONSUMER_SECRET = "skirmishSandboxSecret0123456789abcdefghijkl"  # 43 letters/digits

# The one account that every issued token belongs to.
ACCOUNT = {"id": 426791533, "screen_name": "skirmish_sandbox"}
# Accounts the account follows; the stream's preamble lists them and --simulate posts as them.
FRIENDS = [
    {"id": 14159265, "screen_name": "hanako_y"},
    {"id": 27182818, "screen_name": "taro_kichi"},
    {"id": 16180339, "screen_name": "morning_owl"},
    {"id": 57721566, "screen_name": "kite_runner_jp"},
]

FIRST_POST_ID = 22000000000
PIN_DIGITS = 7
MAX_LOG_ENTRIES = 20000

# ---------------------------------------------------------------- time stamps

_DAYS = ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")
_MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun",
           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")
_CREATED_AT = re.compile(r"^(%s) (%s) (\d\d) (\d\d):(\d\d):(\d\d) \+0000 (\d{4})$"
                         % ("|".join(_DAYS), "|".join(_MONTHS)))


def created_at_text(ts):
    """The service's layout, in UTC: "Wed Aug 27 13:08:45 +0000 2008" (no locale involved)."""
    t = time.gmtime(ts)
    return "%s %s %02d %02d:%02d:%02d +0000 %d" % (
        _DAYS[t.tm_wday], _MONTHS[t.tm_mon - 1], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year)


def parse_created_at(value):
    """Seconds since the epoch from the service's layout or a number; ValueError otherwise."""
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return int(value)
    m = _CREATED_AT.match(value) if isinstance(value, str) else None
    if not m:
        raise ValueError("created_at must look like 'Wed Aug 27 13:08:45 +0000 2008'")
    _, mon, day, hh, mm, ss, year = m.groups()
    return calendar.timegm((int(year), _MONTHS.index(mon) + 1, int(day),
                            int(hh), int(mm), int(ss), 0, 0, 0))


# ------------------------------------------------------------------ streams


class Delivery:
    """Bytes queued for one stream; the stream's thread reports when they are written."""

    def __init__(self, pieces, pause=0.0):
        self.pieces = [p for p in pieces if p]   # an empty chunk would end the body
        self.pause = pause
        self.done = threading.Event()
        self.ok = False

    def finish(self, ok):
        self.ok = ok
        self.done.set()


class Stream:
    """One open /2/user.json connection. Only its own thread writes to the socket."""

    CLOSE = object()

    def __init__(self):
        self.queue = queue.Queue()

    def submit(self, pieces, pause=0.0):
        delivery = Delivery(pieces, pause)
        self.queue.put(delivery)
        return delivery


# ------------------------------------------------------------- shared state


class Service:
    """Everything the servers share, guarded by one lock."""

    def __init__(self, consumer_key, consumer_secret, keepalive_seconds):
        self.lock = threading.RLock()
        self.consumer_key = consumer_key
        self.consumer_secret = consumer_secret
        self.keepalive_seconds = keepalive_seconds
        self.stopping = threading.Event()
        self.request_tokens = {}   # token -> {"secret", "client_key", "callback", "verifier"}
        self.access_tokens = {}    # token -> {"secret", "client_key"}
        self.nonces = {}           # (client_key, timestamp, nonce, token) -> time seen
        self.posts = []            # {"id", "text", "created": epoch seconds}
        self.next_id = FIRST_POST_ID
        self.log = []
        self.latest_pin = None
        self.streams = set()
        self.token_reply_spelling = "plain"
        # Why the current request was refused, filled in by the validator on this thread.
        self.local = threading.local()

        self.validator = Validator(self, secure=True)
        self.request_token_endpoint = RequestTokenEndpoint(self.validator)
        self.authorization_endpoint = AuthorizationEndpoint(self.validator, token_generator=make_pin)
        self.access_token_endpoint = TwitterAccessTokenEndpoint(self.validator)
        self.resource_endpoint = ResourceEndpoint(self.validator)
        # The own-posts request travels over plain http; only that path uses this one.
        self.plain_resource_endpoint = ResourceEndpoint(Validator(self, secure=False))

    # -- refusal reasons (per thread)

    def reset_reasons(self):
        self.local.reasons = []

    def add_reason(self, text):
        if not hasattr(self.local, "reasons"):
            self.local.reasons = []
        self.local.reasons.append(text)

    def reasons(self):
        return list(getattr(self.local, "reasons", []))

    # -- log

    def record(self, entry):
        with self.lock:
            self.log.append(entry)
            if len(self.log) > MAX_LOG_ENTRIES:
                del self.log[: len(self.log) - MAX_LOG_ENTRIES]

    # -- posts

    def post_json(self, post, user=ACCOUNT):
        return {"id": post["id"], "id_str": str(post["id"]), "text": post["text"],
                "created_at": created_at_text(post["created"]),
                "user": {"id": user["id"], "id_str": str(user["id"]),
                         "screen_name": user["screen_name"]}}

    def add_post(self, text, created=None):
        with self.lock:
            post = {"id": self.next_id, "text": text,
                    "created": int(time.time()) if created is None else created}
            self.next_id += 1
            self.posts.append(post)
            return post

    def posts_newest_first(self):
        with self.lock:
            return sorted(self.posts, key=lambda p: (p["created"], p["id"]), reverse=True)

    def is_duplicate(self, text):
        with self.lock:
            return any(p["text"] == text for p in self.posts)

    # -- streams

    def open_streams(self):
        with self.lock:
            return list(self.streams)

    def broadcast(self, pieces, pause=0.0, wait=5.0):
        """Queues pieces on every open stream; returns how many streams wrote them."""
        deliveries = [s.submit(pieces, pause) for s in self.open_streams()]
        deadline = time.monotonic() + wait + pause * len(pieces)
        for d in deliveries:
            d.done.wait(max(0.0, deadline - time.monotonic()))
        return sum(1 for d in deliveries if d.ok)

    def broadcast_message(self, message, wait=5.0):
        line = json.dumps(message, ensure_ascii=False, separators=(",", ":")) + "\r\n"
        return self.broadcast([line.encode("utf-8")], wait=wait)


def make_pin():
    return "".join(secrets.choice("0123456789") for _ in range(PIN_DIGITS))


# ---------------------------------------------------------------- validator


class Validator(RequestValidator):
    """One registered client; tokens live in the Service. Only HMAC-SHA1, as the real service."""

    def __init__(self, service, secure):
        super().__init__()
        self.service = service
        self.secure = secure

    # Formats oauthlib checks before anything else.
    @property
    def enforce_ssl(self):
        return self.secure

    @property
    def allowed_signature_methods(self):
        return ("HMAC-SHA1",)

    @property
    def client_key_length(self):
        n = len(self.service.consumer_key)
        return min(20, n), max(30, n)

    @property
    def verifier_length(self):
        # PINs have 7 digits; a mistyped one of another length is refused as a wrong verifier.
        return 1, 30

    # Dummies keep the timing of refusals alike; none of them is ever valid.
    dummy_client = "dummyClientKey00000000"
    dummy_request_token = "dummyRequestToken0000000000000"
    dummy_access_token = "dummyAccessToken00000000000000"
    _DUMMY_SECRET = "dummySecretThatSignsNothing000000000000000"

    def get_client_secret(self, client_key, request):
        if hmac.compare_digest(client_key, self.service.consumer_key):
            return self.service.consumer_secret
        return self._DUMMY_SECRET

    def get_request_token_secret(self, client_key, token, request):
        with self.service.lock:
            entry = self.service.request_tokens.get(token)
        return entry["secret"] if entry else self._DUMMY_SECRET

    def get_access_token_secret(self, client_key, token, request):
        with self.service.lock:
            entry = self.service.access_tokens.get(token)
        return entry["secret"] if entry else self._DUMMY_SECRET

    # Realms play no part here.
    def get_default_realms(self, client_key, request):
        return []

    def get_realms(self, token, request):
        return []

    def validate_requested_realms(self, client_key, realms, request):
        return True

    def validate_realms(self, client_key, token, request, uri=None, realms=None):
        return True

    def verify_realms(self, token, realms, request):
        return True

    # Only the out-of-band (PIN) flow.
    def validate_redirect_uri(self, client_key, redirect_uri, request):
        if redirect_uri != "oob":
            self.service.add_reason("oauth_callback must be oob")
            return False
        return True

    def get_redirect_uri(self, token, request):
        with self.service.lock:
            entry = self.service.request_tokens.get(token)
        return entry["callback"] if entry else "oob"

    def validate_client_key(self, client_key, request):
        if hmac.compare_digest(client_key, self.service.consumer_key):
            return True
        self.service.add_reason("unknown consumer key")
        return False

    def _token_of_client(self, tokens, client_key, token, reason):
        with self.service.lock:
            entry = tokens.get(token)
        if entry and entry["client_key"] == client_key:
            return True
        self.service.add_reason(reason)
        return False

    def validate_request_token(self, client_key, token, request):
        return self._token_of_client(self.service.request_tokens, client_key, token,
                                     "unknown or used request token")

    def validate_access_token(self, client_key, token, request):
        return self._token_of_client(self.service.access_tokens, client_key, token,
                                     "unknown or revoked access token")

    def validate_timestamp_and_nonce(self, client_key, timestamp, nonce, request,
                                     request_token=None, access_token=None):
        key = (client_key, timestamp, nonce, request_token or access_token)
        now = time.time()
        with self.service.lock:
            # Nonces older than the timestamp window can never be replayed: forget them.
            horizon = now - 2 * self.timestamp_lifetime
            for k in [k for k, seen in self.service.nonces.items() if seen < horizon]:
                del self.service.nonces[k]
            if key in self.service.nonces:
                self.service.add_reason("nonce already used")
                return False
            self.service.nonces[key] = now
        return True

    def validate_verifier(self, client_key, token, verifier, request):
        with self.service.lock:
            entry = self.service.request_tokens.get(token)
        expected = entry.get("verifier") if entry else None
        if expected and hmac.compare_digest(expected, verifier):
            return True
        self.service.add_reason("wrong verifier or token not authorized")
        return False

    def verify_request_token(self, token, request):
        with self.service.lock:
            return token in self.service.request_tokens

    def save_request_token(self, token, request):
        with self.service.lock:
            self.service.request_tokens[token["oauth_token"]] = {
                "secret": token["oauth_token_secret"], "client_key": request.client_key,
                "callback": request.redirect_uri, "verifier": None}

    def save_verifier(self, token, verifier, request):
        with self.service.lock:
            entry = self.service.request_tokens.get(token)
            if entry is not None:
                entry["verifier"] = verifier["oauth_verifier"]
                self.service.latest_pin = verifier["oauth_verifier"]

    def save_access_token(self, token, request):
        with self.service.lock:
            self.service.access_tokens[token["oauth_token"]] = {
                "secret": token["oauth_token_secret"], "client_key": request.client_key}

    def invalidate_request_token(self, client_key, request_token, request):
        with self.service.lock:
            self.service.request_tokens.pop(request_token, None)


class TwitterAccessTokenEndpoint(AccessTokenEndpoint):
    """Answers the token pair with the account's id and name, as the real service does."""

    def create_access_token(self, request, credentials):
        token = {
            "oauth_token": self.token_generator(),
            "oauth_token_secret": self.token_generator(),
            "user_id": str(ACCOUNT["id"]),
            "screen_name": ACCOUNT["screen_name"],
        }
        self.request_validator.save_access_token(token, request)
        return urlencode(token.items())


# -------------------------------------------------------------- HTTP layer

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

    def send_json(self, status, value):
        self.send(status, json.dumps(value, ensure_ascii=False), "application/json; charset=utf-8")


class OAuthHandler(BaseHandler):
    """Shared by the API and stream hosts: request parsing, OAuth checks, the log."""

    host_name = "api"

    def begin(self):
        """Parses the request; returns False (after answering 400) when it cannot be read."""
        self.service.reset_reasons()
        parts = urlsplit(self.path)
        self.req_path = parts.path
        self.req_query = parts.query
        self.scheme = "https" if isinstance(self.connection, ssl.SSLSocket) else "http"
        self.body = b""
        try:
            self.body = self.read_body() if self.command == "POST" else b""
        except ValueError as e:
            self.close_connection = True
            self.answer(400, "text/plain", str(e), False, str(e))
            return False
        return True

    def oauth_uri(self):
        """The URI oauthlib signs against: the scheme used and the loopback host the client named."""
        host = self.headers.get("Host") or ""
        if not re.fullmatch(r"(127\.0\.0\.1|localhost)(:\d+)?", host, re.IGNORECASE):
            host = "127.0.0.1:%d" % self.server.server_address[1]
        uri = "%s://%s%s" % (self.scheme, host, self.req_path)
        return uri + ("?" + self.req_query if self.req_query else "")

    def oauth_headers(self):
        return {k: self.headers[k] for k in ("Authorization", "Content-Type") if self.headers.get(k)}

    def body_text(self):
        return self.body.decode("utf-8", errors="replace")

    def is_form(self):
        return "application/x-www-form-urlencoded" in (self.headers.get("Content-Type") or "")

    def form(self):
        if not self.is_form():
            return {}
        return dict(parse_qsl(self.body_text(), keep_blank_values=True))

    def check_resource(self):
        """Validates a signed resource request; returns (ok, reason)."""
        endpoint = (self.service.resource_endpoint if self.scheme == "https"
                    else self.service.plain_resource_endpoint)
        try:
            valid, request = endpoint.validate_protected_resource_request(
                self.oauth_uri(), self.command, self.body_text(), self.oauth_headers())
        except Exception as e:  # oauthlib raises ValueError on undecodable input
            return False, "malformed request: %s" % e
        if valid:
            return True, "ok"
        return False, self.refusal_reason(endpoint, request)

    def refusal_reason(self, endpoint, request):
        if request is None:
            return "malformed or missing OAuth parameters"
        try:
            endpoint._check_transport_security(request)
            endpoint._check_mandatory_parameters(request)
        except oauth_errors.OAuth1Error as e:
            return e.description or e.error
        reasons = self.service.reasons()
        if not request.resource_owner_key:
            reasons.append("missing oauth_token")
        if request.validator_log.get("signature") is False:
            reasons.append("invalid signature")
        return "; ".join(reasons) or "OAuth check failed"

    def answer(self, status, content_type, body, accepted, reason, extra_headers=None):
        """Sends the answer and records the request in the log."""
        self.log_request_entry(status, accepted, reason)
        self.send(status, body, content_type, extra_headers)

    def log_request_entry(self, status, accepted, reason):
        try:
            authorization = dict(oauth_utils.parse_authorization_header(
                self.headers.get("Authorization") or ""))
        except ValueError:
            authorization = {}
        strip = lambda d: {k: v for k, v in d.items() if k != "oauth_signature"}
        self.service.record({
            "host": self.host_name, "scheme": self.scheme, "method": self.command,
            "path": self.req_path,
            "query": strip(dict(parse_qsl(self.req_query, keep_blank_values=True))),
            "form": strip(self.form()), "authorization": strip(authorization),
            "status": status, "accepted": accepted, "reason": reason,
        })


# -------------------------------------------------------------- API host

UPDATE_PATH = "/1/statuses/update.xml"
TIMELINE_PATH = "/1/statuses/user_timeline.json"
OAUTH_FAILURE = "Could not authenticate with OAuth."


def xml_error(request_path, message):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<hash>\n  <request>%s</request>\n'
            '  <error>%s</error>\n</hash>\n' % (xml_escape(request_path), xml_escape(message)))


def xml_status(post):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<status>\n'
            '  <created_at>%s</created_at>\n  <id>%d</id>\n  <text>%s</text>\n'
            '  <user>\n    <id>%d</id>\n    <screen_name>%s</screen_name>\n  </user>\n</status>\n'
            % (created_at_text(post["created"]), post["id"], xml_escape(post["text"]),
               ACCOUNT["id"], xml_escape(ACCOUNT["screen_name"])))


AUTHORIZE_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Authorize app</title></head>
<body>
<h1>Authorize skirmish to use your account?</h1>
<p>Signed in as @{screen_name}. The application will be able to read your posts and post for you.</p>
<form method="post" action="/oauth/authorize">
<input type="hidden" name="oauth_token" value="{token}">
<input type="submit" id="allow" value="Authorize app">
</form>
</body></html>
"""

PIN_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Authorized</title></head>
<body>
<h1>You have authorized skirmish.</h1>
<p>Type this PIN into the application to complete the authorization:</p>
<p><code id="pin">{pin}</code></p>
</body></html>
"""

ERROR_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Error</title></head>
<body><h1>{message}</h1></body></html>
"""


def grant(service, token, uri):
    """Authorizes a request token as its owner; returns the PIN, or None for an unknown token."""
    try:
        _, body, status = service.authorization_endpoint.create_authorization_response(
            uri + "?" + "oauth_token=" + oauth_utils.escape(token))
    except (oauth_errors.OAuth1Error, ValueError):
        return None
    if status != 200:
        return None
    return dict(parse_qsl(body)).get("oauth_verifier")


TOKEN_REPLY_SPELLINGS = ("plain", "percent-encoded", "repeated-mixed-case")


def respell_token_reply(body, spelling):
    """The same token reply with its parameter names spelled another way, as
    some services do: every name percent-encoded (underscores too), or the
    secret repeated under names of other cases."""
    pairs = parse_qsl(body, keep_blank_values=True)
    if spelling == "percent-encoded":
        return "&".join(quote(name, safe="").replace("_", "%5F") + "=" + quote(value, safe="")
                        for name, value in pairs)
    if spelling == "repeated-mixed-case":
        secret = dict(pairs)["oauth_token_secret"]
        return urlencode(pairs + [("OAUTH_TOKEN_SECRET", secret), ("oauth_token_secret", secret),
                                  ("Oauth_Token_Secret", secret)])
    return body


class ApiHandler(OAuthHandler):
    host_name = "api"

    def do_GET(self):
        if not self.begin():
            return
        if self.req_path == "/oauth/authorize":
            self.authorize_page()
        elif self.req_path == TIMELINE_PATH:
            self.user_timeline()
        else:
            self.not_found()

    def do_POST(self):
        if not self.begin():
            return
        routes = {"/oauth/request_token": self.request_token,
                  "/oauth/authorize": self.authorize_grant,
                  "/oauth/access_token": self.access_token,
                  UPDATE_PATH: self.update}
        handler = routes.get(self.req_path)
        if handler:
            handler()
        else:
            self.not_found()

    def not_found(self):
        self.answer(404, "application/json",
                            json.dumps({"error": "Not found", "request": self.req_path}),
                            False, "no such endpoint")

    def require_tls(self):
        if self.scheme == "https":
            return True
        self.answer(403, "text/plain", "SSL is required", False, "plain http refused")
        return False

    # -- OAuth token dance

    def token_step(self, endpoint_method, respell=False):
        if not self.require_tls():
            return
        try:
            headers, body, status = endpoint_method(
                self.oauth_uri(), self.command, self.body_text(), self.oauth_headers())
        except Exception as e:
            headers, body, status = {}, "error=invalid_request", 400
            self.service.add_reason("malformed request: %s" % e)
        if status == 200:
            if respell:
                with self.service.lock:
                    body = respell_token_reply(body, self.service.token_reply_spelling)
            reason = "ok"
        else:
            reasons = self.service.reasons()
            if body:
                reasons.append(dict(parse_qsl(body)).get("error_description") or body)
            if status == 401 and not reasons:
                reasons.append("invalid signature")
            reason = "; ".join(reasons) or "refused"
        self.answer(status, headers.get("Content-Type", "text/plain"),
                            body or OAUTH_FAILURE, status == 200, reason)

    def request_token(self):
        self.token_step(self.service.request_token_endpoint.create_request_token_response,
                        respell=True)

    def access_token(self):
        self.token_step(self.service.access_token_endpoint.create_access_token_response)

    def authorize_page(self):
        if not self.require_tls():
            return
        token = dict(parse_qsl(self.req_query)).get("oauth_token", "")
        with self.service.lock:
            known = token in self.service.request_tokens
        if not known:
            page = ERROR_PAGE.format(message="This authorization request is not valid any more.")
            self.answer(403, "text/html; charset=utf-8", page, False, "unknown request token")
            return
        page = AUTHORIZE_PAGE.format(token=xml_escape(token, {'"': "&quot;"}),
                                     screen_name=xml_escape(ACCOUNT["screen_name"]))
        self.answer(200, "text/html; charset=utf-8", page, True, "ok")

    def authorize_grant(self):
        if not self.require_tls():
            return
        token = self.form().get("oauth_token", "")
        pin = grant(self.service, token, self.oauth_uri().split("?")[0]) if token else None
        if pin is None:
            page = ERROR_PAGE.format(message="This authorization request is not valid any more.")
            self.answer(403, "text/html; charset=utf-8", page, False, "unknown request token")
            return
        self.answer(200, "text/html; charset=utf-8", PIN_PAGE.format(pin=pin), True, "ok")

    # -- REST

    def user_timeline(self):
        ok, reason = self.check_resource()
        if not ok:
            self.answer(401, "application/json; charset=utf-8",
                                json.dumps({"error": OAUTH_FAILURE, "request": self.req_path}),
                                False, reason)
            return
        try:
            count = int(dict(parse_qsl(self.req_query)).get("count", "20"))
        except ValueError:
            count = 20
        count = max(1, min(count, 200))
        posts = [self.service.post_json(p) for p in self.service.posts_newest_first()[:count]]
        self.answer(200, "application/json; charset=utf-8",
                            json.dumps(posts, ensure_ascii=False), True, "ok")

    def update(self):
        xml = "application/xml; charset=utf-8"
        if not self.require_tls():
            return
        ok, reason = self.check_resource()
        if not ok:
            self.answer(401, xml, xml_error(UPDATE_PATH, OAUTH_FAILURE), False, reason)
            return
        text = self.form().get("status")
        if not text:
            self.answer(403, xml, xml_error(UPDATE_PATH, "Status is missing."),
                                False, "no status parameter")
            return
        with self.service.lock:
            duplicate = self.service.is_duplicate(text)
            post = None if duplicate else self.service.add_post(text)
        if duplicate:
            self.answer(403, xml, xml_error(UPDATE_PATH, "Status is a duplicate."),
                                False, "Status is a duplicate.")
            return
        self.answer(200, xml, xml_status(post), True, "ok")
        # The account's own stream shows the new post as it happens.
        threading.Thread(target=self.service.broadcast_message,
                         args=(self.service.post_json(post),), daemon=True).start()


# ----------------------------------------------------------- stream host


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
        self.log_request_entry(200, True, "ok")
        self.close_connection = True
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
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Transfer-Encoding", "chunked")
        self.send_header("Connection", "close")
        self.end_headers()
        friends = {"friends": [f["id"] for f in FRIENDS]}
        self.write_chunk(json.dumps(friends, separators=(",", ":")).encode() + b"\r\n")

        interval = self.service.keepalive_seconds
        next_keepalive = time.monotonic() + interval
        while not self.service.stopping.is_set():
            wait = next_keepalive - time.monotonic()
            if wait <= 0:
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
            try:
                for i, piece in enumerate(item.pieces):
                    if i and item.pause:
                        time.sleep(item.pause)
                    self.write_chunk(piece)
            except BaseException:
                item.finish(False)
                raise
            item.finish(True)


# ---------------------------------------------------------- control port


class ControlHandler(BaseHandler):
    """Plain-HTTP JSON API for tests. Never reveals token or consumer secrets."""

    timeout = 30

    def read_json(self):
        body = self.read_body()
        if not body.strip():
            return {}
        value = json.loads(body.decode("utf-8"))
        if not isinstance(value, dict):
            raise ValueError("a JSON object is expected")
        return value

    def do_GET(self):
        path = urlsplit(self.path).path
        svc = self.service
        if path == "/log":
            with svc.lock:
                entries = list(svc.log)
            self.send_json(200, entries)
        elif path == "/posts":
            self.send_json(200, [svc.post_json(p) for p in svc.posts_newest_first()])
        elif path == "/streams":
            self.send_json(200, {"open": len(svc.open_streams())})
        elif path == "/pin":
            with svc.lock:
                pin = svc.latest_pin
            self.send_json(200, {"pin": pin})
        else:
            self.send_json(404, {"error": "unknown control path"})

    def do_POST(self):
        path = urlsplit(self.path).path
        try:
            data = self.read_json()
            routes = {"/log/clear": self.clear_log, "/posts": self.seed_post,
                      "/posts/clear": self.clear_posts, "/revoke": self.revoke,
                      "/stream/inject": self.inject, "/stream/close": self.close_streams,
                      "/authorize": self.authorize, "/token_reply": self.token_reply}
            handler = routes.get(path)
            if handler is None:
                self.send_json(404, {"error": "unknown control path"})
            else:
                handler(data)
        except (ValueError, TypeError, KeyError) as e:
            self.send_json(400, {"error": str(e)})

    def clear_log(self, data):
        with self.service.lock:
            self.service.log.clear()
        self.send_json(200, {"ok": True})

    def seed_post(self, data):
        text = data["text"]
        if not isinstance(text, str):
            raise ValueError("text must be a string")
        created = parse_created_at(data["created_at"]) if data.get("created_at") is not None else None
        post = self.service.add_post(text, created)
        self.send_json(200, self.service.post_json(post))

    def clear_posts(self, data):
        with self.service.lock:
            self.service.posts.clear()
        self.send_json(200, {"ok": True})

    def revoke(self, data):
        with self.service.lock:
            revoked = len(self.service.access_tokens)
            self.service.access_tokens.clear()
        self.send_json(200, {"revoked": revoked})

    def inject(self, data):
        if "raw_base64" in data:
            delivered = self.service.broadcast([base64.b64decode(data["raw_base64"], validate=True)])
        elif "pieces_base64" in data:
            pieces = [base64.b64decode(p, validate=True) for p in data["pieces_base64"]]
            delivered = self.service.broadcast(pieces, pause=0.02)
        elif "message" in data:
            delivered = self.service.broadcast_message(data["message"])
        else:
            raise ValueError("give raw_base64, pieces_base64 or message")
        self.send_json(200, {"delivered": delivered})

    def close_streams(self, data):
        streams = self.service.open_streams()
        for s in streams:
            s.queue.put(Stream.CLOSE)
        self.send_json(200, {"closed": len(streams)})

    def token_reply(self, data):
        spelling = data["spelling"]
        if spelling not in TOKEN_REPLY_SPELLINGS:
            raise ValueError("spelling is one of " + ", ".join(TOKEN_REPLY_SPELLINGS))
        with self.service.lock:
            self.service.token_reply_spelling = spelling
        self.send_json(200, {"spelling": spelling})

    def authorize(self, data):
        token = data["oauth_token"]
        port = self.service.api_port
        pin = grant(self.service, str(token), "https://127.0.0.1:%d/oauth/authorize" % port)
        if pin is None:
            self.send_json(404, {"error": "unknown request token"})
        else:
            self.send_json(200, {"pin": pin})


# ------------------------------------------------------------- simulation

SIMULATED_TEXTS = [
    "おはようございます。今日もいい天気ですね",
    "駅前の新しいラーメン屋、思ったより並んでた",
    "Just finished the morning run, 10 km in the rain",
    "会議が長引いて昼ごはんを食べそびれた",
    "Reading about OAuth signatures again. Percent-encoding everything twice is a rite of passage",
    "猫が キーボードの上で 寝ている",
    "Coffee number three. Send help",
    "桜がもうすぐ咲きそう 🌸",
    "The train is late again, 15 minutes and counting",
    "新しいキーボードを買いました、打ちやすい!",
    "Weekend plans: nothing at all, and it will be great",
    "夕焼けがきれいだった & 空気が冷たい <冬>",
]


def simulated_post(service):
    friend = random.choice(FRIENDS)
    text = random.choice(SIMULATED_TEXTS)
    if random.random() < 0.5:
        text += " #skirmish"
    with service.lock:
        post_id = service.next_id
        service.next_id += 1
    return service.post_json({"id": post_id, "text": text, "created": int(time.time())}, friend)


def simulate(service):
    while not service.stopping.wait(random.uniform(2.0, 5.0)):
        service.broadcast_message(simulated_post(service), wait=1.0)


def seed_history(service, count=15):
    now = int(time.time())
    samples = SIMULATED_TEXTS + ["Testing the sandbox #skirmish"]
    for i in range(count, 0, -1):
        text = "%s (%d) #skirmish" % (samples[i % len(samples)], i)
        service.add_post(text, now - i * 3 * 3600 - random.randint(0, 3000))


# ------------------------------------------------------------------- main


def watch_parent(stop):
    """Stops the service when the parent dies or closes our stdin (QProcess keeps it open)."""
    parent = os.getppid()
    try:
        mode = os.fstat(0).st_mode
    except OSError:
        mode = 0
    # Only a pipe or socket tells us anything; /dev/null or a terminal would stop us at once.
    if stat.S_ISFIFO(mode) or stat.S_ISSOCK(mode):
        def read_stdin():
            try:
                while os.read(0, 4096):
                    pass
            except OSError:
                pass
            stop.set()
        threading.Thread(target=read_stdin, daemon=True).start()

    def poll_parent():
        while not stop.wait(0.5):
            if os.getppid() != parent:
                stop.set()
    threading.Thread(target=poll_parent, daemon=True).start()


def parse_args(argv):
    p = argparse.ArgumentParser(description="Sandbox stand-in for the microblogging service.")
    p.add_argument("--state-dir", required=True, help="folder for the TLS material")
    p.add_argument("--api-port", type=int, default=0)
    p.add_argument("--stream-port", type=int, default=0)
    p.add_argument("--control-port", type=int, default=0)
    p.add_argument("--consumer-key", default=DEFAULT_CONSUMER_KEY)
    p.add_argument("--consumer-secret", default=DEFAULT_CONSUMER_SECRET)
    p.add_argument("--keepalive-seconds", type=float, default=5.0)
    p.add_argument("--simulate", action="store_true",
                   help="seed older posts and send other accounts' posts to open streams")
    args = p.parse_args(argv)
    if args.keepalive_seconds <= 0:
        p.error("--keepalive-seconds must be positive")
    if not args.consumer_key or not args.consumer_secret:
        p.error("the consumer key and secret must not be empty")
    return args


def main(argv=None):
    args = parse_args(argv)
    stop = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: stop.set())
    watch_parent(stop)

    material = tls.ensure_material(args.state_dir)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(material["server_cert"], material["server_key"])
    context.set_alpn_protocols(["http/1.1"])  # clients must not try HTTP/2 here

    service = Service(args.consumer_key, args.consumer_secret, args.keepalive_seconds)
    api = SandboxServer(args.api_port, ApiHandler, service, "api", context, allow_plain=True)
    stream = SandboxServer(args.stream_port, StreamHandler, service, "stream", context)
    control = SandboxServer(args.control_port, ControlHandler, service, "control")
    service.api_port = api.server_address[1]
    servers = (api, stream, control)
    for server in servers:
        threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2},
                         daemon=True).start()

    if args.simulate:
        seed_history(service)
        threading.Thread(target=simulate, args=(service,), daemon=True).start()

    print(json.dumps({"api": api.server_address[1], "stream": stream.server_address[1],
                      "control": control.server_address[1], "ca": material["ca"],
                      "unrelated_ca": material["unrelated_ca"],
                      "consumer_key": args.consumer_key,
                      "consumer_secret": args.consumer_secret}), flush=True)

    while not stop.wait(0.5):
        pass
    service.stopping.set()
    for server in servers:
        server.shutdown()
        server.server_close()
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(0)
