#!/usr/bin/python3
"""Loopback peers for the transfer library's tests.

  peers.py ftp  --root DIR --user U --password P [options]
  peers.py http --root DIR

Each binds 127.0.0.1 on a free port, prints the port as its first line and
serves until its standard input closes, so it never outlives the test that
started it. A line "release" on standard input releases held HTTP requests.
"""
import argparse
import os
import sys
import threading


def watch_stdin(release, stop):
    def run():
        for line in sys.stdin:
            if line.strip() == "release":
                release.set()
        stop.set()
        release.set()
    threading.Thread(target=run, daemon=True).start()


def say(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def run_ftp(args):
    import logging
    # Quiet: the tests read the command log instead.
    logging.basicConfig(level=logging.WARNING)
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm=args.perm)
    log = open(args.log, "a", buffering=1) if args.log else None
    listing = open(args.listing, "rb").read() if args.listing else None
    state = {"listings_served": 0}

    class Handler(FTPHandler):
        banner = "test peer ready"
        auth_failed_timeout = 0
        fail_next_226 = False
        announce_size = None

        def pre_process_command(self, line, cmd, arg):
            if log is not None:
                log.write("PASS ***\n" if cmd == "PASS" else line + "\n")
            return FTPHandler.pre_process_command(self, line, cmd, arg)

        def respond(self, resp, logfun=None):
            if self.announce_size is not None and resp[:3] in ("125", "150"):
                resp = "%s (%d bytes)." % (resp.rstrip("."), self.announce_size)
                self.announce_size = None
            if self.fail_next_226 and resp.startswith("226"):
                resp = "451 Local error after the data."
                self.fail_next_226 = False
            if logfun is None:
                return FTPHandler.respond(self, resp)
            return FTPHandler.respond(self, resp, logfun)

        def ftp_LIST(self, path):
            if listing is not None and not (args.listing_once and state["listings_served"]):
                state["listings_served"] += 1
                self.push_dtp_data(listing, isproducer=False, cmd="LIST")
                return path
            return FTPHandler.ftp_LIST(self, path)

        def ftp_RETR(self, file):
            name = os.path.basename(file)
            if name == args.stall:
                # The data connection stays open and silent.
                self.respond("125 Data connection already open. Transfer starting.")
                return file
            if name in (args.fail_after, args.fail_after_unsized):
                self.fail_next_226 = True
                if name == args.fail_after:
                    self.announce_size = os.path.getsize(file)
            return FTPHandler.ftp_RETR(self, file)

        def ftp_SIZE(self, path):
            if os.path.basename(path) == args.fail_after_unsized:
                self.respond("502 No size for this file.")
                return None
            return FTPHandler.ftp_SIZE(self, path)

        def ftp_STOR(self, file, mode="w"):
            if os.path.basename(file) == args.fail_after:
                self.fail_next_226 = True
            return FTPHandler.ftp_STOR(self, file, mode)

    Handler.authorizer = authorizer
    Handler.passive_ports = None
    server = FTPServer(("127.0.0.1", 0), Handler)
    release, stop = threading.Event(), threading.Event()
    watch_stdin(release, stop)
    say(str(server.socket.getsockname()[1]))
    while not stop.is_set():
        server.ioloop.loop(timeout=0.1, blocking=False)
    server.close_all()


def run_http(args):
    from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer

    release, stop = threading.Event(), threading.Event()

    class Handler(SimpleHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def __init__(self, *a, **kw):
            super().__init__(*a, directory=args.root, **kw)

        def log_message(self, *a):
            pass

        def do_GET(self):
            if self.path == "/hold":
                say("held")
                release.wait(120)
                body = b"released"
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            if self.path == "/stall":
                self.send_response(200)
                self.send_header("Content-Length", "100")
                self.end_headers()
                self.wfile.write(b"0123456789")
                self.wfile.flush()
                # Silent until the client gives up (or the test ends).
                self.connection.settimeout(120)
                try:
                    self.connection.recv(1)
                except OSError:
                    pass
                self.close_connection = True
                return
            return SimpleHTTPRequestHandler.do_GET(self)

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    watch_stdin(release, stop)
    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1},
                     daemon=True).start()
    say(str(server.server_address[1]))
    stop.wait()
    server.shutdown()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=["ftp", "http"])
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", default="user")
    parser.add_argument("--password", default="password")
    parser.add_argument("--perm", default="elradfmw")
    parser.add_argument("--log", help="file that receives every command line")
    parser.add_argument("--listing", help="file whose bytes are the reply to LIST")
    parser.add_argument("--listing-once", action="store_true",
                        help="serve --listing for the first LIST only")
    parser.add_argument("--stall", help="file name whose RETR never sends data")
    parser.add_argument("--fail-after",
                        help="file name whose RETR (size announced) or STOR ends in 451")
    parser.add_argument("--fail-after-unsized", help="as --fail-after without the size")
    args = parser.parse_args()
    if args.kind == "ftp":
        run_ftp(args)
    else:
        run_http(args)


if __name__ == "__main__":
    main()
