#!/usr/bin/python3
"""Faults of peers and hostile clients: the program loses nothing and still
serves afterwards.

  faults.py --program KPXClient --handler kpx_fake_handler
            --webservice kpx_fake_ws --ftpserver ftpserver.py
            --source TOP [--keep] [CASE...]

The harness (worlds, peers, bounded waits) is acceptance.py's; each case
here is a CTest test "faults.<case>".
"""
import errno
import http.client
import os
import random
import re
import select
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

import acceptance
from acceptance import HANDLER, REPLY, Child, Failure, check, wait_until

KEY = "AAA.L"

RECORD_REQUEST = (
    '<?xml version="1.0"?><soap:Envelope '
    'xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body>'
    '<RecordRequest handler="%s" accessmode="lookup" job="%d"><PUX>%s</PUX>'
    '<DOMAIN>7</DOMAIN></RecordRequest></soap:Body></soap:Envelope>')

# Growth of the program's resident memory allowed across a run of hostile
# inputs: a few sessions' buffers, far below what any claimed length asks.
MEMORY_SLACK = 64 << 20


def vm_rss(pid):
    """Resident memory of a process in bytes, from /proc."""
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise Failure("no VmRSS for %d" % pid)


def lookup(world, job=1, key=KEY):
    return world.soap(RECORD_REQUEST % (HANDLER, job, key), "RecordRequest")


def registrations(service):
    return [line for line in list(service.lines) if "RegisterHeadend" in line and HANDLER in line]


def wait_registered(world, count=1):
    """Waits until count registrations of the handler reached the primary."""
    wait_until(lambda: len(registrations(world.primary)) >= count, REPLY,
               "registration %d at the primary web service" % count)


def served(world, job):
    code, reply = lookup(world, job)
    check(code == 200 and b"Fault" not in reply and KEY.encode() in reply,
          "lookup %d: HTTP %d %r" % (job, code, reply[:600]))


def still_serving(world, what):
    check(world.alive(), "program ended after " + what)
    code, reply = world.soap("<x/>", "NoSuchAction")
    check(code == 500 and b"UnknownSOAPAction" in reply, "after %s: %d %r" % (what, code, reply))


# ---- the handler


def socket_inodes(pid):
    inodes = set()
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[8:-1])
    return inodes


def unread_bytes(pid):
    """Bytes waiting in the receive queues of a process's TCP sockets."""
    inodes = socket_inodes(pid)
    total = 0
    with open("/proc/net/tcp") as table:
        next(table)
        for line in table:
            fields = line.split()
            if fields[9] in inodes:
                total += int(fields[4].split(":")[1], 16)
    return total


@acceptance.own_start
def case_handler_killed_during_request(world):
    # Neither the clean-up of outstanding jobs (60 s) nor the session's
    # processing time-out (8 s) may be what answers: the handler's end is.
    world.settings["kpxclient.outstanding_jobs_timeout_in_seconds"] = "60"
    world.settings["kpxclient.message_processing_timeout"] = "800"
    world.start_server()
    handler = world.start_handler(keys=[KEY])
    wait_registered(world)
    served(world, 1)

    # Stopped, the handler cannot answer: the requests reach its socket and
    # stay there; then it dies with their jobs open.
    os.kill(handler.proc.pid, signal.SIGSTOP)
    before = unread_bytes(handler.proc.pid)
    outcomes = [{} for _ in range(8)]

    def request(job, outcome):
        try:
            outcome["reply"] = lookup(world, job)
        except BaseException as e:  # reported below
            outcome["error"] = e
        outcome["done"] = time.monotonic()

    requesters = [threading.Thread(target=request, args=(2 + i, outcome))
                  for i, outcome in enumerate(outcomes)]
    requesters[0].start()
    one = wait_until(lambda: unread_bytes(handler.proc.pid) - before, REPLY,
                     "the first request at the stopped handler")
    for requester in requesters[1:]:
        requester.start()
    wait_until(lambda: unread_bytes(handler.proc.pid) - before >= len(outcomes) * one, REPLY,
               "every request at the stopped handler")
    handler.proc.kill()
    killed = time.monotonic()
    handler.proc.wait(timeout=REPLY)
    for requester in requesters:
        requester.join(REPLY + 10)
        check(not requester.is_alive(), "a requester got no answer")
    for job, outcome in enumerate(outcomes, 2):
        check("error" not in outcome, "request %d: %r" % (job, outcome.get("error")))
        code, reply = outcome["reply"]
        check(code == 500 and b"Record retrieval failed" in reply and
              b"Handler not connected for jobid:" in reply,
              "request %d: %d %r" % (job, code, reply[:600]))
        check(outcome["done"] - killed < 3, "request %d: the fault came %.1f s after the kill"
              % (job, outcome["done"] - killed))

    handler_again(world, 2, 10)


def handler_again(world, registration, job):
    """A new handler of the same name registers again and is served. The
    registration count alone does not show the new handler is known: the
    first one's outstanding registration may have been re-posted; the
    heartbeat's answer does."""
    world.serve_handler(keys=[KEY])
    wait_registered(world, registration)
    served(world, job)


def case_handler_restarted(world):
    first = world.start_handler(keys=[KEY])
    wait_registered(world)
    served(world, 1)
    first.stop()
    handler_again(world, 2, 2)


# ---- the web service


