#!/usr/bin/python3
"""End-to-end load run of the whole server (scripts/bench e2e).

  e2e.py --program KPXClient --handler kpx_fake_handler --webservice kpx_fake_ws
         --ftpserver ftpserver.py --source TOP [--duration S] [--json FILE] [--keep]

The server runs as the acceptance suite runs it (its World: a configuration
on free loopback ports, fake web services and FTP servers), with the test
handler answering at once with a 20-field record (quietly: it prints nothing
per message). wrk posts RecordRequests on keep-alive connections
(record_request.lua). Measured:
  - idle CPU over 10 s and resident memory, then memory after 10,000 and after
    100,000 requests;
  - requests/s, p50 and p99 at 1, 16 and 64 connections, throttle off, against
    nginx answering the same POST with the same reply bytes: with one worker
    pinned to the first of the servers' two cores (the anchor: one HTTP thread,
    as the server has) and with two workers on both; the handler and wrk on
    other cores;
  - with a live rate of 500/s at 1, 16 and 64 connections: wrk's rate,
    JOB_RATE_NOW and the latency the deferral adds.

Every process of the run's own (this script with its output readers, the fake
web services and FTP servers, gdb, wrk) runs on wrk's cores, never on the
servers' or the handler's. --json FILE also writes the summary figures:
  {"rps": {"1": .., "16": .., "64": ..}, "nginx1_rps": {..}, "nginx2_rps": {..},
   "p99_ms": {..}, "idle_cpu_percent": .., "throttle_rps": {"1": .., "16": .., "64": ..}}

JOB_RATE_NOW has no operator view (nothing takes the client's statistics and
no console command or log line shows it), so it is read from the running
process with gdb: a dprintf where the client's timer closes each 200 ms window.
The program must be built with -g for that.
"""
import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

HANDLER = "LOADHANDLER"
KEY = "LOAD.KEY"
FIELDS = 20
IDLE_SECONDS = 10
THROTTLE_RATE = 500
# A deferred job waits for the rest of its 200 ms window, counted in the
# scheduler's 10 ms ticks and rounded up, so it may add one tick beyond it.
DEFERRAL_BOUND_MS = 210
BODY = ('<?xml version="1.0" encoding="utf-8"?>'
        '<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">'
        '<soap:Header><id>load</id></soap:Header><soap:Body>'
        '<RecordRequest handler="%s" accessmode="lookup" job="1">'
        '<PUX>%s</PUX><DOMAIN>7</DOMAIN></RecordRequest>'
        '</soap:Body></soap:Envelope>' % (HANDLER, KEY))

ARGS = None
acc = None  # the acceptance module, imported in main()


def cpu_list(text):
    cpus = []
    for part in text.split(","):
        low, _, high = part.partition("-")
        cpus.extend(range(int(low), int(high or low) + 1))
    return cpus


def default_cpus():
    """Servers on the last two cores, the handler on the one before, wrk below."""
    n = os.cpu_count() or 1
    if n < 4:
        raise SystemExit("e2e needs at least 4 cores (has %d)" % n)
    return "%d,%d" % (n - 2, n - 1), str(n - 3), "0-%d" % (n - 4)


def pin(pid, cpus):
    """Pins every thread of a running process (taskset -a)."""
    subprocess.run(["taskset", "-a", "-p", "-c", cpus, str(pid)], check=True,
                   stdout=subprocess.DEVNULL)


