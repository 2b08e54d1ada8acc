#!/usr/bin/python3
"""A loopback FTP server for tests (Debian's python3-pyftpdlib).

  ftpserver.py --root DIR [--host 127.0.0.1] [--port 0] [options]

Binds the host and port (0: a free port), prints "port <n>" as its first
line (or "error <text>" and exits 1 when it cannot bind) and serves DIR
until its standard input closes, so it never outlives the test that
started it. Times in listings are UTC.

Logins: "anonymous" (any password) with --anonymous, and --user/--password
(repeatable, in pairs). Both get full rights on DIR.
--log FILE receives every command line received, with PASS arguments masked.
--listing FILE makes every LIST reply the bytes of that file (read at each
LIST), so a test controls names, sizes, types and dates exactly.
"""
import argparse
import logging
import sys
import threading
import warnings


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--anonymous", action="store_true")
    parser.add_argument("--user", action="append", default=[])
    parser.add_argument("--password", action="append", default=[])
    parser.add_argument("--log")
    parser.add_argument("--listing")
    args = parser.parse_args()

    logging.basicConfig(level=logging.CRITICAL)
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer

    authorizer = DummyAuthorizer()
    if args.anonymous:
        # Write rights for anonymous logins are what the tests want.
        warnings.filterwarnings("ignore", message="write permissions")
        authorizer.add_anonymous(args.root, perm="elradfmw")
    for user, password in zip(args.user, args.password):
        authorizer.add_user(user, password, args.root, perm="elradfmw")
    log = open(args.log, "a", buffering=1) if args.log else None

    class Handler(FTPHandler):
        banner = "test server ready"
        auth_failed_timeout = 0
        use_gmt_times = True

        def pre_process_command(self, line, cmd, arg):
            if log is not None:
                log.write("PASS ***\n" if cmd == "PASS" else line + "\n")
            return FTPHandler.pre_process_command(self, line, cmd, arg)

        def ftp_LIST(self, path):
            if args.listing:
                with open(args.listing, "rb") as f:
                    self.push_dtp_data(f.read(), isproducer=False, cmd="LIST")
                return path
            return FTPHandler.ftp_LIST(self, path)

    Handler.authorizer = authorizer
    try:
        server = FTPServer((args.host, args.port), Handler)
    except OSError as e:
        sys.stdout.write("error %s\n" % e)
        sys.stdout.flush()
        sys.exit(1)

    stop = threading.Event()

    def watch_stdin():
        for _ in sys.stdin:
            pass
        stop.set()

    threading.Thread(target=watch_stdin, daemon=True).start()
    sys.stdout.write("port %d\n" % server.socket.getsockname()[1])
    sys.stdout.flush()
    while not stop.is_set():
        server.ioloop.loop(timeout=0.1, blocking=False)
    server.close_all()


if __name__ == "__main__":
    main()