def case_web_service_restarted(world):
    first = world.start_handler(keys=[KEY])
    wait_registered(world)
    world.primary.stop()
    # A registration while the primary is down reaches the DR service only.
    first.stop()
    handler = world.serve_handler(keys=[KEY])
    wait_until(lambda: len(registrations(world.dr)) >= 2, REPLY, "the second registration at DR")
    # A notification, which goes to the primary only, is logged as lost.
    world.command(handler, "otfc 31 while down")
    world.wait_log("Notification OTFC of handler %s not " % HANDLER)
    # The same address and port again: the outstanding registration is
    # posted again and reaches it.
    primary = Child("second primary web service",
                    [acceptance.ARGS.webservice, "127.0.0.1", str(world.ws_port)], world.dir)
    world.children.append(primary)
    primary.wait_line(r"^port %d$" % world.ws_port)
    world.primary = primary
    wait_registered(world)
    world.command(handler, "otfc 32 back again")
    primary.wait_line(r"^request \d+ POST \S+ \"?OTFC\"? .*back again")
    served(world, 1)


# A handler's burst of notifications while the primary web service cannot be
# had, and QDT asks two handlers for records from 8 connections meanwhile.
# The cases that run it are named "..._under_load": CTest counts each as two
# jobs (acceptance.cmake), so few share a small machine's processors.
BURST = 20000
LOAD_SECONDS = 20
# Far above a record request's usual time even on a loaded machine, far
# below the processing time-out (5 s) a stalled request ran into.
REQUEST_LIMIT = 2.0
MEMORY_LIMIT = 200 << 20
# Under AddressSanitizer freed memory stays resident in its quarantine (up to
# 256 MB) and its shadow adds more: the bound is raised by that much there.
SANITIZER_MEMORY = 320 << 20
SECOND_HANDLER = "ACCHANDLER2"


class RecordLoad:
    """QDT: keep-alive connections asking the handlers for KEY in turn, each
    answer's status and time kept."""

    def __init__(self, world, handlers, connections=8):
        self.world, self.handlers = world, handlers
        self.results, self.errors = [], []
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._threads = [threading.Thread(target=self._run, args=(i,), daemon=True)
                         for i in range(connections)]

    def start(self):
        for thread in self._threads:
            thread.start()

    def stop(self):
        self._stop.set()
        for thread in self._threads:
            thread.join(REPLY + 5)
            check(not thread.is_alive(), "a QDT connection hangs")

    def _run(self, index):
        job = 1000000 * (index + 1)
        connection = http.client.HTTPConnection("127.0.0.1", self.world.soap_port,
                                                timeout=REPLY)
        try:
            while not self._stop.is_set():
                job += 1
                handler = self.handlers[job % len(self.handlers)]
                body = (RECORD_REQUEST % (handler, job, KEY)).encode()
                started = time.monotonic()
                connection.request("POST", "/QDTSOAPService", body,
                                   {"SOAPAction": "RecordRequest",
                                    "Content-Type": "text/xml; charset=utf-8"})
                answer = connection.getresponse()
                reply = answer.read()
                took = time.monotonic() - started
                ok = answer.status == 200 and KEY.encode() in reply and b"Fault" not in reply
                with self._lock:
                    self.results.append((ok, took, answer.status, reply[:300]))
        except Exception as e:  # reported by the case
            with self._lock:
                self.errors.append(repr(e))
        finally:
            connection.close()

    def check(self):
        with self._lock:
            check(not self.errors, "QDT connections failed: %r" % self.errors[:5])
            failed = [r for r in self.results if not r[0]]
            check(self.results and not failed, "%d of %d record requests failed: %r"
                  % (len(failed), len(self.results), failed[:3]))
            slowest = max(r[1] for r in self.results)
            check(slowest < REQUEST_LIMIT, "a record request took %.2f s" % slowest)
            return len(self.results), slowest


def address_sanitized(pid):
    with open("/proc/%d/maps" % pid) as maps:
        return "libasan" in maps.read()


def burst(handler, count):
    """Half vehicle-maintenance notifications asking for answers (job ids
    500000 on), half OTFC notices, written to the handler at once; returns
    the vehicle-maintenance job ids once the handler has sent them all."""
    lines, jobs = [], []
    for i in range(count):
        if i % 2 == 0:
            jobs.append(500000 + i)
            lines.append("vmn %d SVC %d burst-%d" % (i, 500000 + i, i))
        else:
            lines.append("otfc %d burst-%d" % (i, i))
    start = len(handler.lines)
    writer = threading.Thread(
        target=lambda: (handler.proc.stdin.write(("\n".join(lines) + "\n").encode()),
                        handler.proc.stdin.flush()), daemon=True)
    writer.start()
    handler.wait_line(r"^ok " + re.escape(lines[-1]) + "$", seconds=60, start=start)
    writer.join(REPLY)
    check(not any(line.startswith("error ") for line in handler.lines[start:]),
          "the handler refused a notification")
    return jobs


VMN_ANSWER = re.compile(r"^recv m_msgtype: VEHICLE_MAINTENANCE_NOTIFICATION_REP \|.*"
                        r"m_result: (\w+) .*m_correlation_id: (\d+)$")


def vmn_results(handler, jobs):
    """The answers' results so far, by job."""
    wanted = set(jobs)
    results = {}
    for line in list(handler.lines):
        match = VMN_ANSWER.match(line)
        if match and int(match.group(2)) in wanted:
            results.setdefault(int(match.group(2)), []).append(match.group(1))
    return results


def vmn_answers(handler, jobs, seconds):
    """Waits until every job has its answer; the answers' results by job."""
    results = {}

    def all_answered():
        results.clear()
        results.update(vmn_results(handler, jobs))
        return len(results) == len(jobs)
    try:
        wait_until(all_answered, seconds, "an answer to every vehicle-maintenance notification")
    except Failure:
        raise Failure("%d of %d answered within %.0f s" % (len(results), len(jobs), seconds))
    return results


