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
import contextlib
import ctypes
import fcntl
import os
import random
import re
import shutil
import signal
import socket
import struct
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
FTP_PASSWORD = "fieldlists"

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


def _ephemeral_low():
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return 32768


_RESERVED = []  # lock files held for the life of this process


def _reserve(port):
    """Cases and tests running alongside pick from the same range: a port is
    theirs only while they hold its lock file (the C++ tests' free_port takes
    the same ones), so a port a case frees and binds again (a peer stopped
    and restarted) is never handed to another meanwhile."""
    directory = "/tmp/kpx-test-ports"
    try:
        os.makedirs(directory, exist_ok=True)
        os.chmod(directory, 0o1777)
    except OSError:
        pass
    try:
        fd = os.open(os.path.join(directory, str(port)), os.O_RDWR | os.O_CREAT | os.O_CLOEXEC,
                     0o666)
    except OSError:
        return True
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        os.close(fd)
        return False
    _RESERVED.append(fd)
    return True


def free_port(host="127.0.0.1"):
    """A port for the program to bind later. Taken from below the ephemeral
    range, so that no outgoing connection of a case running alongside can
    take it in the meantime, and reserved against other tests."""
    high = _ephemeral_low()
    for _ in range(64 if high > 10001 else 0):
        port = random.randint(10000, high - 1)
        with socket.socket() as s:
            try:
                s.bind((host, port))
            except OSError:
                continue
        if _reserve(port):
            return port
    with socket.socket() as s:
        s.bind((host, 0))
        return s.getsockname()[1]


# The first line of a report of ThreadSanitizer, AddressSanitizer,
# LeakSanitizer or UndefinedBehaviorSanitizer.
SANITIZER_REPORT = re.compile(r"WARNING: ThreadSanitizer:|ERROR: (Address|Leak)Sanitizer:|"
                              r": runtime error: ")


