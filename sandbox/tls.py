# SPDX-License-Identifier: MIT
"""Throw-away TLS material for the sandbox service, made with the openssl tool.

ensure_material(state_dir) leaves in state_dir:
  ca.pem            the certificate authority the client is told to trust
  ca.key            its key (kept so the server certificate can be re-made)
  server.pem/.key   the server certificate for 127.0.0.1 and localhost, signed by ca.pem
  unrelated-ca.pem  a second authority that signed nothing: the "wrong CA" for tests
Existing material is reused; anything missing is made afresh as a whole.
"""

import fcntl
import os
import secrets
import subprocess
import tempfile

FILES = ("ca.pem", "ca.key", "server.pem", "server.key", "unrelated-ca.pem")

# A config of our own, so the system's openssl.cnf cannot add or change extensions.
_CONFIG = """\
[req]
distinguished_name = dn
prompt = no
[dn]
CN = placeholder
[v3_ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[v3_server]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
"""


def _openssl(*args, cwd):
    result = subprocess.run(["openssl", *args], cwd=cwd, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        raise RuntimeError("openssl %s failed: %s"
                           % (args[0], result.stderr.decode(errors="replace").strip()))


def _make_ca(work, name, common_name):
    _openssl("req", "-x509", "-config", "openssl.cnf", "-extensions", "v3_ca",
             "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "3650",
             "-subj", "/O=skirmish sandbox/CN=" + common_name,
             "-set_serial", str(secrets.randbits(63)),
             "-keyout", name + ".key", "-out", name + ".pem", cwd=work)


def _make_all(state_dir):
    # Build in a scratch folder next to the target, then move the files in,
    # so a half-made set never looks complete.
    with tempfile.TemporaryDirectory(dir=state_dir, prefix=".tls-") as work:
        with open(os.path.join(work, "openssl.cnf"), "w") as f:
            f.write(_CONFIG)
        _make_ca(work, "ca", "skirmish sandbox CA")
        _make_ca(work, "unrelated-ca", "skirmish unrelated CA")
        _openssl("req", "-new", "-config", "openssl.cnf", "-newkey", "rsa:2048", "-nodes",
                 "-subj", "/O=skirmish sandbox/CN=127.0.0.1",
                 "-keyout", "server.key", "-out", "server.csr", cwd=work)
        _openssl("x509", "-req", "-in", "server.csr", "-sha256", "-days", "825",
                 "-CA", "ca.pem", "-CAkey", "ca.key", "-set_serial", str(secrets.randbits(63)),
                 "-extfile", "openssl.cnf", "-extensions", "v3_server",
                 "-out", "server.pem", cwd=work)
        for name in FILES:
            src = os.path.join(work, name)
            os.chmod(src, 0o600 if name.endswith(".key") else 0o644)
            os.replace(src, os.path.join(state_dir, name))


def ensure_material(state_dir):
    """Makes the TLS files in state_dir unless all are there; returns their paths."""
    state_dir = os.path.abspath(state_dir)
    os.makedirs(state_dir, exist_ok=True)
    paths = {name: os.path.join(state_dir, name) for name in FILES}
    # Two services started on one folder at once must not mix their files.
    with open(os.path.join(state_dir, ".tls.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not all(os.path.isfile(p) and os.path.getsize(p) > 0 for p in paths.values()):
            _make_all(state_dir)
    return {
        "ca": paths["ca.pem"],
        "server_cert": paths["server.pem"],
        "server_key": paths["server.key"],
        "unrelated_ca": paths["unrelated-ca.pem"],
    }


if __name__ == "__main__":
    import json
    import sys
    print(json.dumps(ensure_material(sys.argv[1] if len(sys.argv) > 1 else ".")))