def outage(world, primary_up_again, answered_within=60, silent=None, wrapper=()):
    """The burst and the load against a primary that cannot be had; then,
    when primary_up_again starts it, later notifications reach it. Every
    vehicle-maintenance notification is answered within answered_within
    seconds of the burst's end. silent: the primary's address when it never
    answers; the first connect to it counts as failed (ERR_90201) within
    CONNECT_BOUND. wrapper: see World.start_server."""
    world.settings["kpxclient.notification_cache_duration_in_seconds"] = "600"
    world.start_server(wrapper=wrapper)
    pid = world.server.proc.pid
    if silent is None:
        first = world.serve_handler(keys=[KEY])
    else:
        # The handler's registration is posted to the primary too.
        first = world.start_handler(keys=[KEY])
        alarm_in_time(world, silent)
        first.wait_line(r"^recv m_msgtype: HEARTBEAT_REP", acceptance.START)
    world.serve_handler(SECOND_HANDLER, keys=[KEY])
    load = RecordLoad(world, [HANDLER, SECOND_HANDLER])
    started = time.monotonic()
    load.start()
    largest = vm_rss(pid)
    jobs = burst(first, BURST)
    # Late answers are reported after the record requests: a stall of
    # those delays both.
    sent = time.monotonic()
    try:
        answers, late = vmn_answers(first, jobs, answered_within), None
    except Failure as e:
        late = e
    answered = time.monotonic() - sent
    while time.monotonic() - started < LOAD_SECONDS:
        largest = max(largest, vm_rss(pid))
        time.sleep(0.2)  # the load runs meanwhile; this only samples memory
    load.stop()
    largest = max(largest, vm_rss(pid))
    requests, slowest = load.check()
    if late:
        raise late
    limit = MEMORY_LIMIT + (SANITIZER_MEMORY if address_sanitized(pid) else 0)
    check(largest < limit, "resident memory reached %d bytes" % largest)
    check("CRI_90508" not in world.log(), "a thread of the program stalled")

    # Every vehicle-maintenance notification answered once, "failed", and
    # cached for a later SENDNOTIFICATIONS.
    twice = [job for job, results in answers.items() if len(results) != 1]
    check(not twice, "answered more than once: %r" % twice[:5])
    succeeded = [job for job, results in answers.items() if results[0] == "0"]
    check(not succeeded, "answered succeeded without a web service: %r" % succeeded[:5])
    console = world.console()
    try:
        console.read_until(acceptance.PROMPT)
        # The cache's size, logged at each clean-up from now on.
        console.send("LM 73\n")
        world.wait_log("Notification Cache Map Size/Count: %d" % len(jobs))
    finally:
        console.close()
    # Every OTFC notice logged as not delivered, with its handler.
    otfc = "Notification OTFC of handler %s not " % HANDLER
    wait_until(lambda: world.log().count(otfc) >= BURST - len(jobs), REPLY, "every OTFC logged")
    check(world.log().count(otfc) == BURST - len(jobs),
          "%d OTFC lines for %d notices" % (world.log().count(otfc), BURST - len(jobs)))
    print("  %d record requests, slowest %.3f s; resident memory at most %d MB; every "
          "vehicle-maintenance notification answered %.1f s after the last was sent"
          % (requests, slowest, largest >> 20, answered))
    # The alarm is up, and QDT's enquiry finds the primary still away: the
    # connect it starts fails in its turn.
    failures = world.log().count("ERR_90201")
    check(failures >= 1, "no ERR_90201 for the outage")
    enquiries = PrimaryEnquiries(world)
    enquiries.send()
    wait_until(lambda: world.log().count("ERR_90201") > failures, REPLY,
               "the enquiry's connect failed")
    check("CLR_90201" not in world.log(), "the alarm cleared during the outage")

    if primary_up_again is None:
        return
    primary = primary_up_again()
    job = answered_again(world, first)
    primary.wait_line(r"^request \d+ POST \S+ \"?Vehicle_Maintenance_Notification\"? .*back-%d"
                      % job)
    world.command(first, "otfc 2 back again")
    primary.wait_line(r"^request \d+ POST \S+ \"?OTFC\"? .*back again")
    served(world, 1)
    # Back: the next enquiry clears the alarm, and once only.
    check("CLR_90201" not in world.log(), "the alarm cleared with no enquiry after the outage")
    enquiries.send()
    wait_until(lambda: "CLR_90201" in world.log(), REPLY, "CLR_90201 once the primary is back")
    enquiries.send()
    check(world.log().count("CLR_90201") == 1,
          "%d CLR_90201 once the primary is back" % world.log().count("CLR_90201"))


def answered_again(world, handler):
    """Sends vehicle-maintenance notifications ("back-<job>") until one is
    answered succeeded; its job. The second after the last failed connect
    may still run: until then a notification is answered "failed" at once."""
    job = 900000

    def reached():
        nonlocal job
        job += 1
        start = len(handler.lines)
        world.command(handler, "vmn 1 SVC %d back-%d" % (job, job))
        answer = world.received(handler, "m_msgtype: VEHICLE_MAINTENANCE_NOTIFICATION_REP", start)
        return answer["m_result"] == "0"
    wait_until(reached, REPLY, "a notification answered succeeded")
    return job


@acceptance.own_start
def case_web_service_port_closed_under_load(world):
    world.primary.stop()

    def back():
        primary = Child("second primary web service",
                        [acceptance.ARGS.webservice, "127.0.0.1", str(world.ws_port)], world.dir)
        world.children.append(primary)
        primary.wait_line(r"^port %d$" % world.ws_port)
        world.primary = primary
        return primary
    outage(world, back)


