"""A local SMTP server for the mail tests: STARTTLS required, AUTH (LOGIN or
PLAIN) required after TLS with one user, each message written to a folder.
Runs until its standard input closes.

usage: smtp_sink.py PORT CERT KEY USER PASSWORD OUTDIR
"""
import os
import ssl
import sys
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


def main():
    port, cert, key, user, password, outdir = sys.argv[1:7]

    class Handler:
        async def handle_DATA(self, server, session, envelope):
            name = os.path.join(outdir, "%d.eml" % time.time_ns())
            with open(name + ".tmp", "wb") as f:
                f.write(b"X-Rcpt: " + ",".join(envelope.rcpt_tos).encode() + b"\r\n")
                f.write(envelope.original_content or envelope.content)
            os.rename(name + ".tmp", name)
            return "250 OK"

    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == user.encode()
              and auth_data.password == password.encode())
        return AuthResult(success=ok, handled=False)  # aiosmtpd answers 235 or 535 itself

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    controller = Controller(Handler(), hostname="127.0.0.1", port=int(port), tls_context=context,
                            require_starttls=True, authenticator=authenticate, auth_require_tls=True,
                            auth_required=True)
    controller.start()
    print("ready", flush=True)
    sys.stdin.read()
    controller.stop()


if __name__ == "__main__":
    main()