def cpu_seconds(pid, task=None):
    path = "/proc/%d/stat" % pid if task is None else "/proc/%d/task/%d/stat" % (pid, task)
    with open(path) as f:
        fields = f.read().rpartition(")")[2].split()
    # utime and stime are fields 14 and 15; the split starts at field 3.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def thread_seconds(pid):
    return {int(t): cpu_seconds(pid, int(t)) for t in os.listdir("/proc/%d/task" % pid)}


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS for %d" % pid)


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def wrk(port, connections, seconds):
    """One wrk run; its figures as a dict (rate per second, latencies in ms)."""
    threads = max(1, min(connections, len(cpu_list(ARGS.wrk_cpus)), 4))
    argv = ["taskset", "-c", ARGS.wrk_cpus, "wrk", "-t", str(threads),
            "-c", str(connections), "-d", "%ds" % seconds, "--timeout", "5s",
            "-s", os.path.join(HERE, "record_request.lua"),
            "http://127.0.0.1:%d/QDTSOAPService" % port]
    done = subprocess.run(argv, env=dict(os.environ, KPX_BODY=BODY), capture_output=True,
                          text=True, timeout=seconds + 60, preexec_fn=acc._die_with_parent)
    match = re.search(r"^RESULT (.*)$", done.stdout, re.M)
    if done.returncode != 0 or not match:
        raise RuntimeError("wrk failed (%d): %s %s" % (done.returncode, done.stdout,
                                                       done.stderr))
    figures = {k: int(v) for k, v in (item.split("=") for item in match.group(1).split())}
    errors = sum(figures[k] for k in ("connect", "read", "write", "status", "timeout"))
    return {
        "requests": figures["requests"],
        "rate": figures["requests"] / (figures["duration_us"] / 1e6),
        "p50": figures["p50_us"] / 1000.0,
        "p99": figures["p99_us"] / 1000.0,
        "max": figures["max_us"] / 1000.0,
        "errors": errors,
    }


def nginx_quote(text):
    if "$" in text:
        raise RuntimeError("reply holds '$', which nginx would take for a variable")
    return "'" + text.replace("\\", "\\\\").replace("'", "\\'") + "'"


class Nginx:
    """nginx-light on a free port, answering every request with the given body."""

    def __init__(self, body, content_type, cpus, workers):
        self.prefix = tempfile.mkdtemp(prefix="kpx-e2e-nginx-")
        os.mkdir(os.path.join(self.prefix, "tmp"))
        self.port = acc.free_port()
        conf = os.path.join(self.prefix, "nginx.conf")
        with open(conf, "w") as out:
            out.write("""worker_processes {workers};
daemon off;
pid {p}/nginx.pid;
error_log {p}/error.log;
events {{ worker_connections 1024; }}
http {{
    access_log off;
    client_body_temp_path {p}/tmp/body;
    proxy_temp_path {p}/tmp/proxy;
    fastcgi_temp_path {p}/tmp/fastcgi;
    uwsgi_temp_path {p}/tmp/uwsgi;
    scgi_temp_path {p}/tmp/scgi;
    keepalive_requests 100000000;
    keepalive_timeout 60s;
    server {{
        listen 127.0.0.1:{port};
        location / {{
            default_type "{ctype}";
            return 200 {body};
        }}
    }}
}}
""".format(p=self.prefix, port=self.port, ctype=content_type, body=nginx_quote(body),
           workers=workers))
        argv = ["taskset", "-c", cpus, "nginx", "-p", self.prefix, "-e",
                os.path.join(self.prefix, "error.log"), "-c", conf]
        if os.geteuid() == 0:
            # Never root: the prefix is handed to nobody and nginx runs as it.
            for root, dirs, files in os.walk(self.prefix):
                for name in dirs + files + ["."]:
                    os.chown(os.path.join(root, name), 65534, 65534)
            argv = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + argv
        self.child = acc.Child("nginx", argv, self.prefix, stdin=False)
        acc.wait_until(self._listening, acc.START, "nginx listening")

    def _listening(self):
        if self.child.proc.poll() is not None:
            raise acc.Failure("nginx ended: " + self.child.output())
        try:
            with acc.socket.create_connection(("127.0.0.1", self.port), timeout=1):
                return True
        except OSError:
            return False

    def stop(self):
        self.child.stop()
        if ARGS.keep:
            print("  kept " + self.prefix)
        else:
            shutil.rmtree(self.prefix, ignore_errors=True)