class OwnNetwork:
    """A network namespace of the calling thread's own, loopback up, for the
    length of a with-block: children started inside it bind fixed ports
    whatever else runs on the machine, and the thread's sockets reach them.
    Leaving the block returns the thread to the namespace it came from.
    Making one needs CAP_SYS_ADMIN (root)."""

    CLONE_NEWNET = 0x40000000
    SIOCGIFFLAGS = 0x8913
    SIOCSIFFLAGS = 0x8914
    IFF_UP = 0x1

    _open = set()  # the namespaces of the blocks running now

    @classmethod
    def here(cls):
        """Whether the calling thread is in such a namespace: routes may be
        changed there without touching the machine's."""
        return os.readlink("/proc/thread-self/ns/net") in cls._open

    def __enter__(self):
        self._libc = ctypes.CDLL("libc.so.6", use_errno=True)
        self._home = os.open("/proc/thread-self/ns/net", os.O_RDONLY)
        if self._libc.unshare(self.CLONE_NEWNET) != 0:
            error = ctypes.get_errno()
            os.close(self._home)
            raise Failure("no network namespace of its own (%s): run as root" %
                          os.strerror(error))
        with socket.socket() as s:
            def request(flags):  # struct ifreq: the name, then the flags
                return struct.pack("16sH22x", b"lo", flags)
            flags = struct.unpack("16sH22x", fcntl.ioctl(s, self.SIOCGIFFLAGS, request(0)))[1]
            fcntl.ioctl(s, self.SIOCSIFFLAGS, request(flags | self.IFF_UP))
        self._inside = os.readlink("/proc/thread-self/ns/net")
        self._open.add(self._inside)
        return self

    def __exit__(self, *exc):
        self._open.discard(self._inside)
        self._libc.setns(self._home, self.CLONE_NEWNET)
        os.close(self._home)
        return False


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
        self.log_dir = self.dir  # where the program's -wd puts its log
        self.children = []
        self.sanitizer_reports = []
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
        # The record-file uploads go to the primary and the DR host on one
        # FTP port; the field-list check logs in to the primary one.
        for _ in range(5):
            self.ftp = [self._start_ftp(name, host, port) for name, host, port in
                        (("primary", "127.0.0.1", 0), ("DR", "127.0.0.2", None))]
            if self.ftp[1].port is not None:
                break
            for ftp in self.ftp:
                ftp.stop()
        else:
            raise Failure("no FTP port free on both addresses")

    def _start_ftp(self, name, host, port):
        root = os.path.join(self.dir, "ftp-" + name)
        os.makedirs(os.path.join(root, "surplus"), exist_ok=True)
        os.makedirs(os.path.join(root, "recon"), exist_ok=True)
        if port is None:
            port = self.ftp_port
        ftp = self._spawn("FTP " + name, ["/usr/bin/python3", ARGS.ftpserver, "--root", root,
                                          "--host", host, "--port", str(port), "--anonymous",
                                          "--user", "Anonymous", "--password", FTP_PASSWORD])
        line = ftp.wait_line(r"^(port|error) ?(\d*)")
        ftp.port = int(line.group(2)) if line.group(1) == "port" else None
        ftp.root = root
        ftp.host = host
        if port == 0:
            self.ftp_port = ftp.port
        return ftp

    def _settings(self):
        # Copies of the sample dictionaries: a newer field list replaces them.
        for name in ("znqb_field_list", "private_field_list"):
            shutil.copy(os.path.join(ARGS.source, "etc", name), os.path.join(self.dir, name))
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
            "kpxclient.znqb_field_list": os.path.join(self.dir, "znqb_field_list"),
            "kpxclient.private_field_list": os.path.join(self.dir, "private_field_list"),
            "kpxclient.ftp_port": str(self.ftp_port),
            "kpxclient.field_list_ftp_password": FTP_PASSWORD,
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

    def start_server(self, settings=None, wait_live=True, wrapper=()):
        """Starts the program; returns it once LIVE (or at once if not wait_live).
        wrapper: a command that ends by executing its arguments, run with the
        program's command line appended (the program keeps its process)."""
        config = self.write_config(settings=settings)
        self.server = self._spawn("KPXClient", list(wrapper) + [ARGS.program, config],
                                  stdin=False)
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
        # A sanitizer build's programs report on their output: any report
        # fails the case, also one written while they were ending.
        self.sanitizer_reports = ["%s: %s" % (child.name, line) for child in self.children
                                  for line in child.lines if SANITIZER_REPORT.search(line)]
        self.children = []
        if ARGS.keep:
            print("  kept " + self.dir)
        else:
            shutil.rmtree(self.dir, ignore_errors=True)

    # ---- the server's log
    def log(self):
        try:
            with open(os.path.join(self.log_dir, "NO_IDENT.log"), "rb") as f:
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
        try:
            with open(os.path.join(EXPECTED, name), "rb") as f:
                expected = f.read()
        except FileNotFoundError:
            expected = None
        if reply != expected:
            # Kept with the case's directory (--keep) for a look or a new file.
            with open(os.path.join(self.dir, "actual-" + name), "wb") as f:
                f.write(reply)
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

    def serve_handler(self, name=HANDLER, keys=()):
        """A handler the server knows: its heartbeat is answered. (The
        registration's answer waits for the web services' answers.)"""
        handler = self.start_handler(name, keys)
        handler.wait_line(r"^recv m_msgtype: HEARTBEAT_REP", START)
        return handler

    def command(self, handler, line):
        """Runs a handler command (HandlerCommands.h); fails unless "ok".
        Returns the index of the handler's next output line."""
        start = len(handler.lines)
        handler.proc.stdin.write((line + "\n").encode())
        handler.proc.stdin.flush()
        done = handler.wait_line(r"^(ok|error) " + re.escape(line) + "(: .*)?$", start=start)
        check(done.group(1) == "ok", "handler command: " + done.group(0))
        return start

    def received(self, handler, pattern, start=0):
        """The fields of the first message the handler printed from start that
        matches pattern, as a dict ("m_pux" -> "AAA.L")."""
        line = handler.wait_line(r"^recv " + pattern, start=start).string
        return dict(part.split(": ", 1) if ": " in part else (part, "")
                    for part in line[len("recv "):].split(" | "))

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
# A case listed in OWN_NETWORK runs, its whole world with it, in a network
# namespace of its own (OwnNetwork), where it may change the routes.
# =========================================================================