@acceptance.own_start
def case_web_service_name_unresolvable_under_load(world):
    # An empty label: refused by the resolver itself, no name server asked.
    world.settings["kpxclient.ws.pr_ip"] = "unresolvable..invalid"
    outage(world, None)


# ---- a web service or a name server that never answers
#
# These cases run in a network namespace of their own, where a loopback
# address can be made silent: no longer local but routed into the loopback
# device, where what is sent to it is dropped. A connect to it neither
# succeeds nor fails.

SILENT = "127.0.0.9"
# The time the program gives a connect before it counts as failed.
CONNECT_BOUND = 3.0


def ip(*arguments):
    done = subprocess.run(["ip"] + list(arguments), capture_output=True, timeout=REPLY)
    check(done.returncode == 0, "ip %s: %s" % (" ".join(arguments), done.stderr.decode()))


def connect_state(address, port, seconds):
    """How a connect to address:port stands after at most seconds:
    "connected", "pending" or the error's name."""
    with socket.socket() as s:
        s.setblocking(False)
        code = s.connect_ex((address, port))
        if code not in (0, errno.EINPROGRESS):
            return errno.errorcode.get(code, str(code))
        _, writable, _ = select.select([], [s], [], seconds)
        if not writable:
            return "pending"
        code = s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR)
        return "connected" if code == 0 else errno.errorcode.get(code, str(code))


def silence(address):
    """Makes address silent; the world's peers' addresses stay local."""
    check(acceptance.OwnNetwork.here(), "not in a network namespace of the case's own")
    ip("route", "add", "local", "127.0.0.2", "dev", "lo", "table", "local")
    ip("route", "del", "local", "127.0.0.0/8", "dev", "lo", "table", "local")
    # From 127.0.0.1, so that a connect still trying when the address comes
    # back completes, as one to a host back on the network would.
    ip("route", "add", address + "/32", "dev", "lo", "src", "127.0.0.1")
    state = connect_state(address, 9, 0.5)
    check(state == "pending", "a connect to the silenced %s: %s" % (address, state))


def answer_again(world, address):
    """Makes address local again and starts the primary web service there,
    on the world's web-service port."""
    ip("route", "del", address + "/32", "dev", "lo")
    ip("route", "add", "local", address, "dev", "lo", "table", "local")
    primary = Child("primary web service at " + address,
                    [acceptance.ARGS.webservice, address, str(world.ws_port)], world.dir)
    world.children.append(primary)
    primary.wait_line(r"^port %d$" % world.ws_port)
    state = connect_state(address, world.ws_port, REPLY)
    check(state == "connected", "a connect to %s again: %s" % (address, state))
    world.primary = primary
    return primary


def connecting(pid, address):
    """Whether the process has a connect to address in progress (its SYN
    sent, no answer yet)."""
    inodes = socket_inodes(pid)
    wanted = "%08X:" % struct.unpack("<I", socket.inet_aton(address))[0]
    with open("/proc/%d/net/tcp" % pid) as table:
        next(table)
        for line in table:
            fields = line.split()
            if fields[2].startswith(wanted) and fields[3] == "02" and fields[9] in inodes:
                return True
    return False


def alarm_in_time(world, address):
    """A connect to the silent address starts; ERR_90201 is logged within
    CONNECT_BOUND (and a second) of its start."""
    pid = world.server.proc.pid
    end = time.monotonic() + REPLY
    while not connecting(pid, address):
        check(time.monotonic() < end, "no connect to %s within %d s" % (address, REPLY))
        time.sleep(0.01)  # sampling; the deadline bounds it
    seen = time.monotonic()
    try:
        world.wait_log("ERR_90201", CONNECT_BOUND + 1)
    except Failure:
        raise Failure("no ERR_90201 within %.0f s of a connect to %s starting"
                      % (CONNECT_BOUND + 1, address)) from None
    print("  ERR_90201 %.2f s after the connect was seen" % (time.monotonic() - seen))


@acceptance.own_network
@acceptance.own_start
def case_web_service_silent_under_load(world):
    world.settings["kpxclient.ws.pr_ip"] = SILENT
    silence(SILENT)
    outage(world, lambda: answer_again(world, SILENT), answered_within=CONNECT_BOUND + 5,
           silent=SILENT)


class SilentNameServer:
    """A name server on 127.0.0.1:53 of the case's own network that reads
    every query and answers none; it keeps the names asked."""

    def __init__(self):
        check(acceptance.OwnNetwork.here(), "not in a network namespace of the case's own")
        self.names = []
        self._sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self._sock.bind(("127.0.0.1", 53))
        self._sock.settimeout(0.2)
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            try:
                query = self._sock.recv(4096)
            except socket.timeout:
                continue
            self.names.append(self._name(query))

    @staticmethod
    def _name(query):
        # The question's name: labels after the 12-byte header.
        labels, at = [], 12
        while at < len(query) and query[at] != 0:
            labels.append(query[at + 1:at + 1 + query[at]].decode("ascii", "replace"))
            at += 1 + query[at]
        return ".".join(labels)

    def close(self):
        self._stop.set()
        self._thread.join(REPLY)
        self._sock.close()


# The program sees this file as /etc/resolv.conf: a mount namespace of its
# own, private, so the machine's file stays as it is. When the mount fails the
# program is not started.
RESOLV_CONF_MOUNTED = [
    "unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
    'mount --bind "$1" /etc/resolv.conf && cmp -s "$1" /etc/resolv.conf || '
    '{ echo "error: resolv.conf not mounted" >&2; exit 97; }; shift; exec "$@"', "sh"]