class Server:
    """The program in an acceptance World, with the handler registered."""

    def __init__(self, **settings):
        self.world = acc.World()
        self.world.settings.update(settings)
        self.world.start_server()
        self.pid = self.world.server.proc.pid
        pin(self.pid, ARGS.server_cpus)
        self.handler = self.world._spawn(
            "handler", [acc.ARGS.handler, "--quiet", "--fields", str(FIELDS), "127.0.0.1",
                        str(self.world.api_port), HANDLER, KEY])
        pin(self.handler.proc.pid, ARGS.handler_cpus)
        self.world.primary.wait_line(r"RegisterHeadend.*" + HANDLER, acc.START)
        # The handler is served once its first request gets its record.
        self.reply = acc.wait_until(self._one_reply, acc.START, "a record reply")
        fields = re.search(rb"<AcronymList>(.*)</AcronymList>", self.reply)
        count = len(re.findall(rb"<(\w+)>[^<]*</\1>", fields.group(1))) if fields else 0
        acc.check(count == FIELDS, "reply holds %d fields, not %d: %r" % (count, FIELDS,
                                                                         self.reply))
        self.port = self.world.soap_port

    def _one_reply(self):
        code, body = self.world.soap(BODY, "RecordRequest")
        return body if code == 200 else None

    def close(self):
        self.world.close()


def idle_cost(pid):
    """CPU (% of a core, whole process and per thread) and resident KiB."""
    before, threads_before = cpu_seconds(pid), thread_seconds(pid)
    started = time.monotonic()
    time.sleep(IDLE_SECONDS)  # the measured span itself
    span = time.monotonic() - started
    threads = thread_seconds(pid)
    per_thread = sorted(((t - pid, 100.0 * (threads[t] - threads_before.get(t, 0)) / span)
                         for t in threads), key=lambda x: x[0])
    return 100.0 * (cpu_seconds(pid) - before) / span, per_thread, rss_kib(pid)


class RateProbe:
    """gdb on the running server printing JOB_RATE_NOW as each window closes."""

    def __init__(self, pid):
        command = 'dprintf PLUV::JobThrottle::new_window,"JOB_RATE_NOW %d\\n",this->m_rate_now'
        self.child = acc.Child("gdb", ["gdb", "-nx", "-batch", "-p", str(pid),
                                       "-ex", "set pagination off", "-ex", command,
                                       "-ex", "continue"], os.getcwd(), stdin=False)
        self.child.wait_line(r"^JOB_RATE_NOW ", acc.START)

    def mark(self):
        with self.child._lock:
            return len(self.child.lines)

    def samples(self, start, end):
        with self.child._lock:
            lines = self.child.lines[start:end]
        return [int(m.group(1)) for m in (re.match(r"^JOB_RATE_NOW (\d+)", l) for l in lines)
                if m]

    def stop(self):
        # gdb interrupts the program, detaches and ends.
        if self.child.proc.poll() is None:
            self.child.proc.send_signal(signal.SIGINT)
            try:
                self.child.proc.wait(timeout=acc.REPLY)
            except subprocess.TimeoutExpired:
                pass
        self.child.stop()


def run_throttle(results, baseline):
    server = Server(**{"kpxclient.job_throttle_msg_sec.live": str(THROTTLE_RATE)})
    probe = None
    try:
        wrk(server.port, 1, 2)
        probe = RateProbe(server.pid)
        for connections in (1, 16, 64):
            start = probe.mark()
            figures = wrk(server.port, connections, ARGS.duration)
            # Windows wholly inside the run: drop the first and last two.
            samples = probe.samples(start, probe.mark())[2:-2]
            figures["samples"] = samples
            figures["rate_now"] = sum(samples) / len(samples) if samples else float("nan")
            # What waiting adds to the unthrottled typical reply time.
            figures["added_p99"] = figures["p99"] - baseline[connections]["p50"]
            figures["added_max"] = figures["max"] - baseline[connections]["p50"]
            results["throttle"][connections] = figures
    finally:
        if probe:
            probe.stop()
        server.close()