OWN_START = set()
OWN_NETWORK = set()


def own_start(function):
    OWN_START.add(function.__name__)
    return function


def own_network(function):
    OWN_NETWORK.add(function.__name__)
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


@own_start
def case_shipped_configuration_starts_clean(world):
    """A copy of etc/ exactly as shipped, started as an operator would
    (KPXClient etc/kpxclient.cfg -wd build/run, as scripts/run lays it out),
    reaches LIVE without a warning, error or critical line and stops
    through the console on the shipped port with exit code 0. It runs in a
    network namespace of its own, where the shipped fixed ports are free."""
    top = os.path.join(world.dir, "shipped")
    shutil.copytree(os.path.join(ARGS.source, "etc"), os.path.join(top, "etc"))
    os.makedirs(os.path.join(top, "build", "run"))
    world.log_dir = os.path.join(top, "build", "run")
    problem = re.compile(r"\b(ERR|CRI|WRN)_\d{5}\b")

    def problems():
        return [line for line in world.log().splitlines() if problem.search(line)]

    with OwnNetwork():
        world.server = Child("KPXClient", [ARGS.program, "etc/kpxclient.cfg", "-wd",
                                           "build/run"], top, stdin=False)
        world.children.append(world.server)
        wait_until(lambda: LIVE in world.log() or world.server.proc.poll() is not None, START,
                   "LIVE")
        check(LIVE in world.log(), "the program ended (%r) before LIVE" %
              world.server.proc.returncode)
        check(problems() == [], "lines on the way to LIVE:\n" + "\n".join(problems()))
        check(world.log_port("Control console listening on localhost:") == 10158,
              "the console is not on the shipped port")
        operator = Console(10158)
        operator.read_until(PROMPT)
        operator.send("SHUTDOWN\n")
        operator.wait_closed(SHUTDOWN)
        code = world.server.wait_exit(SHUTDOWN)
    check(code == 0, "exit code %r after SHUTDOWN" % code)
    check(problems() == [], "lines on the way out:\n" + "\n".join(problems()))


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


def _record_handler(world):
    """A handler holding AAA.L (domain 7) and a walk of three records."""
    handler = world.serve_handler()
    world.command(handler, "record AAA.L AAA.L 7 3=42 17=s:Alpha%20%26%20%3CCo%3E 7=5")
    for n in (1, 2, 3):
        world.command(handler, "walk W%d 9 3=%d 17=s:walk%%20%d" % (n, n, n))
    return handler


def case_record_request(world):
    handler = _record_handler(world)
    cases = [
        # request, expected reply, what the handler must have been asked
        ("record-lookup.xml", "record-lookup.xml",
         {"m_msgtype": "RECORD_REQUEST_REQ", "s_rrq_key_value": "AAA.L", "u_rrq_key_domain": "7",
          "m_KPX_job_id": "77"}),
        ("record-first-query.xml", "record-first-query.xml",
         {"m_msgtype": "RECORD_REQUEST_REQ", "e_rrq_accmode": "DB_HVN_ACCESS_FIRST",
          "u_rrq_request_id": "11"}),
        ("record-acronyms.xml", "record-acronyms.xml",
         {"m_msgtype": "RECORD_REQUEST_REQ", "s_rrq_key_value": "AAA.L"}),
    ]
    for body, expected, asked in cases:
        start = len(handler.lines)
        code, reply = world.soap(request(body), "RecordRequest")
        check(code == 200, "%s: HTTP %d %r" % (body, code, reply))
        world.expect_body(expected, reply)
        got = world.received(handler, "m_msgtype: RECORD_REQUEST_REQ", start)
        for key, value in asked.items():
            check(got.get(key) == value, "%s: %s is %r, not %r (%r)" % (body, key, got.get(key),
                                                                        value, got))


