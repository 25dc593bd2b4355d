# SPDX-License-Identifier: MIT
"""One HTTPS stream with a backlog, for bench_backlog.

Accepts one client on 127.0.0.1, answers its request with a chunked stream
(the friends preamble first), prints "connected", waits for a line on stdin and
then writes COUNT messages as fast as the client takes them: the socket's flow
control is the only brake. Message i has the text "backlog i" and every
TAGGED_EVERY-th one carries the hashtag. Prints {"port": P, "ca": PATH} first.

Run from the project root:  /usr/bin/python3 -m bench.backlog_server --state-dir DIR
"""

import argparse
import json
import socket
import ssl
import sys

from sandbox.tls import ensure_material

PADDING = "x" * 700


def message(i, tagged):
    text = "backlog %d%s" % (i, " #skirmish" if tagged else "")
    return ('{"created_at":"Wed Aug 27 13:08:45 +0000 2008","id":%d,"text":"%s",'
            '"user":{"id":%d,"screen_name":"user_%d"},"extra":"%s"}\r\n'
            % (240000000000 + i, text, 1000 + i % 97, i % 97, PADDING)).encode()


def chunk(data):
    return b"%x\r\n" % len(data) + data + b"\r\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--state-dir", required=True)
    parser.add_argument("--count", type=int, default=100000)
    parser.add_argument("--tagged-every", type=int, default=100)
    args = parser.parse_args()

    material = ensure_material(args.state_dir)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(material["server_cert"], material["server_key"])
    listener = socket.create_server(("127.0.0.1", 0))
    print(json.dumps({"port": listener.getsockname()[1], "ca": material["ca"]}), flush=True)

    connection, _ = listener.accept()
    stream = context.wrap_socket(connection, server_side=True)
    request = b""
    while b"\r\n\r\n" not in request:
        data = stream.recv(4096)
        if not data:
            return
        request += data
    stream.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                   b"Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n")
    stream.sendall(chunk(b'{"friends":[1,2,3]}\r\n'))
    print("connected", flush=True)
    if not sys.stdin.readline():
        return

    pending = []
    size = 0
    for i in range(args.count):
        line = message(i, i % args.tagged_every == 0)
        pending.append(line)
        size += len(line)
        if size >= 60000:
            stream.sendall(chunk(b"".join(pending)))
            pending, size = [], 0
    if pending:
        stream.sendall(chunk(b"".join(pending)))
    stream.sendall(b"0\r\n\r\n")
    print("sent", flush=True)
    sys.stdin.readline()  # the client closes the stream or the bench ends


if __name__ == "__main__":
    main()
