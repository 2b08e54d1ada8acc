#!/usr/bin/python3
"""The whole server, driven as QDT, a handler and an operator would.

  acceptance.py --program KPXClient --handler kpx_fake_handler
                --webservice kpx_fake_ws --ftpserver ftpserver.py
                --source TOP [--keep] [CASE...]

Each case gets a world of its own (World below): a temporary directory, a
configuration on free loopback ports, fake primary (127.0.0.1) and DR
(127.0.0.2) web services on one port, two FTP servers, and the built program
started there and waited for until it logs LIVE. Every peer is a child of
this script that dies with it (PR_SET_PDEATHSIG) and is ended, by its own
id, when the case ends, whatever the outcome. Every wait is bounded.

Adding a case: write "def case_<name>(world):" below, drive the world
(world.soap(), world.console(), world.start_handler(), world.raw()...) and
fail with an AssertionError (check() or assert). Whole reply bodies are
compared with files under expected/ (world.expect_body()).

Another suite (faults.py) is a module that imports this harness, defines
its own cases and ends with "sys.exit(acceptance.main(globals()))"; it
reads the run's arguments as acceptance.ARGS. "--list" prints the case
names: CMake makes each case a CTest test "<suite>.<case>".
"""
import argparse
import ctypes
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
EXPECTED = os.path.join(HERE, "expected")

START = 30.0     # seconds to LIVE on a loaded machine
REPLY = 10.0     # seconds for any one reply
SHUTDOWN = 15.0  # includes the program's fixed wait for its threads

LIVE = "KPX State Change Notification [LIVE]"
PROMPT = b"KPXClient CONTROL>"
HANDLER = "ACCHANDLER"

ARGS = None


class Failure(AssertionError):
    pass


def check(condition, text):
    if not condition:
        raise Failure(text)


def wait_until(predicate, seconds, what):
    """Polls predicate until true; fails after seconds."""
    end = time.monotonic() + seconds
    delay = 0.01
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= end:
            raise Failure("timed out waiting for " + what)
        time.sleep(delay)
        delay = min(delay * 2, 0.2)


def free_port(host="127.0.0.1"):
    with socket.socket() as s:
        s.bind((host, 0))
        return s.getsockname()[1]


def _die_with_parent():
    # Children must never outlive the suite, even when it is killed.
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


class Child:
    """A program started by a case, its output collected by a thread."""

    def __init__(self, name, argv, cwd, stdin=True):
        self.name = name
        self.lines = []
        self._lock = threading.Lock()
        self._changed = threading.Condition(self._lock)
        self.proc = subprocess.Popen(
            argv, cwd=cwd, stdin=subprocess.PIPE if stdin else subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, preexec_fn=_die_with_parent)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.proc.stdout:
            with self._changed:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))
                self._changed.notify_all()
        with self._changed:
            self._changed.notify_all()

    def wait_line(self, pattern, seconds=REPLY, start=0):
        """The first line from index start matching the regex; fails after seconds."""
        regex = re.compile(pattern)
        end = time.monotonic() + seconds
        with self._changed:
            while True:
                for line in self.lines[start:]:
                    match = regex.search(line)
                    if match:
                        return match
                left = end - time.monotonic()
                if left <= 0 or (self.proc.poll() is not None and not self._reader.is_alive()):
                    raise Failure("%s: no line matching %r in %r" % (self.name, pattern,
                                                                     self.lines[-20:]))
                self._changed.wait(min(left, 0.2))

    def output(self):
        with self._lock:
            return "\n".join(self.lines)

    def wait_exit(self, seconds):
        try:
            return self.proc.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            raise Failure("%s still running after %.0f s" % (self.name, seconds))

    def stop(self):
        """Closes stdin (the peers end on it), then ends the process by its id."""
        if self.proc.poll() is None:
            try:
                if self.proc.stdin:
                    self.proc.stdin.close()
                self.proc.wait(timeout=2)
            except (subprocess.TimeoutExpired, OSError):
                pass
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(timeout=5)
        self._reader.join(timeout=5)