def run_unthrottled(results):
    server = Server(**{"kpxclient.job_throttle_msg_sec.live": "0"})
    nginx = None
    try:
        results["idle_cpu"], results["idle_threads"], results["idle_rss"] = idle_cost(server.pid)
        # wrk runs for a time, not a count: short runs until each mark is passed.
        served = 0
        for mark in (10000, 100000):
            while served < mark:
                served += wrk(server.port, 16, 1)["requests"]
            results["rss_%d" % mark] = (served, rss_kib(server.pid))
        body = server.reply.decode("utf-8")
        one_core = str(cpu_list(ARGS.server_cpus)[0])
        nginx = [Nginx(body, "text/xml; charset=utf-8", one_core, 1),
                 Nginx(body, "text/xml; charset=utf-8", ARGS.server_cpus, 2)]
        for port in [server.port] + [n.port for n in nginx]:
            wrk(port, 16, 2)  # warm-up
        for connections in (1, 16, 64):
            results["kpx"][connections] = wrk(server.port, connections, ARGS.duration)
            results["nginx1"][connections] = wrk(nginx[0].port, connections, ARGS.duration)
            results["nginx"][connections] = wrk(nginx[1].port, connections, ARGS.duration)
        results["rss_after"] = rss_kib(server.pid)
    finally:
        for n in nginx or []:
            n.stop()
        server.close()


def report(results):
    kpx, ng1, ngx, thr = results["kpx"], results["nginx1"], results["nginx"], results["throttle"]
    out = []
    out.append("load average before: %s, after: %s" % (results["load_before"],
                                                      results["load_after"]))
    out.append("cores: servers %s (one-worker nginx on the first), handler %s, wrk and the "
               "run's own processes %s; %d s per point" %
               (ARGS.server_cpus, ARGS.handler_cpus, ARGS.wrk_cpus, ARGS.duration))
    out.append("")
    out.append("| connections | KPXClient req/s | p50 ms | p99 ms | max ms | nginx 1 worker req/s "
               "| p99 ms | nginx 2 workers req/s | p99 ms | KPXClient / nginx 1 | "
               "KPXClient / nginx 2 |")
    out.append("|---|---|---|---|---|---|---|---|---|---|---|")
    for c in (1, 16, 64):
        k, n1, n2 = kpx[c], ng1[c], ngx[c]
        out.append("| %d | %.0f | %.2f | %.2f | %.2f | %.0f | %.2f | %.0f | %.2f | %.2f | %.2f |" %
                   (c, k["rate"], k["p50"], k["p99"], k["max"], n1["rate"], n1["p99"],
                    n2["rate"], n2["p99"], k["rate"] / n1["rate"], k["rate"] / n2["rate"]))
    errors = sum(kpx[c]["errors"] + ng1[c]["errors"] + ngx[c]["errors"] for c in kpx)
    out.append("")
    out.append("socket or status errors in the runs: %d" % errors)
    for c, goal in ((64, 0.6), (1, 0.4)):
        ratio = kpx[c]["rate"] / ng1[c]["rate"]
        out.append("goal, rate at %d >= %.1f x one-worker nginx: %.2f -> %s" %
                   (c, goal, ratio, "met" if ratio >= goal else "MISSED"))
    for c, goal in ((16, 2.0), (64, 5.0)):
        out.append("goal, p99 at %d < %.0f ms: %.2f ms -> %s" %
                   (c, goal, kpx[c]["p99"], "met" if kpx[c]["p99"] < goal else "MISSED"))
    out.append("")
    out.append("| throttle %d/s, connections | wrk req/s | JOB_RATE_NOW mean (min-max, "
               "windows) | p50 ms | p99 ms | max ms | added at p99 / at max, ms |" % THROTTLE_RATE)
    out.append("|---|---|---|---|---|---|---|")
    for c, t in sorted(thr.items()):
        s = t["samples"]
        out.append("| %d | %.0f | %.0f (%s-%s, %d) | %.2f | %.2f | %.2f | %.1f / %.1f |" %
                   (c, t["rate"], t["rate_now"], min(s) if s else "-", max(s) if s else "-",
                    len(s), t["p50"], t["p99"], t["max"], t["added_p99"], t["added_max"]))
    out.append("(added: throttled latency minus the unthrottled p50 at the same connections)")
    for c, t in sorted(thr.items()):
        within = all(abs(x - THROTTLE_RATE) <= THROTTLE_RATE * 0.05
                     for x in (t["rate"], t["rate_now"]))
        out.append("goal at %d connections, wrk rate and JOB_RATE_NOW within 5%% of %d: %s; "
                   "deferral adds <= %d ms at p99: %s, at max: %s" %
                   (c, THROTTLE_RATE, "met" if within else "MISSED", DEFERRAL_BOUND_MS,
                    "met" if t["added_p99"] <= DEFERRAL_BOUND_MS else "MISSED",
                    "met" if t["added_max"] <= DEFERRAL_BOUND_MS else "MISSED"))
    out.append("")
    out.append("idle: %.2f %% of a core over %d s (goal < 1 %%: %s), resident %d KiB" %
               (results["idle_cpu"], IDLE_SECONDS, "met" if results["idle_cpu"] < 1 else
                "MISSED", results["idle_rss"]))
    out.append("idle, per thread (id - process id: %% of a core): %s" % ", ".join(
        "+%d: %.1f" % t for t in results["idle_threads"]))
    (n10, rss10), (n100, rss100) = results["rss_10000"], results["rss_100000"]
    out.append("resident after %d requests %d KiB, after %d %d KiB (%+d KiB), "
               "after the whole run %d KiB" % (n10, rss10, n100, rss100, rss100 - rss10,
                                              results["rss_after"]))
    return "\n".join(out)


