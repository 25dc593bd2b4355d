# SPDX-License-Identifier: MIT
"""The API host's REST endpoints: the account's own posts and posting a status."""

import json
import threading
from urllib.parse import parse_qsl
from xml.sax.saxutils import escape as xml_escape

from .httpbase import DISCONNECTS
from .provider import OAUTH_FAILURE, TIMESTAMP_FAILURE, TIMESTAMP_REASON, OAuthHandler, TokenDance
from .state import ACCOUNT, created_at_text

UPDATE_PATH = "/1/statuses/update.xml"
TIMELINE_PATH = "/1/statuses/user_timeline.json"


def xml_error(request_path, message):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<hash>\n  <request>%s</request>\n'
            '  <error>%s</error>\n</hash>\n' % (xml_escape(request_path), xml_escape(message)))


def xml_status(post):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<status>\n'
            '  <created_at>%s</created_at>\n  <id>%d</id>\n  <text>%s</text>\n'
            '  <user>\n    <id>%d</id>\n    <screen_name>%s</screen_name>\n  </user>\n</status>\n'
            % (created_at_text(post["created"]), post["id"], xml_escape(post["text"]),
               ACCOUNT["id"], xml_escape(ACCOUNT["screen_name"])))


class ApiHandler(TokenDance, OAuthHandler):
    host_name = "api"

    def do_GET(self):
        if not self.begin() or self.canned_answer():
            return
        if self.req_path == "/oauth/authorize":
            self.authorize_page()
        elif self.req_path == TIMELINE_PATH:
            self.user_timeline()
        else:
            self.not_found()

    def do_POST(self):
        if not self.begin() or self.canned_answer():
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

    def canned_answer(self):
        """Answers with what the control port set for this path, if anything."""
        answer = self.service.take_api_answer(self.req_path)
        if answer is None:
            return False
        if answer.get("silent"):
            # Takes the request and never answers, until the client hangs up.
            self.log_request_entry(0, False, "silent")
            self.close_connection = True
            try:
                while self.rfile.read(1):
                    pass
            except DISCONNECTS + (OSError,):
                pass
            return True
        headers = {"Location": answer["location"]} if answer.get("location") else None
        status = int(answer.get("status", 500))
        content_type = answer.get("content_type", "text/plain; charset=utf-8")
        repeat = int(answer.get("repeat", 1))
        if repeat == 1 and not answer.get("unannounced"):
            self.answer(status, content_type, answer.get("body", ""), False, "canned answer", headers)
        else:
            # Written piece by piece: a body of hundreds of megabytes is never held whole.
            self.log_request_entry(status, False, "canned answer")
            self.send_repeated(status, answer.get("body", ""), repeat, content_type, headers,
                               announce_length=not answer.get("unannounced"))
        return True

    @staticmethod
    def oauth_failure(reason):
        return TIMESTAMP_FAILURE if TIMESTAMP_REASON in reason else OAUTH_FAILURE

    def not_found(self):
        self.answer(404, "application/json",
                            json.dumps({"error": "Not found", "request": self.req_path}),
                            False, "no such endpoint")

    # -- REST

    def user_timeline(self):
        ok, reason = self.check_resource()
        if not ok:
            self.answer(401, "application/json; charset=utf-8",
                                json.dumps({"error": self.oauth_failure(reason), "request": self.req_path}),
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
            self.answer(401, xml, xml_error(UPDATE_PATH, self.oauth_failure(reason)), False, reason)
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
