# SPDX-License-Identifier: MIT
"""The control port: a plain-HTTP JSON API for tests (seed posts, inject
stream bytes, read the request log). Never reveals token or consumer secrets."""

import base64
import hmac
import json
from urllib.parse import urlsplit

from .httpbase import BaseHandler
from .provider import TOKEN_REPLY_SPELLINGS, grant
from .state import FLAPPING_MODES, Stream, parse_created_at

SECRET_HEADER = "X-Sandbox-Secret"


class ControlHandler(BaseHandler):
    """Plain-HTTP JSON API for tests. Never reveals token or consumer secrets.
    Every request carries the secret of the state folder's control.secret in
    the X-Sandbox-Secret header; any other caller (another local user) gets 403."""

    timeout = 30

    def admitted(self):
        given = (self.headers.get(SECRET_HEADER) or "").encode("utf-8", "replace")
        expected = (self.service.control_secret or "").encode("utf-8")
        if expected and hmac.compare_digest(given, expected):
            return True
        # The body is left unread: the connection ends with the answer.
        self.close_connection = True
        self.send_json(403, {"error": "the control port needs the secret of the service's state folder"})
        return False

    def read_json(self):
        body = self.read_body()
        if not body.strip():
            return {}
        value = json.loads(body.decode("utf-8"))
        if not isinstance(value, dict):
            raise ValueError("a JSON object is expected")
        return value

    def do_GET(self):
        if not self.admitted():
            return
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
        if not self.admitted():
            return
        path = urlsplit(self.path).path
        try:
            data = self.read_json()
            routes = {"/log/clear": self.clear_log, "/posts": self.seed_post,
                      "/posts/clear": self.clear_posts, "/revoke": self.revoke,
                      "/stream/inject": self.inject, "/stream/close": self.close_streams,
                      "/stream/drop": self.drop_streams, "/stream/stall": self.stall_streams,
                      "/stream/next": self.script_stream_answers, "/stream/flap": self.flap,
                      "/authorize": self.authorize, "/api/answer": self.api_answer,
                      "/clock": self.set_clock, "/token_reply": self.token_reply}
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
            self.service.save()
        self.send_json(200, {"ok": True})

    def revoke(self, data):
        with self.service.lock:
            revoked = len(self.service.access_tokens)
            self.service.access_tokens.clear()
            self.service.save()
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

    def signal_streams(self, signal):
        streams = self.service.open_streams()
        for s in streams:
            s.queue.put(signal)
        return len(streams)

    def close_streams(self, data):
        self.send_json(200, {"closed": self.signal_streams(Stream.CLOSE)})

    def drop_streams(self, data):
        self.send_json(200, {"dropped": self.signal_streams(Stream.DROP)})

    def stall_streams(self, data):
        self.send_json(200, {"stalled": self.signal_streams(Stream.STALL)})

    def script_stream_answers(self, data):
        status = data["status"]
        if not isinstance(status, int) or isinstance(status, bool) or not 100 <= status <= 599:
            raise ValueError("status must be an HTTP status code")
        body = data.get("body", "")
        content_type = data.get("content_type", "application/json; charset=utf-8")
        count = data.get("count", 1)
        if not isinstance(body, str) or not isinstance(content_type, str):
            raise ValueError("body and content_type must be strings")
        if not isinstance(count, int) or isinstance(count, bool) or count < 1:
            raise ValueError("count must be a positive number")
        location = data.get("location")
        if location is not None and not isinstance(location, str):
            raise ValueError("location must be a string")
        answer = {"status": status, "body": body, "content_type": content_type, "location": location}
        self.service.script_stream_answers(answer, count)
        self.send_json(200, {"scripted": count})

    def flap(self, data):
        mode = data.get("mode")
        text = data.get("text")
        if mode is not None and mode not in FLAPPING_MODES:
            raise ValueError("mode is null or one of " + ", ".join(FLAPPING_MODES))
        if text is not None and not isinstance(text, str):
            raise ValueError("text must be a string")
        self.service.set_flapping(mode, text)
        self.send_json(200, {"mode": mode})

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

    def api_answer(self, data):
        path = data["path"]
        if not isinstance(path, str) or not path.startswith("/"):
            raise ValueError("path must be an absolute path")
        answer = {k: data[k] for k in ("status", "location", "body", "repeat", "content_type", "silent", "unannounced")
                  if k in data}
        times = int(data.get("times", 1))
        with self.service.lock:
            self.service.api_answers.setdefault(path, []).extend([answer] * times)
        self.send_json(200, {"queued": times})

    def set_clock(self, data):
        offset = int(data["offset_seconds"])
        with self.service.lock:
            self.service.clock_offset = offset
        self.send_json(200, {"offset_seconds": offset})