def summary(results):
    """The figures of --json, keyed by connections as text."""
    def per_connection(table, key):
        return {str(c): round(table[c][key], 2) for c in (1, 16, 64) if c in table}
    return {
        "rps": per_connection(results["kpx"], "rate"),
        "nginx1_rps": per_connection(results["nginx1"], "rate"),
        "nginx2_rps": per_connection(results["nginx"], "rate"),
        "p99_ms": per_connection(results["kpx"], "p99"),
        "idle_cpu_percent": round(results["idle_cpu"], 3),
        "throttle_rps": per_connection(results["throttle"], "rate"),
    }


def main():
    global ARGS, acc
    servers, handler, wrk_cpus = default_cpus()
    parser = argparse.ArgumentParser()
    programs = ("program", "handler", "webservice", "ftpserver", "source")
    for name in programs:
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--duration", type=int, default=10, help="seconds per point")
    parser.add_argument("--json", help="also write the summary figures to this file")
    parser.add_argument("--server-cpus", default=servers)
    parser.add_argument("--handler-cpus", default=handler)
    parser.add_argument("--wrk-cpus", default=wrk_cpus)
    parser.add_argument("--workdir", help="where the run's folders go (default: the temp dir)")
    parser.add_argument("--keep", action="store_true")
    ARGS = parser.parse_args()
    for name in programs:
        setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    for tool in ("wrk", "nginx", "gdb", "taskset", "setpriv"):
        if shutil.which(tool) is None and not os.path.exists("/usr/sbin/" + tool):
            raise SystemExit("e2e needs %s (scripts/install-deps)" % tool)
    if ARGS.workdir:
        # Out of reach of clean-ups of /tmp by other runs.
        os.makedirs(ARGS.workdir, exist_ok=True)
        tempfile.tempdir = os.path.abspath(ARGS.workdir)
    # Before any thread or child exists: every one of them inherits the mask,
    # so nothing of the run's own competes with the servers or the handler.
    os.sched_setaffinity(0, cpu_list(ARGS.wrk_cpus))
    sys.path.insert(0, os.path.join(ARGS.source, "tests", "acceptance"))
    import acceptance
    acc = acceptance
    acc.ARGS = ARGS

    results = {"kpx": {}, "nginx1": {}, "nginx": {}, "throttle": {},
               "load_before": load_average()}
    run_unthrottled(results)
    run_throttle(results, results["kpx"])
    results["load_after"] = load_average()
    print(report(results))
    if ARGS.json:
        with open(ARGS.json, "w") as out:
            json.dump(summary(results), out, indent=1, sort_keys=True)
            out.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