@acceptance.own_network
@acceptance.own_start
def case_web_service_name_server_silent_under_load(world):
    name = "ws.kpx-outage.test"
    resolv_conf = os.path.join(world.dir, "resolv.conf")
    with open(resolv_conf, "w") as out:
        out.write("nameserver 127.0.0.1\n")
    with open("/etc/resolv.conf", "rb") as f:
        machine = f.read()
    world.settings["kpxclient.ws.pr_ip"] = name
    server = SilentNameServer()
    try:
        outage(world, None, answered_within=CONNECT_BOUND + 5,
               wrapper=RESOLV_CONF_MOUNTED + [resolv_conf])
    finally:
        server.close()
    check(name in server.names, "the name server was not asked for %s: %r"
          % (name, server.names[:5]))
    with open("/etc/resolv.conf", "rb") as f:
        check(f.read() == machine, "the machine's /etc/resolv.conf changed")
    print("  %d queries to the silent name server" % len(server.names))


# ---- a web service that accepts and never answers
#
# Its process hangs while the host's kernel still accepts connections: a
# connect succeeds, the requests are taken and never answered.

HUNG = "127.0.0.10"
# kpxclient.session_inactivity_timeout in seconds (the least it may be).
INACTIVITY = 5.0
STREAM_SECONDS = 2 * INACTIVITY + 2
STREAM_RATE = 20  # notifications a second, vehicle-maintenance and OTFC in turn
# Beyond the time-out, what a loaded machine may add to an answer.
ANSWER_SLACK = 3.0


class HungWebService:
    """A web service at address:port that reads every request and, once
    hung, answers none; answering, each request gets "200 OK" with an empty
    body. Keeps each request's SOAPAction and body."""

    ANSWER = b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"

    def __init__(self, address, port):
        self.requests = []
        self.connections = 0
        self._answering = threading.Event()
        self._answering.set()
        self._stop = threading.Event()
        self._lock = threading.Lock()
        self._sockets = []
        self._listener = socket.socket()
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind((address, port))
        self._listener.listen(64)
        self._listener.settimeout(0.2)
        self._threads = [threading.Thread(target=self._accept, daemon=True)]
        self._threads[0].start()

    def hang(self):
        self._answering.clear()

    def answer(self):
        self._answering.set()

    def posted(self, action):
        with self._lock:
            return [body for posted, body in self.requests if posted == action]

    def _accept(self):
        while not self._stop.is_set():
            try:
                connection, _ = self._listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            with self._lock:
                self.connections += 1
                self._sockets.append(connection)
            thread = threading.Thread(target=self._serve, args=(connection,), daemon=True)
            self._threads.append(thread)
            thread.start()

    def _serve(self, connection):
        connection.settimeout(0.2)
        pending = b""
        while not self._stop.is_set():
            try:
                data = connection.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                return
            if not data:
                return
            pending += data
            while True:
                request, pending = self._cut(pending)
                if request is None:
                    break
                with self._lock:
                    self.requests.append(request)
                if self._answering.is_set():
                    try:
                        connection.sendall(self.ANSWER)
                    except OSError:
                        return

    @staticmethod
    def _cut(pending):
        """The first whole request of pending, as (SOAPAction, body), and what
        follows it; (None, pending) when none is whole yet."""
        end = pending.find(b"\r\n\r\n")
        if end < 0:
            return None, pending
        headers = {}
        for line in pending[:end].split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            headers[name.strip().lower()] = value.strip()
        length = int(headers.get(b"content-length", b"0"))
        if len(pending) < end + 4 + length:
            return None, pending
        body = pending[end + 4:end + 4 + length].decode("utf-8", "replace")
        action = headers.get(b"soapaction", b"-").decode("ascii", "replace").strip('"')
        return (action, body), pending[end + 4 + length:]

    def close(self):
        self._stop.set()
        for thread in self._threads:
            thread.join(REPLY)
        with self._lock:
            for connection in self._sockets:
                connection.close()
        self._listener.close()


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


@acceptance.own_network
@acceptance.own_start
def case_web_service_hung_under_load(world):
    world.settings["kpxclient.ws.pr_ip"] = HUNG
    world.settings["kpxclient.session_inactivity_timeout"] = str(int(INACTIVITY * 100))
    check(acceptance.OwnNetwork.here(), "not in a network namespace of the case's own")
    service = HungWebService(HUNG, world.ws_port)
    try:
        hung_service_under_load(world, service)
    finally:
        service.close()