def _expect_handled(world, handler, cases, action):
    """Each case: (handler command to run first or None, request file, HTTP
    status, expected reply file, the message the handler must print as
    {field: value}, or None when it gets none)."""
    for command, body, status, expected, asked in cases:
        if command:
            world.command(handler, command)
        start = len(handler.lines)
        code, reply = world.soap(request(body), action)
        check(code == status, "%s: HTTP %d %r" % (body, code, reply))
        world.expect_body(expected, reply)
        if asked is None:
            continue
        got = world.received(handler, "m_msgtype: " + asked["m_msgtype"], start)
        for key, value in asked.items():
            check(got.get(key) == value, "%s: %s is %r, not %r (%r)" % (body, key, got.get(key),
                                                                        value, got))


def case_utility_message(world):
    handler = world.serve_handler()
    # Each answer reports what the handler did: created, deleted, re-keyed.
    _expect_handled(world, handler, [
        ("utility 1 0 0", "utility-create.xml", 200, "utility-create.xml",
         {"m_msgtype": "CREATE_MODIFY_REQ", "m_pux": "NEW.L", "m_sic": "NEW", "m_domain": "7",
          "m_KPX_job_id": "8", "s_create": "1", "s_close": "1", "s_close_rule": "3",
          "s_closing_day": "6"}),
        ("utility 0 0 0", "utility-modify.xml", 200, "utility-modify.xml",
         {"m_msgtype": "CREATE_MODIFY_REQ", "m_pux": "NEW.L", "s_create": "0"}),
        ("utility 0 1 0", "utility-delete.xml", 200, "utility-delete.xml",
         {"m_msgtype": "DELETE_RECORD_REQ", "m_pux": "OLD.L", "m_domain": "2",
          "m_action": "PURGE"}),
        ("utility 0 0 0", "utility-undelete.xml", 200, "utility-undelete.xml",
         {"m_msgtype": "DELETE_RECORD_REQ", "m_sic": "OLD", "m_action": "UNDROP", "m_apply_db": "true", "m_apply_ds": "false"}),
        ("utility 0 0 1 OLD&1", "utility-change-key.xml", 200, "utility-change-key.xml",
         {"m_msgtype": "CHANGE_KEY_REQ", "m_pux": "OLD.L", "s_key_type": "S",
          "s_key": "NEWSIC"}),
    ], "UtilityMessage")
    # A host without write access is refused before the handler hears of it.
    start = len(handler.lines)
    code, reply = world.soap(request("utility-delete.xml"), "UtilityMessage", host="127.0.0.3")
    check(code == 500, "127.0.0.3: HTTP %d" % code)
    world.expect_body("utility-refused.xml", reply)
    # Messages to a handler keep their order: once a later heartbeat is
    # answered, a forwarded delete would have shown.
    world.command(handler, "heartbeat")
    handler.wait_line(r"^recv m_msgtype: HEARTBEAT_REP", start=start)
    check(not any("DELETE_RECORD_REQ" in line for line in handler.lines[start:]),
          "a refused request reached the handler")


def case_rpc_invoke(world):
    handler = world.serve_handler()
    world.command(handler, "result 0 started & running")
    _expect_handled(world, handler, [
        (None, "rpc-reorg-start.xml", 200, "rpc-reorg-start.xml",
         {"m_msgtype": "CREATE_REORG_MSG", "m_KPX_job_id": "5", "m_action": "START",
          "m_service": "SVC"}),
        (None, "rpc-rebuild-start.xml", 200, "rpc-rebuild-start.xml",
         {"m_msgtype": "REBUILD_DB_REQ", "m_service": "SVC", "m_speed": "FAST",
          "m_throttle": "50"}),
        (None, "rpc-closing-run.xml", 200, "rpc-closing-run.xml",
         {"m_msgtype": "CLOSING_RUN_REQ", "m_closingRunPUX": "CR.L", "m_domain": "4"}),
        # Re-sends cached notifications to the web service; the handler
        # hears nothing of it.
        (None, "rpc-send-notifications.xml", 200, "rpc-send-notifications.xml", None),
    ], "RPCInvoke")
    # A failure the handler reports becomes a fault carrying its text.
    world.command(handler, "result 1 no reorganisation <today>")
    _expect_handled(world, handler, [
        (None, "rpc-reorg-start.xml", 500, "rpc-reorg-start-failed.xml",
         {"m_msgtype": "CREATE_REORG_MSG"}),
    ], "RPCInvoke")


