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
import os
import random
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
    # The clean-up of outstanding jobs answers a job its handler never will
    # (after 2 to 4 s: registration times are whole seconds); it must come
    # before the session's processing time-out (8 s here) drops the
    # connection unanswered.
    world.settings["kpxclient.outstanding_jobs_timeout_in_seconds"] = "2"
    world.settings["kpxclient.message_processing_timeout"] = "800"
    world.start_server()
    handler = world.start_handler(keys=[KEY])
    wait_registered(world)
    served(world, 1)

    # Stopped, the handler cannot answer: the request reaches its socket and
    # stays there; then it dies with the job open.
    os.kill(handler.proc.pid, signal.SIGSTOP)
    before = unread_bytes(handler.proc.pid)
    outcome = {}

    def request():
        started = time.monotonic()
        try:
            outcome["reply"] = lookup(world, 2)
        except BaseException as e:  # reported below
            outcome["error"] = e
        outcome["seconds"] = time.monotonic() - started

    requester = threading.Thread(target=request)
    requester.start()
    wait_until(lambda: unread_bytes(handler.proc.pid) > before, REPLY,
               "the request at the stopped handler")
    handler.proc.kill()
    handler.proc.wait(timeout=REPLY)
    requester.join(REPLY + 10)
    check(not requester.is_alive(), "the requester got no answer")
    check("error" not in outcome, "requester: %r" % outcome.get("error"))
    code, reply = outcome["reply"]
    check(code == 500 and b"Server.JobTimeout" in reply and b"Request timed out" in reply,
          "reply: %d %r" % (code, reply[:600]))
    check(outcome["seconds"] < 8, "the fault came after %.1f s" % outcome["seconds"])

    handler_again(world, 2, 3)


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