def hung_service_under_load(world, service):
    world.start_server()
    first = world.serve_handler(keys=[KEY])
    world.serve_handler(SECOND_HANDLER, keys=[KEY])
    world.command(first, "vmn 1 SVC 1 before")
    answer = world.received(first, "m_msgtype: VEHICLE_MAINTENANCE_NOTIFICATION_REP")
    check(answer["m_result"] == "0", "a notification before the hang: %r" % answer)
    check("ERR_90201" not in world.log(), "ERR_90201 before the hang")
    load = RecordLoad(world, [HANDLER, SECOND_HANDLER])
    load.start()

    # The stream, answers taken as they come (times to within a tick).
    failed = "Server connection failed: %s:%d, nothing answered within %d ms" % (
        HUNG, world.ws_port, INACTIVITY * 1000)
    enquiries = PrimaryEnquiries(world, failed)
    service.hang()
    hung = time.monotonic()
    sent, answered, otfc = {}, {}, 0
    alarm = None
    seen = len(first.lines)

    def take():
        nonlocal seen, alarm
        now = time.monotonic()
        lines = list(first.lines)
        for line in lines[seen:]:
            match = VMN_ANSWER.match(line)
            if match and int(match.group(2)) in sent:
                answered.setdefault(int(match.group(2)), []).append((now, match.group(1)))
        seen = len(lines)
        log = world.log()
        if alarm is None and "ERR_90201" in log:
            alarm = now - hung
        enquiries.due(log)
    tick = 1.0 / STREAM_RATE
    for i in range(int(STREAM_SECONDS * STREAM_RATE)):
        while time.monotonic() < hung + i * tick:
            take()
            time.sleep(0.005)  # pacing the stream; the loop's end bounds it
        if i % 2 == 0:
            job = 600000 + i
            line = "vmn %d SVC %d hung-%d" % (i, job, i)
            sent[job] = time.monotonic()
        else:
            line = "otfc %d hung-%d" % (i, i)
            otfc += 1
        first.proc.stdin.write((line + "\n").encode())
        first.proc.stdin.flush()
    end = time.monotonic() + INACTIVITY + REPLY
    while len(answered) < len(sent) and time.monotonic() < end:
        take()
        time.sleep(0.02)  # sampling; the deadline bounds it
    take()
    load.stop()
    requests, slowest = load.check()

    times = [answers[0][0] - sent[job] for job, answers in answered.items()]
    if times:
        print("  send to \"failed\": min %.2f s, median %.2f s, max %.2f s (%d of %d "
              "answered); ERR_90201 %s after the hang; %d record requests, slowest %.3f s"
              % (min(times), percentile(times, 0.5), max(times), len(answered), len(sent),
                 "%.2f s" % alarm if alarm is not None else "not", requests, slowest))
    check(not any(line.startswith("error ") for line in first.lines),
          "the handler refused a notification")
    check(len(answered) == len(sent), "%d of %d vehicle-maintenance notifications answered"
          % (len(answered), len(sent)))
    twice = [job for job, answers in answered.items() if len(answers) != 1]
    check(not twice, "answered more than once: %r" % twice[:5])
    succeeded = [job for job, answers in answered.items() if answers[0][1] == "0"]
    check(not succeeded, "answered succeeded by a hung web service: %r" % succeeded[:5])
    late = sorted(((answers[0][0] - sent[job], job) for job, answers in answered.items()),
                  reverse=True)
    check(late[0][0] < INACTIVITY + ANSWER_SLACK, "notification %d answered %.2f s after it "
          "was sent" % (late[0][1], late[0][0]))
    world.wait_log(failed)
    check(alarm is not None and alarm < INACTIVITY + ANSWER_SLACK,
          "ERR_90201 %s after the hang" % alarm)
    check(service.connections >= 2, "no connect after the first time-out")
    # Every OTFC notice logged as not delivered (none was answered).
    lost = "Notification OTFC of handler %s not " % HANDLER
    wait_until(lambda: world.log().count(lost) >= otfc, REPLY, "every OTFC logged")
    check(world.log().count(lost) == otfc,
          "%d OTFC lines for %d notices" % (world.log().count(lost), otfc))
    # QDT asked all along, and just after sessions failed, when a connect
    # would be accepted and prove nothing: no recovery was reported.
    log = world.log()
    print("  %d \"PR\" state enquiries during the hang, %d of them just after a session "
          "failed; %d ERR_90201, %d CLR_90201"
          % (enquiries.sent, enquiries.after_failure, log.count("ERR_90201"),
             log.count("CLR_90201")))
    check(enquiries.sent >= STREAM_SECONDS / 2 and enquiries.after_failure >= 1,
          "%d enquiries, %d after a failure" % (enquiries.sent, enquiries.after_failure))
    check("CLR_90201" not in log, "the alarm cleared while the web service answered nothing")

    # The service answers again: later notifications are delivered, and the
    # alarm clears once, at the first answer after an enquiry (one still
    # waiting from the hang, or the next), or at the next enquiry itself.
    service.answer()
    answered_again(world, first)
    enquiries.send()
    wait_until(lambda: "CLR_90201" in world.log(), REPLY, "CLR_90201 after the service answered")
    world.command(first, "otfc 2 back again")
    wait_until(lambda: any("back again" in body for body in service.posted("OTFC")), REPLY,
               "the OTFC notice at the web service")
    served(world, 1)
    enquiries.send()
    check(world.log().count(lost) == otfc, "a notice was lost after the web service came back")
    check(world.log().count("CLR_90201") == 1,
          "%d CLR_90201 after the service answered" % world.log().count("CLR_90201"))


class PrimaryEnquiries:
    """QDT's "PR" state enquiries; with due, one a second, and one as soon as
    another log line of a failed session (failed) appears, while no session
    exists."""

    def __init__(self, world, failed=None):
        self.world, self.failed = world, failed
        self.sent = self.after_failure = 0
        self._failures = 0
        self._last = time.monotonic()

    def due(self, log):
        failures = log.count(self.failed)
        if failures > self._failures:
            self._failures = failures
            self.after_failure += 1
            self.send()
        elif time.monotonic() - self._last >= 1.0:
            self.send()

    def send(self):
        code, reply = self.world.soap(acceptance.request("state-enquiry.xml"), "StateEnquiry")
        check(code == 200, "state enquiry: HTTP %d %r" % (code, reply[:300]))
        self.sent += 1
        self._last = time.monotonic()


# Notifications in a burst at the stop: few enough that the handler sends
# them all well within one connect's bound.
STOP_BURST = 2000