def case_state_enquiry(world):
    handler = world.serve_handler()
    _expect_handled(world, handler, [
        ("state 2", "state-enquiry.xml", 200, "state-enquiry-standby.xml",
         {"m_msgtype": "STATE_ENQUIRY_REQ", "m_category": "PR"}),
        ("state 1", "state-enquiry.xml", 200, "state-enquiry-live.xml",
         {"m_msgtype": "STATE_ENQUIRY_REQ"}),
        ("result 1 down", "state-enquiry.xml", 500, "state-enquiry-failed.xml",
         {"m_msgtype": "STATE_ENQUIRY_REQ"}),
    ], "StateEnquiry")


def case_no_operation(world):
    for body, status, expected in [("noop-callback.xml", 200, "noop-callback.xml"),
                                   ("noop-no-verify.xml", 500, "noop-no-verify.xml")]:
        code, reply = world.soap(request(body), "NoOperationRequest")
        check(code == status, "%s: HTTP %d %r" % (body, code, reply))
        world.expect_body(expected, reply)
    # The "loose" type is never answered: within a second nothing comes,
    # and the server serves on.
    body = request("noop-loose.xml")
    head = ("POST /QDTSOAPService HTTP/1.1\r\nHost: 127.0.0.1\r\nSOAPAction: "
            "NoOperationRequest\r\nContent-Type: text/xml\r\nContent-Length: %d\r\n\r\n"
            % len(body)).encode()
    check(world.raw(world.soap_port, head + body, read_seconds=1) == b"",
          "a loose no-operation request was answered")
    code, reply = world.soap(request("noop-callback.xml"), "NoOperationRequest")
    check(code == 200, "after loose: HTTP %d" % code)


def case_registration_info(world):
    first = world.serve_handler("ACCHANDLER")
    second = world.serve_handler("ACC2")
    world.command(second, "register 71 live B A")
    world.command(first, "multiregister 72 standby M1 M2")
    # Registrations are handled in order on the client thread: ask until the
    # last one shows (bounded).
    reply = wait_until(lambda: _registration_info(world, b"<Name>M2</Name>"), REPLY,
                       "both registrations in RegistrationInfo")
    world.expect_body("registration-info.xml", reply)


def _registration_info(world, wanted):
    code, reply = world.soap(request("registration-info.xml"), "RegistrationInfo")
    check(code == 200, "RegistrationInfo: HTTP %d %r" % (code, reply))
    return reply if wanted in reply else None


def _push(world, path, start=0):
    """The body of the first push to path at the primary web service from
    line start, unescaped; and the index after its line."""
    match = world.primary.wait_line(r"^request \d+ POST " + re.escape(path) + r" (\S+) (.*)$",
                                    start=start)
    body = re.sub(r"\\(.)", lambda m: {"r": "\r", "n": "\n"}.get(m.group(1), m.group(1)),
                  match.group(2))
    return match.group(1), body.encode(), world.primary.lines.index(match.string, start) + 1