class World:
    """One server and its peers in a temporary directory."""

    def __init__(self, **changes):
        self.dir = tempfile.mkdtemp(prefix="kpx-acceptance-")
        self.children = []
        self.server = None
        try:
            self._start_peers()
            self.settings = self._settings()
            self.settings.update(changes)
        except BaseException:
            self.close()
            raise

    # ---- set-up
    def _spawn(self, name, argv, stdin=True):
        child = Child(name, argv, self.dir, stdin)
        self.children.append(child)
        return child

    def _start_peers(self):
        # The web services share one port on two addresses: the port must be
        # free on both, so retry a few times if 127.0.0.2 has it taken.
        for _ in range(5):
            primary = self._spawn("primary web service", [ARGS.webservice, "127.0.0.1"])
            port = int(primary.wait_line(r"^port (\d+)$").group(1))
            dr = self._spawn("DR web service", [ARGS.webservice, "127.0.0.2", str(port)])
            line = dr.wait_line(r"^(port|error) ")
            if line.group(1) == "port":
                break
            primary.stop()
            dr.stop()
        else:
            raise Failure("no port free on both web service addresses")
        self.primary, self.dr, self.ws_port = primary, dr, port
        self.ftp = []
        for name in ("surplus", "recon"):
            root = os.path.join(self.dir, "ftp-" + name)
            os.mkdir(root)
            ftp = self._spawn("FTP " + name, ["/usr/bin/python3", ARGS.ftpserver, "--root", root,
                                              "--host", "127.0.0.1", "--user", "kpx",
                                              "--password", "kpx"])
            ftp.port = int(ftp.wait_line(r"^port (\d+)$").group(1))
            ftp.root = root
            self.ftp.append(ftp)

    def _settings(self):
        etc = os.path.join(ARGS.source, "etc")
        self.api_port = free_port()
        return {
            "Configuration.client.port": str(free_port()),
            "ControlComponent.console.port": "0",
            "ControlComponent.console.inactivity_timeout": "60",
            "kpxclient.server.ip": "127.0.0.1",
            "kpxclient.server.port": "0",
            "kpxclient.server.name": "ACCKPX",
            "kpxclient.ws.pr_ip": "127.0.0.1",
            "kpxclient.ws.dr_ip": "127.0.0.2",
            "kpxclient.ws.port": str(self.ws_port),
            "kpxclient.kpxapi_server.ip": "127.0.0.1",
            "kpxclient.kpxapi_server.port": str(self.api_port),
            "kpxclient.kpxapi_server.listen_retry_max": "3",
            "kpxclient.kpxapi_server.listen_retry_sleep": "100",
            "kpxclient.session_inactivity_timeout": "3000",
            "kpxclient.session_start_timeout": "300",
            "kpxclient.message_processing_timeout": "500",
            "kpxclient.reads_per_notification": "0",
            "kpxclient.enable_compression": "FALSE",
            "kpxclient.job_throttle_msg_sec.live": "0",
            "kpxclient.job_throttle_msg_sec.stby": "0",
            "kpxclient.outstanding_jobs_timeout_in_seconds": "10",
            "kpxclient.outstanding_jobs_clean_interval_in_seconds": "1",
            "kpxclient.client_registration_timeout": "3000",
            "kpxclient.client_registration_timer_interval": "500",
            "kpxclient.znqb_field_list": os.path.join(etc, "znqb_field_list"),
            "kpxclient.private_field_list": os.path.join(etc, "private_field_list"),
            "kpxclient.field_list_check_interval": "0",
            "kpxclient.field_list_reload_interval": "0",
            "kpxclient.snap_timeout": "30",
            "kpxclient.notification_cache_duration_in_seconds": "30",
            "kpxclient.notification_cache_clean_interval_in_seconds": "1",
            "kpxclient.surplus_records_upload": "surplus",
            "kpxclient.recon_results_records_upload": "recon",
            "kpxclient.log_rollover_time": "00:00:00",
            "kpxclient.write_access_hosts": "(127.0.0.1)",
        }

    def write_config(self, name="kpxclient.cfg", settings=None):
        path = os.path.join(self.dir, name)
        with open(path, "w") as out:
            for key, value in sorted((settings or self.settings).items()):
                out.write("%s %s\n" % (key, value))
        return path

    def start_server(self, settings=None, wait_live=True):
        """Starts the program; returns it once LIVE (or at once if not wait_live)."""
        config = self.write_config(settings=settings)
        self.server = self._spawn("KPXClient", [ARGS.program, config], stdin=False)
        if wait_live:
            wait_until(lambda: LIVE in self.log() or self.server.proc.poll() is not None, START,
                       "LIVE")
            check(LIVE in self.log(), "the program ended (%r) before LIVE" %
                  self.server.proc.returncode)
            self.soap_port = self.log_port("SOAP server listening on 127.0.0.1:")
            self.console_port = self.log_port("Control console listening on localhost:")
        return self.server

    def close(self):
        for child in reversed(self.children):
            child.stop()
        self.children = []
        if ARGS.keep:
            print("  kept " + self.dir)
        else:
            shutil.rmtree(self.dir, ignore_errors=True)

    # ---- the server's log
    def log(self):
        try:
            with open(os.path.join(self.dir, "NO_IDENT.log"), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""

    def wait_log(self, text, seconds=REPLY):
        try:
            wait_until(lambda: text in self.log(), seconds, "log line " + repr(text))
        except Failure:
            raise Failure("no %r in the log; its end:\n%s" % (text, self.log()[-3000:]))

    def log_port(self, prefix):
        self.wait_log(prefix, START)
        return int(re.search(re.escape(prefix) + r"(\d+)", self.log()).group(1))

    def alive(self):
        return self.server is not None and self.server.proc.poll() is None

    # ---- QDT's side: SOAP over HTTP by curl
    def soap(self, body, action=None, host="127.0.0.1", extra=()):
        """POSTs body; returns (HTTP status, reply body bytes)."""
        argv = ["curl", "-sS", "--max-time", str(REPLY), "-o", "-", "-w", "\n%{http_code}",
                "-H", "Content-Type: text/xml; charset=utf-8", "-H", "Expect:",
                "--data-binary", "@-"]
        if action is not None:
            argv += ["-H", "SOAPAction: " + action]
        if host != "127.0.0.1":
            argv += ["--interface", host]
        argv += list(extra)
        argv.append("http://127.0.0.1:%d/QDTSOAPService" % self.soap_port)
        done = subprocess.run(argv, input=body.encode() if isinstance(body, str) else body,
                              capture_output=True, timeout=REPLY + 5)
        check(done.returncode == 0, "curl failed: %s" % done.stderr.decode())
        reply, _, code = done.stdout.rpartition(b"\n")
        return int(code), reply

    def expect_body(self, name, reply):
        """Compares a reply body with expected/<name> (exact bytes)."""
        with open(os.path.join(EXPECTED, name), "rb") as f:
            expected = f.read()
        check(reply == expected, "reply differs from expected/%s:\n%r\n!=\n%r" %
              (name, reply, expected))

    # ---- raw bytes on a port
    def raw(self, port, data, read_seconds=REPLY):
        """Sends data, reads until the peer closes or read_seconds; returns what came."""
        with socket.create_connection(("127.0.0.1", port), timeout=REPLY) as s:
            try:
                s.sendall(data)
            except (BrokenPipeError, ConnectionResetError):
                return b""
            s.settimeout(read_seconds)
            received = b""
            try:
                while True:
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    received += chunk
            except (socket.timeout, ConnectionResetError):
                pass
            return received

    # ---- the handler
    def start_handler(self, name=HANDLER, keys=()):
        return self._spawn("handler " + name, [ARGS.handler, "127.0.0.1", str(self.api_port),
                                               name] + list(keys))

    # ---- the operator
    def console(self):
        return Console(self.console_port)


class Console:
    """A control-console operator on a TCP line."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=REPLY)
        self.received = b""

    def read_until(self, marker, seconds=REPLY):
        end = time.monotonic() + seconds
        while marker not in self.received:
            left = end - time.monotonic()
            check(left > 0, "console: no %r in %r" % (marker, self.received[-400:]))
            self.sock.settimeout(left)
            try:
                chunk = self.sock.recv(4096)
            except socket.timeout:
                continue
            check(chunk, "console closed before %r; got %r" % (marker, self.received[-400:]))
            self.received += chunk
        at = self.received.index(marker) + len(marker)
        head, self.received = self.received[:at], self.received[at:]
        return head

    def send(self, line):
        self.sock.sendall(line.encode())

    def wait_closed(self, seconds=REPLY):
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            check(left > 0, "console still open")
            self.sock.settimeout(left)
            try:
                chunk = self.sock.recv(4096)
            except socket.timeout:
                continue
            except ConnectionResetError:
                return
            if not chunk:
                return
            self.received += chunk

    def close(self):
        self.sock.close()


# =========================================================================
# Cases. Each is "def case_<name>(world)"; the world is started (LIVE)
# unless the case is listed in OWN_START, which starts the server itself.
# =========================================================================

OWN_START = set()


def own_start(function):
    OWN_START.add(function.__name__)
    return function


def case_control_console(world):
    operator = world.console()
    greeting = operator.read_until(PROMPT)
    check(greeting.startswith(b"\r\n\r\n*********************\r\nCOMMAND   DESCRIPTION"),
          "menu: %r" % greeting)
    check(b"LM 76             Enable logging" in greeting, "menu lacks LM: %r" % greeting)
    check(greeting.endswith(PROMPT), "prompt last: %r" % greeting)

    second = world.console()
    check(second.read_until(b"refused\n\r\n\r") ==
          b"\n\r\n\rSomeone else is connected. Session refused\n\r\n\r", "second operator")
    second.wait_closed()
    world.wait_log("WRN_11204      : Client has connected and is being refused")

    operator.send("LM 66\n")
    operator.send("LM\n")
    reply = operator.read_until(b"same day.\r\n\r\n")
    check(b"\r\nCurrent log bit mask: 66\r\n" in reply, "LM after LM 66: %r" % reply)

    operator.send("SHUTDOWN\n")
    operator.wait_closed(SHUTDOWN)
    code = world.server.wait_exit(SHUTDOWN)
    check(code == 0, "exit code %r after SHUTDOWN" % code)
    world.wait_log("INF_11009      : Shutdown command received.", 1)


@own_start
def case_unbindable_address_exits_one(world):
    first = world.start_server()
    # A second program on the same configuration: the SOAP port is taken.
    second_settings = dict(world.settings)
    second_settings["kpxclient.server.port"] = str(world.soap_port)
    second_settings["kpxclient.kpxapi_server.port"] = str(free_port())
    second_settings["Configuration.client.port"] = str(free_port())
    second_dir = os.path.join(world.dir, "second")
    os.mkdir(second_dir)
    config = os.path.join(second_dir, "kpxclient.cfg")
    with open(config, "w") as out:
        for key, value in sorted(second_settings.items()):
            out.write("%s %s\n" % (key, value))
    second = Child("second KPXClient", [ARGS.program, config], second_dir, stdin=False)
    world.children.append(second)
    code = second.wait_exit(START)
    check(code == 1, "second start exit code %r" % code)
    with open(os.path.join(second_dir, "NO_IDENT.log"), "rb") as f:
        log = f.read().decode("utf-8", "replace")
    check("ERR_90504      : Unable to bind to server port: " in log, "log: " + log[-2000:])
    check(first.proc.poll() is None, "the first program ended")


def case_soap_action_faults(world):
    cases = [
        ("missing SOAPAction", None, "fault-missing-soapaction.xml"),
        ("unknown SOAPAction", "NoSuchAction", "fault-unknown-soapaction.xml"),
    ]
    body = open(os.path.join(HERE, "requests", "no-operation.xml")).read()
    for name, action, expected in cases:
        code, reply = world.soap(body, action)
        check(code == 500, "%s: HTTP %d" % (name, code))
        world.expect_body(expected, reply)


def case_malformed_body(world):
    code, reply = world.soap("<soap:Envelope><not closed", "RecordRequest")
    check(code == 500, "HTTP %d" % code)
    world.expect_body("fault-malformed-body.xml", reply)


def case_handler_registers_with_both_web_services(world):
    handler = world.start_handler()
    for service in (world.primary, world.dr):
        line = service.wait_line(r"^request \d+ POST \S+ \"?RegisterHeadend\"? (.*)$")
        check(HANDLER in line.group(1), "%s: %s" % (service.name, line.group(0)))
    check(handler.proc.poll() is None, "handler ended: " + handler.output())


# =========================================================================


def cases(namespace=None):
    """The cases defined in a module's namespace (this one by default).

    A suite of its own (faults.py) imports this harness and passes its
    globals(); the cases it imports from here are not its own and are left
    out."""
    namespace = globals() if namespace is None else namespace
    module = namespace.get("__name__")
    return {name[5:]: f for name, f in namespace.items()
            if name.startswith("case_") and callable(f) and f.__module__ == module}


def run_case(name, function):
    world = World()
    try:
        if function.__name__ not in OWN_START:
            world.start_server()
        function(world)
        if world.server is not None and world.server.proc.poll() not in (None, 0):
            raise Failure("the program ended with %r" % world.server.proc.returncode)
    except BaseException:
        log = world.log()
        sys.stdout.write("---- server log (end)\n%s\n----\n" % log[-4000:])
        raise
    finally:
        world.close()


def main(namespace=None):
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true", help="print the case names and end")
    parser.add_argument("--program")
    parser.add_argument("--handler")
    parser.add_argument("--webservice")
    parser.add_argument("--ftpserver")
    parser.add_argument("--source")
    parser.add_argument("--keep", action="store_true", help="keep each case's directory")
    parser.add_argument("cases", nargs="*")
    ARGS = parser.parse_args()
    known = cases(namespace)
    if ARGS.list:
        print("\n".join(known))
        return 0
    for name in ("program", "handler", "webservice", "ftpserver", "source"):
        if getattr(ARGS, name) is None:
            parser.error("--%s is required" % name)
        setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    chosen = ARGS.cases or list(known)
    unknown = [c for c in chosen if c not in known]
    if unknown:
        print("unknown cases: %s (known: %s)" % (" ".join(unknown), " ".join(known)))
        return 2
    failed = []
    for name in chosen:
        started = time.monotonic()
        try:
            run_case(name, known[name])
            print("PASS %s (%.1f s)" % (name, time.monotonic() - started), flush=True)
        except Exception:
            failed.append(name)
            print("FAIL %s (%.1f s)" % (name, time.monotonic() - started))
            traceback.print_exc(file=sys.stdout)
            sys.stdout.flush()
    print("%d of %d cases passed" % (len(chosen) - len(failed), len(chosen)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
