# SPDX-License-Identifier: MIT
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
import json
import os
import signal
import ssl
import stat
import sys
import threading

from . import provider, tls
from .control import ControlHandler
from .httpbase import SandboxServer
from .rest import ApiHandler
from .simulate import seed_history, simulate
from .state import (CONTROL_SECRET_FILE, DEFAULT_CONSUMER_KEY, DEFAULT_CONSUMER_SECRET, Service,
                    make_control_secret, make_owner_only_folder)
from .stream import StreamHandler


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
    p.add_argument("--state-dir", required=True,
                   help="folder (made 0700) for the TLS material, the kept state and control.secret")
    p.add_argument("--api-port", type=int, default=0)
    p.add_argument("--stream-port", type=int, default=0)
    p.add_argument("--control-port", type=int, default=0)
    p.add_argument("--consumer-key", default=None,
                   help="default: the kept one with --keep-state, else %s" % DEFAULT_CONSUMER_KEY)
    p.add_argument("--consumer-secret", default=None)
    p.add_argument("--keep-state", action="store_true",
                   help="keep the consumer pair, access tokens and posts in the state folder across restarts")
    p.add_argument("--announce-pins", metavar="PATH",
                   help="issue each authorization's PIN at once and write it to PATH (e.g. a terminal)")
    p.add_argument("--keepalive-seconds", type=float, default=5.0)
    p.add_argument("--simulate", action="store_true",
                   help="seed older posts and send other accounts' posts to open streams")
    args = p.parse_args(argv)
    if args.keepalive_seconds <= 0:
        p.error("--keepalive-seconds must be positive")
    if (args.consumer_key is None) != (args.consumer_secret is None):
        p.error("give both the consumer key and secret, or neither")
    if args.consumer_key is not None and (not args.consumer_key or not args.consumer_secret):
        p.error("the consumer key and secret must not be empty")
    return args


def main(argv=None):
    args = parse_args(argv)
    stop = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: stop.set())
    watch_parent(stop)

    make_owner_only_folder(args.state_dir)
    material = tls.ensure_material(args.state_dir)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(material["server_cert"], material["server_key"])
    context.set_alpn_protocols(["http/1.1"])  # clients must not try HTTP/2 here

    announce = open(args.announce_pins, "a", encoding="utf-8") if args.announce_pins else None
    state_path = os.path.join(args.state_dir, "service.json") if args.keep_state else None
    service = Service(DEFAULT_CONSUMER_KEY, DEFAULT_CONSUMER_SECRET, args.keepalive_seconds,
                      state_path, announce)
    service.control_secret = make_control_secret(args.state_dir)
    kept = service.load()
    if args.consumer_key is not None:
        service.consumer_key, service.consumer_secret = args.consumer_key, args.consumer_secret
    service.save()
    provider.install(service)
    api = SandboxServer(args.api_port, ApiHandler, service, "api", context, allow_plain=True)
    stream = SandboxServer(args.stream_port, StreamHandler, service, "stream", context)
    control = SandboxServer(args.control_port, ControlHandler, service, "control")
    service.api_port = api.server_address[1]
    servers = (api, stream, control)
    for server in servers:
        threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2},
                         daemon=True).start()

    if args.simulate:
        if not kept:
            seed_history(service)
        threading.Thread(target=simulate, args=(service,), daemon=True).start()

    print(json.dumps({"api": api.server_address[1], "stream": stream.server_address[1],
                      "control": control.server_address[1], "ca": material["ca"],
                      "control_secret_file": os.path.abspath(os.path.join(args.state_dir, CONTROL_SECRET_FILE)),
                      "unrelated_ca": material["unrelated_ca"],
                      "consumer_key": service.consumer_key,
                      "consumer_secret": service.consumer_secret}), flush=True)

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