@acceptance.own_network
@acceptance.own_start
def case_stop_during_web_service_outage(world):
    world.settings["kpxclient.ws.pr_ip"] = SILENT
    silence(SILENT)
    world.start_server()
    pid = world.server.proc.pid
    handler = world.serve_handler()
    operator = world.console()
    operator.read_until(acceptance.PROMPT)
    probes = fresh_connect(world, handler, SILENT)
    seen = time.monotonic()
    jobs = burst(handler, STOP_BURST)
    answered_before = len(vmn_results(handler, jobs))
    operator.send("SHUTDOWN\n")
    stopped = time.monotonic()
    # What the stop is to account for: the connect's bound has not run out.
    check(answered_before < len(jobs), "every notification was answered before the stop "
          "(%.2f s after the connect started)" % (stopped - seen))
    operator.wait_closed(acceptance.SHUTDOWN)
    code = world.server.wait_exit(acceptance.SHUTDOWN)
    check(code == 0, "exit code %r after SHUTDOWN" % code)

    # Every vehicle-maintenance notification answered once, "failed".
    answers = vmn_answers(handler, jobs, REPLY)
    twice = [job for job, results in answers.items() if len(results) != 1]
    check(not twice, "answered more than once: %r" % twice[:5])
    succeeded = [job for job, results in answers.items() if results[0] == "0"]
    check(not succeeded, "answered succeeded without a web service: %r" % succeeded[:5])
    # Every OTFC notice logged: on its own line or counted at the stop.
    log = world.log()
    one_by_one = log.count("Notification OTFC of handler %s not " % HANDLER)
    at_stop = stop_counts(log)
    sent = probes + STOP_BURST - len(jobs)
    check(one_by_one + at_stop.get("OTFC", 0) == sent,
          "%d OTFC notices sent, %d logged one by one, %r counted at the stop"
          % (sent, one_by_one, at_stop))
    print("  stop %.2f s after the connect was seen; %d of %d vehicle-maintenance "
          "notifications answered before it; counted at the stop: %r"
          % (stopped - seen, answered_before, len(jobs), at_stop))


def fresh_connect(world, handler, address):
    """Waits until a connect to the silent address has just started (seen
    in progress where it was not at the sample before), so notifications
    queue behind it for about its whole bound. Between connects they are let
    go at once and the next one starts a connect: an OTFC notice is sent
    every 0.2 s meanwhile. Returns how many. The deadline allows for the
    connect of the handler's registration, which may be in progress, to end
    with the session's inactivity time-out (30 s)."""
    pid = world.server.proc.pid
    probes, idle, probe_at = 0, False, 0.0
    end = time.monotonic() + 45
    while True:
        busy = connecting(pid, address)
        if busy and idle:
            return probes
        idle = not busy
        now = time.monotonic()
        check(now < end, "no new connect to %s within 45 s" % address)
        if idle and now >= probe_at:
            probes += 1
            world.command(handler, "otfc %d probe-%d" % (probes, probes))
            probe_at = now + 0.2
        time.sleep(0.01)  # sampling; the deadline bounds it


def stop_counts(log):
    """The notifications the stop counted as not posted, by kind: lines
    "... <count> ... <kind> ... not posted ..." other than the per-notification
    "Notification <kind> of handler <name> not posted: ..."."""
    counts = {}
    for line in log.splitlines():
        # The text after the level ("INFO", "WRN_12345"...).
        text = re.search(r"\b(?:INFO|DEBUG|[A-Z]{3}_\d+) *: (.*)$", line)
        if (text is None or "not posted" not in text.group(1) or
                re.search(r"Notification \S+ of handler ", text.group(1))):
            continue
        count = re.search(r"\b(\d+)\b", text.group(1))
        for kind in ("OTFC", "IFFM", "Vehicle_Maintenance_Notification"):
            if kind in text.group(1) and count:
                counts[kind] = counts.get(kind, 0) + int(count.group(1))
    return counts


# ---- an FTP server


def upload(world, handler, command):
    """Runs an upload command; the handler's one answer to it."""
    start = len(handler.lines)
    world.command(handler, command)
    answer = world.received(handler, "m_msgtype: SURPLUS_RECORDS_REP", start)
    check(answer["m_correlation_id"] == command.split()[1], "%s: answer %r" % (command, answer))
    return answer


def case_ftp_server_down(world):
    handler = world.serve_handler()
    world.command(handler, "register 5 live SVC")
    primary, dr = world.ftp
    primary.stop()
    answer = upload(world, handler, "surplus 41 SVC 17 AB.C:1")
    check(answer["m_result"] != "0" and answer["m_resultString"] ==
          "SurplusRecords file upload failed. Handler:%s Service:SVC" % HANDLER,
          "answer with the primary FTP server down: %r" % answer)
    world.wait_log("Failed to upload to ftp://")
    # The DR copy is not held back by the failed one.
    acceptance._uploaded(dr, "surplus", r"SVC_DEL_\S+_17\.del")
    # Back on its port, the server takes the next upload.
    world.ftp[0] = world._start_ftp("primary", "127.0.0.1", world.ftp_port)
    check(world.ftp[0].port == world.ftp_port, "the FTP port was taken meanwhile")
    answer = upload(world, handler, "surplus 42 SVC 18 AB.C:1")
    check(answer["m_result"] == "0", "answer with the server back: %r" % answer)
    acceptance._uploaded(world.ftp[0], "surplus", r"SVC_DEL_\S+_18\.del")
    still_serving(world, "the FTP server's absence")


# ---- many and slow clients


def exchange(client, request):
    """Sends a request and reads its reply; b"" when the program closed the
    connection instead."""
    received = b""
    try:
        client.sendall(request)
        while b"</soap:Envelope>" not in received:
            chunk = client.recv(65536)
            if not chunk:
                break
            received += chunk
    except (BrokenPipeError, ConnectionResetError):
        pass
    except socket.timeout:
        raise Failure("a connection neither answered nor closed: %r" % received)
    return received


