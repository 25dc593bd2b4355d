# SPDX-License-Identifier: MIT
"""The sandbox's shared state: the account, its posts, the issued tokens, the
open streams and the request log, guarded by one lock."""

import calendar
import json
import os
import queue
import re
import secrets
import tempfile
import threading
import time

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

# Ways a flapping service answers every stream request: a 2xx answer that
# closes after one byte, after one keep-alive line, after one post, or 200
# (with the friends preamble) and 503 by turns.
FLAPPING_MODES = ("byte", "keepalive", "post", "alternate")
FLAPPING_TEXT = "flapping #skirmish"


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

    CLOSE = object()  # end the body with its terminating chunk
    DROP = object()   # cut the connection mid-body, as a failing network does
    STALL = object()  # keep the connection open and send nothing more, not even keep-alives

    def __init__(self):
        self.queue = queue.Queue()

    def submit(self, pieces, pause=0.0):
        delivery = Delivery(pieces, pause)
        self.queue.put(delivery)
        return delivery


# ------------------------------------------------------------- shared state


class Service:
    """Everything the servers share, guarded by one lock."""

    def __init__(self, consumer_key, consumer_secret, keepalive_seconds, state_path=None,
                 announce=None):
        self.lock = threading.RLock()
        # Where the account's lasting state is kept across restarts (None: nowhere).
        self.state_path = state_path
        # What every control request must carry (None: the control port admits nobody).
        self.control_secret = None
        # A stream that gets the PIN of each authorization waiting for approval (None: none).
        self.announce = announce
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
        # Answers for the next stream requests instead of a stream: {"status", "body", "content_type", "location"}.
        self.stream_answers = []
        # How every stream request is answered while the service flaps (None: a
        # stream that holds), and how many requests the current flapping has had.
        self.flapping = None
        self.flapping_text = FLAPPING_TEXT
        self.flapping_requests = 0
        self.token_reply_spelling = "plain"
        # Why the current request was refused, filled in by the validator on this thread.
        self.local = threading.local()
        # The OAuth validator and endpoints, attached by provider.install().
        self.validator = None
        self.request_token_endpoint = None
        self.authorization_endpoint = None
        self.access_token_endpoint = None
        self.resource_endpoint = None
        self.plain_resource_endpoint = None  # checks signatures made for http:// addresses
        # The API host's port, known once its server is bound.
        self.api_port = None
        # Test controls: how far the service's clock is ahead of the machine's,
        # and canned answers for the next API requests to a path.
        self.clock_offset = 0
        self.api_answers = {}      # path -> [answer, ...], used in order

    def now(self):
        """The service's clock: the machine's, moved by the test's offset."""
        return time.time() + self.clock_offset

    def take_api_answer(self, path):
        with self.lock:
            answers = self.api_answers.get(path)
            return answers.pop(0) if answers else None

    # -- lasting state: consumer pair, access tokens, posts

    def load(self):
        """Takes the kept state, if any; True when there was one."""
        if not self.state_path or not os.path.exists(self.state_path):
            return False
        with open(self.state_path, encoding="utf-8") as f:
            kept = json.load(f)
        with self.lock:
            self.consumer_key = kept["consumer_key"]
            self.consumer_secret = kept["consumer_secret"]
            self.access_tokens = kept["access_tokens"]
            self.posts = kept["posts"]
            self.next_id = max([kept.get("next_id", FIRST_POST_ID)] + [p["id"] + 1 for p in self.posts])
        return True

    def save(self):
        """Writes the lasting state (owner-only: it holds token secrets) in one step."""
        if not self.state_path:
            return
        with self.lock:
            kept = {"consumer_key": self.consumer_key, "consumer_secret": self.consumer_secret,
                    "access_tokens": self.access_tokens, "posts": self.posts,
                    "next_id": self.next_id}
            write_exclusively(self.state_path, json.dumps(kept, ensure_ascii=False))

    def announce_pin(self, pin):
        if self.announce is not None:
            self.announce.write("Sandbox: PIN for the authorization waiting for approval: %s\n" % pin)
            self.announce.flush()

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
            self.save()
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

    def script_stream_answers(self, answer, count):
        with self.lock:
            self.stream_answers.extend([answer] * count)

    def take_stream_answer(self):
        """The scripted answer for this stream request, or None to open a stream."""
        with self.lock:
            return self.stream_answers.pop(0) if self.stream_answers else None

    def set_flapping(self, mode, text=None):
        with self.lock:
            self.flapping = mode
            self.flapping_text = text or FLAPPING_TEXT
            self.flapping_requests = 0

    def take_flapping_answer(self):
        """How this stream request is answered while the service flaps: (mode, text), or None."""
        with self.lock:
            if self.flapping is None:
                return None
            mode = self.flapping
            if mode == "alternate":
                # 200 first, then 503, and so on.
                mode = "503" if self.flapping_requests % 2 else "preamble"
            self.flapping_requests += 1
            return mode, self.flapping_text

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


def write_exclusively(path, text):
    """Writes text to path in one step, owner-only: through a temporary file of
    a fresh name that is created exclusively (so a link or file planted under
    any name is never followed or reused), then renamed over path."""
    folder, name = os.path.split(path)
    fd, temporary = tempfile.mkstemp(prefix="." + name + ".", suffix=".tmp", dir=folder or ".")
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise


def make_owner_only_folder(folder):
    """Makes folder (and missing parents) and gives it mode 0700: it holds token
    secrets and the control port's secret."""
    os.makedirs(folder, mode=0o700, exist_ok=True)
    os.chmod(folder, 0o700)


CONTROL_SECRET_FILE = "control.secret"


def make_control_secret(folder):
    """A fresh secret for the control port, written owner-only into the state
    folder, where the callers that may drive the service read it."""
    secret = secrets.token_urlsafe(32)
    write_exclusively(os.path.join(folder, CONTROL_SECRET_FILE), secret + "\n")
    return secret


def make_pin():
    return "".join(secrets.choice("0123456789") for _ in range(PIN_DIGITS))