def case_snap_request(world):
    handler = world.serve_handler()
    world.command(handler, "record AAA.L AAA.L 7 3=1 17=s:Alpha 7=5")
    code, reply = world.soap(request("snap.xml"), "SnapRequest")
    check(code == 200, "SnapRequest: HTTP %d %r" % (code, reply))
    world.expect_body("snap.xml", reply)
    action, body, after = _push(world, "/SnapInit")
    check(action == "RecordRetrieve", "SnapInit SOAPAction " + action)
    world.expect_body("snap-init.xml", body)
    # A changed record is pushed as a delta: the changed field, the
    # vanished one blank.
    world.command(handler, "record AAA.L AAA.L 7 3=2 17=s:Alpha")
    action, body, after = _push(world, "/SnapDelta", after)
    check(action == "Snaps", "SnapDelta SOAPAction " + action)
    world.expect_body("snap-delta.xml", body)
    got = world.received(handler, "m_msgtype: RECORD_REQUEST_REQ")
    check(got["m_KPX_job_id"] == "8" and got["u_rrq_request_id"] == "41", "retrieval: %r" % got)

    code, reply = world.soap(request("snap-cancel.xml"), "SnapRequest")
    check(code == 200, "CancelSnapRequest: HTTP %d %r" % (code, reply))
    world.expect_body("snap-cancel.xml", reply)
    # Cancelled: a second cancel finds no snap.
    code, reply = world.soap(request("snap-cancel.xml"), "SnapRequest")
    check(code == 500, "second cancel: HTTP %d %r" % (code, reply))
    world.expect_body("snap-cancel-none.xml", reply)


def _posted(world, action, start):
    """The body of the first post with the SOAPAction to the primary web
    service's /KPX/HttpServer from line start; and the index after it.
    (Registrations re-posted meanwhile are skipped.)"""
    match = world.primary.wait_line(r"^request \d+ POST /KPX/HttpServer \"?(%s)\"? (.*)$"
                                    % action, start=start)
    body = re.sub(r"\\(.)", lambda m: {"r": "\r", "n": "\n"}.get(m.group(1), m.group(1)),
                  match.group(2))
    return body.encode(), world.primary.lines.index(match.string, start) + 1


def case_handler_notifications(world):
    handler = world.serve_handler()
    vmn = "Vehicle_Maintenance_Notification"
    cases = [
        # handler command, SOAPAction at the web service, expected body, the
        # answer the handler gets as {field: value} or None
        ("otfc 21 OTFC text & <more>", "OTFC", "notify-otfc.xml", None),
        ("iffm 22 IFFM text", "IFFM", "notify-iffm.xml", None),
        ("vmn 23 SVC 17 maintenance due", vmn, "notify-vmn.xml",
         {"m_msgtype": "VEHICLE_MAINTENANCE_NOTIFICATION_REP", "m_correlation_id": "17",
          "m_result": "0", "m_resultString": "VehicleMaintenanceNotification request processing"
          " succeeded. Handler:ACCHANDLER Service:SVC"}),
        ("vmn2 24 SVC 18 2 1 3=42 17=s:Alpha", vmn, "notify-vmn2.xml",
         {"m_msgtype": "VEHICLE_MAINTENANCE_NOTIFICATION2_REP", "m_correlation_id": "24",
          "m_result": "0", "m_resultString": "VehicleMaintenanceNotification2 request "
          "processing succeeded. Handler:ACCHANDLER Service:SVC"}),
    ]
    for command, action, expected, answer in cases:
        start, answers_from = len(world.primary.lines), len(handler.lines)
        world.command(handler, command)
        body, _ = _posted(world, action, start)
        world.expect_body(expected, body)
        if answer:
            got = world.received(handler, "m_msgtype: " + answer["m_msgtype"], answers_from)
            check(all(got.get(k) == v for k, v in answer.items()), "%s: %r" % (command, got))


