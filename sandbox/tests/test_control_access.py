# SPDX-License-Identifier: MIT
"""Who may drive the sandbox service: the control port answers only callers
that hold the secret from the state folder, the folder is the owner's alone,
and the kept state is never written through a planted link.

Run from the project root:  /usr/bin/python3 -m unittest -v sandbox.tests.test_control_access
"""

import json
import os
import pwd
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

from .support import Sandbox

CONTROL_PATHS = [("GET", "/pin", None), ("GET", "/log", None), ("POST", "/clock", {"offset_seconds": 3600}),
                 ("POST", "/revoke", None), ("POST", "/posts/clear", None)]


class ControlSecretTest(unittest.TestCase):
    def setUp(self):
        self.sb = Sandbox()
        self.addCleanup(self.sb.stop)

    def test_requests_without_the_secret_are_refused(self):
        self.sb.control("POST", "/posts", {"text": "kept #skirmish"})
        for method, path, data in CONTROL_PATHS:
            for secret in (False, "", "wrong", self.sb.control_secret[:-1], self.sb.control_secret + "x"):
                with self.subTest(method=method, path=path, secret=secret):
                    status, answer = self.sb.control(method, path, data, secret=secret)
                    self.assertEqual(status, 403)
                    self.assertNotIn("pin", answer)
        # Nothing that a refused request asked for happened.
        self.assertEqual(self.sb.control("GET", "/posts")[0], 200)
        self.assertEqual(len(self.sb.control("GET", "/posts")[1]), 1)

    def test_secret_and_folder_are_the_owners_alone(self):
        folder = self.sb.state_dir
        path = self.sb.info["control_secret_file"]
        self.assertEqual(os.path.dirname(path), os.path.abspath(folder))
        self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700)
        entry = os.lstat(path)
        self.assertTrue(stat.S_ISREG(entry.st_mode))
        self.assertEqual(stat.S_IMODE(entry.st_mode), 0o600)
        self.assertGreaterEqual(len(self.sb.control_secret), 32)
        # The secret never shows on the service's standard output.
        self.assertNotIn(self.sb.control_secret, json.dumps(self.sb.info))

    @unittest.skipUnless(hasattr(os, "geteuid") and os.geteuid() == 0,
                         "runs a caller as the user nobody: needs root")
    def test_another_local_user_cannot_drive_the_service(self):
        nobody = pwd.getpwnam("nobody")
        probe = (
            "import http.client, json, sys\n"
            "try:\n"
            "    open(sys.argv[2]).read(); readable = True\n"
            "except OSError:\n"
            "    readable = False\n"
            "conn = http.client.HTTPConnection('127.0.0.1', int(sys.argv[1]), timeout=30)\n"
            "conn.request('GET', '/pin')\n"
            "print(json.dumps({'readable': readable, 'status': conn.getresponse().status}))\n")
        result = subprocess.run(
            ["runuser", "-u", nobody.pw_name, "--", sys.executable, "-c", probe,
             str(self.sb.info["control"]), self.sb.info["control_secret_file"]],
            capture_output=True, text=True, timeout=60, cwd="/")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(json.loads(result.stdout), {"readable": False, "status": 403})


class KeptStateTest(unittest.TestCase):
    def test_state_is_not_written_through_planted_links(self):
        with tempfile.TemporaryDirectory(prefix="sandbox-state-") as scratch:
            folder = os.path.join(scratch, "state")
            os.mkdir(folder, 0o755)
            os.chmod(folder, 0o755)  # an older run left it open to others
            victim = os.path.join(scratch, "victim")
            with open(victim, "w") as f:
                f.write("untouched\n")
            os.chmod(victim, 0o644)
            # Links under every name a writer of the state could pick.
            for name in ("service.json.tmp", ".service.json.tmp", "service.json.new"):
                os.symlink(victim, os.path.join(folder, name))

            sb = Sandbox("--keep-state", state_dir=folder)
            try:
                sb.control("POST", "/posts", {"text": "kept #skirmish"})
            finally:
                sb.stop()

            with open(victim) as f:
                self.assertEqual(f.read(), "untouched\n")
            self.assertEqual(stat.S_IMODE(os.stat(victim).st_mode), 0o644)
            self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700)
            kept = os.path.join(folder, "service.json")
            entry = os.lstat(kept)
            self.assertTrue(stat.S_ISREG(entry.st_mode))
            self.assertEqual(stat.S_IMODE(entry.st_mode), 0o600)
            with open(kept, encoding="utf-8") as f:
                self.assertEqual([p["text"] for p in json.load(f)["posts"]], ["kept #skirmish"])
            # No temporary file is left behind.
            self.assertEqual(sorted(n for n in os.listdir(folder) if n.endswith(".tmp") and not os.path.islink(os.path.join(folder, n))), [])

    def test_state_written_where_a_link_stood_replaces_the_link(self):
        with tempfile.TemporaryDirectory(prefix="sandbox-state-") as scratch:
            folder = os.path.join(scratch, "state")
            os.mkdir(folder, 0o700)
            victim = os.path.join(scratch, "victim.json")
            shutil.copyfile(os.devnull, victim)
            sb = Sandbox("--keep-state", state_dir=folder)
            try:
                kept = os.path.join(folder, "service.json")
                os.unlink(kept)
                os.symlink(victim, kept)
                sb.control("POST", "/posts", {"text": "after the link #skirmish"})
            finally:
                sb.stop()
            self.assertEqual(os.path.getsize(victim), 0)
            self.assertTrue(stat.S_ISREG(os.lstat(kept).st_mode))


if __name__ == "__main__":
    unittest.main()
