# SPDX-License-Identifier: MIT
"""The API host's REST endpoints (own posts, posting) and the control port's
answers, clock and revocation that act on them."""

import email.utils
import http.client
import json
import socket
import time
from urllib.parse import urlencode

from .support import CREATED_AT, TIMELINE, UPDATE, SandboxTestCase, xml_error


class ApiTest(SandboxTestCase):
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