# QDT asks for a handler's cached vehicle-maintenance notifications again.
def case_send_notifications_reposts_cached(world):
    handler = world.serve_handler()
    start = len(world.primary.lines)
    world.command(handler, "vmn 23 SVC 17 maintenance due")
    world.command(handler, "vmn2 24 SVC 18 2 1 3=42 17=s:Alpha")
    _, after = _posted(world, "Vehicle_Maintenance_Notification", start)
    _, after = _posted(world, "Vehicle_Maintenance_Notification", after)
    # QDT asks for the handler's cached notifications: both are posted
    # again, oldest first, and the handler is not answered for them.
    world.command(handler, "heartbeat")
    handler.wait_line(r"^recv m_msgtype: VEHICLE_MAINTENANCE_NOTIFICATION2_REP")
    answers_from = len(handler.lines)
    code, reply = world.soap(request("rpc-send-notifications.xml"), "RPCInvoke")
    check(code == 200, "SendNotifications: HTTP %d %r" % (code, reply))
    world.expect_body("rpc-send-notifications.xml", reply)
    body, after = _posted(world, "Vehicle_Maintenance_Notification", after)
    world.expect_body("notify-vmn.xml", body)
    body, _ = _posted(world, "Vehicle_Maintenance_Notification", after)
    world.expect_body("notify-vmn2.xml", body)
    world.command(handler, "heartbeat")
    handler.wait_line(r"^recv m_msgtype: HEARTBEAT_REP", start=answers_from)
    check(not any("VEHICLE_MAINTENANCE" in line for line in handler.lines[answers_from:]),
          "the handler was answered for a re-posted notification")


def _uploaded(ftp, folder, pattern):
    """The name and bytes of the one complete file in folder of the FTP
    server's root, once there (bounded)."""
    path = os.path.join(ftp.root, folder)

    def done():
        names = os.listdir(path)
        if len(names) == 1 and re.fullmatch(pattern, names[0]):
            with open(os.path.join(path, names[0]), "rb") as f:
                return names[0], f.read()
        check(len(names) <= 1, "%s: %r" % (path, names))
        return None
    try:
        return wait_until(done, REPLY, "a file in " + path)
    except Failure:
        raise Failure("%s holds %r, not one file matching %s" % (path, os.listdir(path), pattern))


def case_record_file_uploads(world):
    handler = world.serve_handler()
    # Live: the files say so. The registration is handled before the
    # uploads that follow it on the same connection.
    world.command(handler, "register 5 live SVC")
    uploads = [
        # command, answer type, answer text, folder, file name, file body
        ("surplus 41 SVC 17 AB.C:1 X'&Y:300", "SURPLUS_RECORDS_REP",
         "SurplusRecords file uploaded successfully Handler:ACCHANDLER Service:SVC", "surplus",
         r"SVC_DEL_ACCKPX_live_ACCHANDLER_\d{14}_1_17\.del",
         "! KPXClient SurplusRecords {name}\r\n! Service:SVC\r\n! Server:ACCKPX\r\n"
         "! Live:TRUE\r\n! Handler:ACCHANDLER\r\n! RemoteHost:{host}\r\n! KPX job:17\r\n"
         "AB.C 1\r\nX'&Y 300\r\n"),
        ("recon 52 SVC 18 O'NE:1 L1:2 OLD&1:9:2020-01-31", "RECON_RESULTS_REP",
         "ReconResultsRecords file uploaded successfully Handler:ACCHANDLER Service:SVC", "recon",
         r"SVC_ReconResults_ACCKPX_live_ACCHANDLER_\d{14}_1_18\.xml",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<KPXClient_ReconResultsRecords "
         "RemoteFileName=\"{name}\" Service=\"SVC\" Server=\"ACCKPX\" Live=\"TRUE\" "
         "Handler=\"ACCHANDLER\" RemoteHost=\"{host}\" KPX_Job_ID=\"18\">\r\n"
         "<instrument pux='O&apos;NE' domain='1' type='Dropped' />\r\n"
         "<instrument pux='L1' domain='2' type='Created' />\r\n"
         "<instrument pux='OLD&amp;1' domain='9' type='Inactive' lastactive='2020-01-31' />"
         "\r\n</KPXClient_ReconResultsRecords>\r\n"),
    ]
    for command, answer, text, folder, pattern, content in uploads:
        start = len(handler.lines)
        world.command(handler, command)
        correlation = command.split()[1]
        got = world.received(handler, "m_msgtype: " + answer, start)
        check(got["m_correlation_id"] == correlation and got["m_result"] == "0" and
              got["m_resultString"] == text, "%s: answer %r" % (command, got))
        for ftp in world.ftp:
            name, body = _uploaded(ftp, folder, pattern)
            expected = content.format(name=name, host=ftp.host).encode()
            check(body == expected, "%s on %s:\n%r\n!=\n%r" % (name, ftp.host, body, expected))
        # One answer per message: a later heartbeat's answer comes with no
        # second one before it.
        world.command(handler, "heartbeat")
        handler.wait_line(r"^recv m_msgtype: HEARTBEAT_REP", start=start)
        answers = [line for line in handler.lines[start:] if ("m_msgtype: " + answer) in line]
        check(len(answers) == 1, "%s: answers %r" % (command, answers))


