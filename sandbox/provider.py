# SPDX-License-Identifier: MIT
"""The OAuth 1.0a provider: oauthlib's endpoints with a validator holding one
registered client, the request checks shared by the API and stream hosts, and
the token dance (request token, authorization page, access token)."""

import hmac
import re
import ssl
import time
from urllib.parse import parse_qsl, quote, urlsplit
from xml.sax.saxutils import escape as xml_escape

from oauthlib.common import urlencode
from oauthlib.oauth1 import (AccessTokenEndpoint, AuthorizationEndpoint, RequestTokenEndpoint,
                             RequestValidator, ResourceEndpoint)
from oauthlib.oauth1.rfc5849 import errors as oauth_errors
from oauthlib.oauth1.rfc5849 import utils as oauth_utils

from .httpbase import BaseHandler
from .state import ACCOUNT, make_pin

OAUTH_FAILURE = "Could not authenticate with OAuth."
TIMESTAMP_FAILURE = "Timestamp out of bounds."
TIMESTAMP_REASON = "timestamp out of bounds"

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
        # oauthlib checks the time stamp against the machine's clock; a test
        # may move the service's clock away from it.
        try:
            skew = abs(int(timestamp) - self.service.now())
        except ValueError:
            skew = 0
        if skew > self.timestamp_lifetime:
            self.service.add_reason(TIMESTAMP_REASON)
            return False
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
            if self.service.announce is not None:
                # The run command's helpful stand-in: whoever reads its
                # terminal approves, so the PIN is issued at once.
                pin = make_pin()
                self.service.request_tokens[token["oauth_token"]]["verifier"] = pin
                self.service.latest_pin = pin
                self.service.announce_pin(pin)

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
            self.service.save()

    def invalidate_request_token(self, client_key, request_token, request):
        with self.service.lock:
            self.service.request_tokens.pop(request_token, None)


class AccountAccessTokenEndpoint(AccessTokenEndpoint):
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


def install(service):
    """Attaches the OAuth endpoints to the service."""
    service.validator = Validator(service, secure=True)
    service.request_token_endpoint = RequestTokenEndpoint(service.validator)
    service.authorization_endpoint = AuthorizationEndpoint(service.validator, token_generator=make_pin)
    service.access_token_endpoint = AccountAccessTokenEndpoint(service.validator)
    service.resource_endpoint = ResourceEndpoint(service.validator)
    # The own-posts request travels over plain http; only that path uses this one.
    service.plain_resource_endpoint = ResourceEndpoint(Validator(service, secure=False))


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
    with service.lock:
        entry = service.request_tokens.get(token)
        if entry is not None and entry["verifier"] is not None:
            return entry["verifier"]   # approved already: the same PIN again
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


class TokenDance:
    """The OAuth token dance on the API host (mixed into its handler)."""

    def require_tls(self):
        if self.scheme == "https":
            return True
        self.answer(403, "text/plain", "SSL is required", False, "plain http refused")
        return False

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
