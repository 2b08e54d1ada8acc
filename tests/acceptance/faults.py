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
import signal
import socket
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


def vmn_answers(handler, jobs, seconds):
    """Waits until every job has its answer; the answers' results by job."""
    wanted = set(jobs)
    pattern = re.compile(r"^recv m_msgtype: VEHICLE_MAINTENANCE_NOTIFICATION_REP \|.*"
                         r"m_result: (\w+) .*m_correlation_id: (\d+)$")
    results = {}

    def all_answered():
        results.clear()
        for line in list(handler.lines):
            match = pattern.match(line)
            if match and int(match.group(2)) in wanted:
                results.setdefault(int(match.group(2)), []).append(match.group(1))
        return len(results) == len(wanted)
    try:
        wait_until(all_answered, seconds, "an answer to every vehicle-maintenance notification")
    except Failure:
        raise Failure("%d of %d answered" % (len(results), len(wanted)))
    return results


def outage(world, primary_up_again):
    """The burst and the load against a primary that cannot be had; then,
    when primary_up_again starts it, later notifications reach it."""
    world.settings["kpxclient.notification_cache_duration_in_seconds"] = "600"
    world.start_server()
    pid = world.server.proc.pid
    first = world.serve_handler(keys=[KEY])
    world.serve_handler(SECOND_HANDLER, keys=[KEY])
    load = RecordLoad(world, [HANDLER, SECOND_HANDLER])
    started = time.monotonic()
    load.start()
    largest = vm_rss(pid)
    jobs = burst(first, BURST)
    answers = vmn_answers(first, jobs, 60)
    while time.monotonic() - started < LOAD_SECONDS:
        largest = max(largest, vm_rss(pid))
        time.sleep(0.2)  # the load runs meanwhile; this only samples memory
    load.stop()
    largest = max(largest, vm_rss(pid))
    requests, slowest = load.check()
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
    print("  %d record requests, slowest %.3f s; resident memory at most %d MB"
          % (requests, slowest, largest >> 20))

    if primary_up_again is None:
        return
    primary = primary_up_again()
    # The second after the last failed connect may still run: until then a
    # notification is answered "failed" at once.
    job = 900000

    def reached():
        nonlocal job
        job += 1
        start = len(first.lines)
        world.command(first, "vmn 1 SVC %d back-%d" % (job, job))
        answer = world.received(first, "m_msgtype: VEHICLE_MAINTENANCE_NOTIFICATION_REP", start)
        return answer["m_result"] == "0"
    wait_until(reached, REPLY, "a notification answered succeeded")
    primary.wait_line(r"^request \d+ POST \S+ \"?Vehicle_Maintenance_Notification\"? .*back-%d"
                      % job)
    world.command(first, "otfc 2 back again")
    primary.wait_line(r"^request \d+ POST \S+ \"?OTFC\"? .*back again")
    served(world, 1)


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