@own_start
def case_newer_field_list(world):
    # A newer main list on the primary FTP server names field 3 anew.
    remote = os.path.join(world.ftp[0].root, "lists")
    os.mkdir(remote)
    for name in ("znqb_field_list", "private_field_list"):
        with open(os.path.join(world.dir, name)) as f:
            text = f.read()
        if name == "znqb_field_list":
            text = re.sub(r"(?m)^TRADE_COUNT ", "TRADE_TOTAL ", text)
        with open(os.path.join(remote, name), "w") as f:
            f.write(text)
        # The local copies are older (to the minute) than the remote ones.
        os.utime(os.path.join(world.dir, name), (1577836800, 1577836800))
    world.settings.update({
        "kpxclient.znqb_field_list_source": "lists/znqb_field_list",
        "kpxclient.private_field_list_source": "lists/private_field_list",
        "kpxclient.field_list_check_interval": "1",
        "kpxclient.field_list_reload_interval": "1",
    })
    world.start_server()
    handler = world.serve_handler()
    world.command(handler, "record AAA.L AAA.L 7 3=42 17=s:Alpha%20%26%20%3CCo%3E 7=5")
    world.wait_log("Updated Field list from 127.0.0.1", START)
    # The reload follows on its own timer: ask until the new name shows.
    reply = wait_until(lambda: _record_reply_with(world, b"TRADE_TOTAL"), REPLY,
                       "the new field name in a RecordRequest")
    world.expect_body("record-lookup-new-field-list.xml", reply)
    with open(os.path.join(world.dir, "znqb_field_list"), "rb") as local, \
            open(os.path.join(remote, "znqb_field_list"), "rb") as fetched:
        check(local.read() == fetched.read(), "the local main list is not the fetched one")


def _record_reply_with(world, wanted):
    code, reply = world.soap(request("record-lookup.xml"), "RecordRequest")
    check(code == 200, "RecordRequest: HTTP %d %r" % (code, reply))
    return reply if wanted in reply else None


def case_registration_forms(world):
    handler = world.serve_handler()
    forms = [
        ("register 71 live SVC1 SVC2", "<Service>SVC1 SVC2</Service>", "register-single.xml"),
        ("multiregister 72 standby M1 M2", "<Name>M1</Name>", "register-multi.xml"),
    ]
    for command, service, expected in forms:
        starts = [len(service_.lines) for service_ in (world.primary, world.dr)]
        world.command(handler, command)
        # The same post reaches the primary and the DR web service.
        for ws, start in zip((world.primary, world.dr), starts):
            match = ws.wait_line(r"^request \d+ POST /KPX/HttpServer \"?RegisterHeadend\"? "
                                 r"(.*%s.*)$" % re.escape(service),
                                 start=start)
            world.expect_body(expected, match.group(1).encode())


def request(name):
    """A request body from requests/."""
    with open(os.path.join(HERE, "requests", name), "rb") as f:
        return f.read()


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
    network = OwnNetwork() if function.__name__ in OWN_NETWORK else contextlib.nullcontext()
    with network:
        _run_world(function)


def _run_world(function):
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
    if world.sanitizer_reports:
        raise Failure("sanitizer reports:\n" + "\n".join(world.sanitizer_reports[:40]))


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