def case_connection_pool_full(world):
    body = b"<x/>"
    request = (b"POST /QDTSOAPService HTTP/1.1\r\nHost: x\r\nSOAPAction: NoSuchAction\r\n"
               b"Content-Length: %d\r\n\r\n%s" % (len(body), body))

    def answered(reply):
        return reply.startswith(b"HTTP/1.1 500 ") and b"UnknownSOAPAction" in reply

    # Opened one after another, each kept open: the listener's backlog is
    # small, so a burst would mostly wait out the clients' SYN retries.
    served = []
    refused = 0
    try:
        for _ in range(200):
            try:
                client = socket.create_connection(("127.0.0.1", world.soap_port),
                                                  timeout=REPLY)
            except ConnectionResetError:
                # Refused so quickly that the reset came with the handshake.
                refused += 1
                continue
            reply = exchange(client, request)
            if reply:
                check(answered(reply), "a served connection got %r" % reply[:400])
                served.append(client)
            else:
                refused += 1
                client.close()
        # The pool lends a few connections elsewhere (listeners, outgoing
        # sessions): most, not all, of its hundred serve here.
        check(80 <= len(served) <= 100 and refused == 200 - len(served),
              "served %d, refused %d" % (len(served), refused))
        for client in served:
            reply = exchange(client, request)
            check(answered(reply), "a served connection afterwards: %r" % reply[:400])
    finally:
        for client in served:
            client.close()
    still_serving(world, "200 connections")


@acceptance.own_start
def case_slow_clients_dropped_at_start(world):
    world.settings["kpxclient.session_start_timeout"] = "200"
    world.start_server()
    request = (b"POST /QDTSOAPService HTTP/1.1\r\nHost: x\r\nSOAPAction: NoSuchAction\r\n"
               b"Content-Length: 4\r\n\r\n<x/>")
    clients = [socket.create_connection(("127.0.0.1", world.soap_port), timeout=REPLY)
               for _ in range(4)]
    started = time.monotonic()
    sent = 0
    try:
        open_clients = list(clients)
        # A byte a second each: the header never completes before the start
        # time-out (2 s), so every one is dropped.
        while open_clients and sent < len(request):
            check(time.monotonic() - started < 8, "slow clients still open after 8 s")
            for client in list(open_clients):
                try:
                    client.sendall(request[sent:sent + 1])
                    client.settimeout(1.0 if client is open_clients[0] else 0.01)
                    if client.recv(1) == b"":
                        open_clients.remove(client)
                except socket.timeout:
                    pass
                except (BrokenPipeError, ConnectionResetError):
                    open_clients.remove(client)
            sent += 1
        check(not open_clients, "slow clients not dropped (%d bytes sent)" % sent)
        check(sent < 10, "dropped only after %d bytes" % sent)
    finally:
        for client in clients:
            client.close()
    still_serving(world, "slow clients")


# ---- hostile bytes


def hostile_inputs():
    rng = random.Random(37)
    return [
        ("random bytes", bytes(rng.randrange(256) for _ in range(64 * 1024))),
        ("oversized header", b"POST / HTTP/1.1\r\nHost: x\r\nX-Big: " + b"a" * (1 << 20) +
         b"\r\n\r\n"),
        ("huge Content-Length", b"POST / HTTP/1.1\r\nHost: x\r\nSOAPAction: RecordRequest\r\n"
         b"Content-Length: 99999999999999999999\r\n\r\n<x/>"),
        ("Content-Length beyond memory", b"POST / HTTP/1.1\r\nHost: x\r\n"
         b"Content-Length: 4294967296000\r\n\r\n" + b"a" * 65536),
    ]


def send_and_finish(port, data):
    """Sends data and ends the sending side, so the program sees the end at
    once and need not wait out a time-out; returns what came back."""
    with socket.create_connection(("127.0.0.1", port), timeout=REPLY) as s:
        try:
            s.sendall(data)
            s.shutdown(socket.SHUT_WR)
        except (BrokenPipeError, ConnectionResetError):
            return b""
        except OSError as e:
            # Dropped while still sending: the reset beat the shutdown.
            if e.errno != errno.ENOTCONN:
                raise
            return b""
        received = b""
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    return received
                received += chunk
        except ConnectionResetError:
            return received
        except socket.timeout:
            raise Failure("neither answered nor dropped within %d s" % REPLY)


def hostile(world, port, after, answers=None):
    """Each hostile input on port; answers: the reply's start required for
    some of them (others may be answered or dropped)."""
    pid = world.server.proc.pid
    still_serving(world, "start")
    before = vm_rss(pid)
    for what, data in hostile_inputs():
        reply = send_and_finish(port, data)
        wanted = (answers or {}).get(what)
        check(wanted is None or reply.startswith(wanted), "%s: %r" % (what, reply[:200]))
        still_serving(world, what)
        grown = vm_rss(pid) - before
        check(grown < MEMORY_SLACK, "resident memory grew by %d bytes after %s" % (grown, what))
    after()


def case_hostile_bytes_on_soap_port(world):
    # A length that cannot be met is refused at once, never wrapped.
    refused = b"HTTP/1.1 400 Bad Request\r\n"
    hostile(world, world.soap_port, lambda: None, {
        "huge Content-Length": refused,
        "Content-Length beyond memory": refused
    })


def case_hostile_bytes_on_api_port(world):
    def handler_served():
        world.start_handler(keys=[KEY])
        wait_registered(world)
        served(world, 1)

    hostile(world, world.api_port, handler_served)


if __name__ == "__main__":
    sys.exit(acceptance.main(globals()))
