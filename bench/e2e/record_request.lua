-- wrk: the POST of KPX_BODY as a RecordRequest on keep-alive connections.
-- done() prints one line for the driver (e2e.py).
wrk.method = "POST"
wrk.path = "/QDTSOAPService"
wrk.headers["Content-Type"] = "text/xml; charset=utf-8"
wrk.headers["SOAPAction"] = "RecordRequest"
wrk.body = os.getenv("KPX_BODY")

function done(summary, latency, requests)
    local e = summary.errors
    io.write(string.format(
        "RESULT requests=%d duration_us=%d p50_us=%d p99_us=%d max_us=%d " ..
        "connect=%d read=%d write=%d status=%d timeout=%d\n",
        summary.requests, summary.duration, latency:percentile(50), latency:percentile(99),
        latency.max, e.connect, e.read, e.write, e.status, e.timeout))
end
