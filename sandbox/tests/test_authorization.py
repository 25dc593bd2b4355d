# SPDX-License-Identifier: MIT
"""The API host's OAuth 1.0a PIN flow: request token, authorization page, access token."""

import json
import re
from urllib.parse import parse_qsl

from .support import TIMELINE, SandboxTestCase


class AuthorizationTest(SandboxTestCase):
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
