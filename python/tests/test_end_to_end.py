"""The push client end to end: the reference host and the local push service
talk real HTTP over 127.0.0.1.

Every wait is bounded. The back-off delays are tens of milliseconds, so a run
takes a few seconds; the bounds are generous so that a loaded machine only
makes the tests slower, never wrong.
"""
import gc
import os
import sys
import time

import pytest

if os.environ.get("QUARN_MODULE_DIR"):
    import quarn  # noqa: F401  (the build promised it: no skipping)
else:
    quarn = pytest.importorskip(
        "quarn",
        reason="the module quarn is not on the path (build it, run ctest)")

_ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
sys.path.insert(0, os.path.join(_ROOT, "testing"))
sys.path.insert(0, os.path.join(_ROOT, "examples"))

from local_push_service import LocalPushService  # noqa: E402
from quarn.client.proto.invalidations_proto import \
    KpmImplementationType  # noqa: E402
from quarn.client.proto.status_proto import Status  # noqa: E402
from e2e_support import QUIET, WAIT, Recorder  # noqa: E402
import reference_host  # noqa: E402
from reference_host import load_auth_data, stream_options  # noqa: E402

BACKOFF_START_MS = 50
TOPIC = "/topics/zelto/user-7"


@pytest.fixture
def service():
    with LocalPushService(max_lifetime_s=60) as svc:
        yield svc
        assert svc.errors() == []


def start(host, service, recorder, auth_data=None, max_retries=-1):
    options = stream_options(service.base_uri,
                             backoff_start_ms=BACKOFF_START_MS,
                             backoff_limit_ms=10 * BACKOFF_START_MS,
                             backoff_multiplier=2)
    host.start_manager(options, auth_data, max_retries,
                       recorder.on_connection, recorder.on_notification,
                       recorder.on_failure)


def connected(hosts, service, auth_data=None):
    """A started client whose stream is open."""
    recorder = Recorder(service)
    host = hosts()
    start(host, service, recorder, auth_data)
    assert recorder.wait_for_connections(1) == [Status.SUCCESS]
    return host, recorder


def test_fresh_registration(hosts, service):
    _, recorder = connected(hosts, service)
    (subscribe,) = service.requests("subscribe")
    assert subscribe.method == "POST"
    assert subscribe.header("Content-Type") == \
        "application/x-www-form-urlencoded"
    assert subscribe.form["ttl"] == "604800"
    assert subscribe.form["authorized_entity"]
    (token,) = service.issued_tokens()
    (bind,) = service.requests("bind")
    assert (bind.method, bind.token, bind.body) == ("GET", token, b"")
    _, stored, token_value = recorder.connections[0]
    assert token_value == token
    auth_data = load_auth_data(stored)
    assert auth_data.credentials.SerializeAsString() == b""
    assert recorder.failures == []


def test_stored_auth_data_is_reused(hosts, service, logs):
    first, recorder = connected(hosts, service)
    stored = recorder.connections[0][1]
    first.close()

    host, again = connected(hosts, service, load_auth_data(stored))
    assert len(service.requests("subscribe")) == 1  # no new registration
    binds = service.requests("bind")
    assert [b.status for b in binds] == [200, 200]
    assert binds[1].token == binds[0].token
    assert load_auth_data(again.connections[0][1]) == load_auth_data(stored)
    assert "Reusing KPM auth_data" in logs.text()


def test_notifications_delivered_in_order_after_their_acks(hosts, service):
    _, recorder = connected(hosts, service)
    token = service.issued_tokens()[0]
    pushed = []
    for i in range(5):
        topic = f"{TOPIC}/{i}"
        pushed.append((service.push(topic, version=40 + i), topic, 40 + i))
        recorder.wait_for_notifications(i + 1)
    # The library hands on the change-log version plus one.
    assert recorder.notifications == [(t, v + 1) for _, t, v in pushed]
    for (message_id, _, _), acked in zip(pushed, recorder.acked_at_delivery):
        assert message_id in acked
    acks = service.requests("ack")
    assert [a.message_id for a in acks] == [m for m, _, _ in pushed]
    for ack in acks:
        assert ack.token == token
        assert ack.header("Content-Type") == "application/json"


def test_acknowledged_burst_leaves_no_timer_or_request_behind(hosts,
                                                               service):
    # Each ack is a request with a minute's timeout: the timeout must go with
    # the request, or a burst keeps every finished request alive that long.
    host, recorder = connected(hosts, service)
    timers_before = host.call(host.loop.pending_count)
    count = 200
    message_ids = [service.push(TOPIC, version=i) for i in range(count)]
    service.wait_for_acks(message_ids, WAIT)
    recorder.wait_for_notifications(count)  # each after its ack completed

    def live_requests():
        gc.collect()
        return [o for o in gc.get_objects()
                if isinstance(o, reference_host._Request)]

    # The I/O thread of the last ack may still be finishing.
    deadline = time.monotonic() + WAIT
    while len(live_requests()) > 1 and time.monotonic() < deadline:
        time.sleep(0.01)
    live = live_requests()
    assert len(live) == 1 and live[0].is_stream, len(live)
    assert host.call(host.http_client.active_count) == 1
    assert host.call(host.loop.pending_count) <= timers_before + 1


def test_failed_ack_is_not_delivered(hosts, service):
    host, recorder = connected(hosts, service)
    service.fail_next("ack", 500)
    lost = service.push(TOPIC, version=1)
    service.wait_for_requests("ack", 1)
    # The failure is retried as a new connection, not a new ack.
    service.wait_for_streams(2, WAIT)
    kept = service.push(TOPIC, version=2)
    assert recorder.wait_for_notifications(1) == [(TOPIC, 3)]
    service.wait_for_acks([kept])
    assert [(a.message_id, a.status) for a in service.requests("ack")] == [
        (lost, 500), (kept, 200)]
    time.sleep(QUIET)
    assert recorder.notifications == [(TOPIC, 3)]
    assert recorder.failures == []
    assert service.streams()[0].end_reason == "client_closed"
    assert (KpmImplementationType.VPM_STREAM, 500) in \
        host.network_delegate.http_errors()


def test_503s_are_retried_with_back_off_then_connected(hosts, service):
    service.fail_next("bind", 503, times=2)
    recorder = Recorder(service)
    host = hosts()
    start(host, service, recorder)
    assert recorder.wait_for_connections(3) == [
        Status.TEMPORARILY_UNAVAILABLE, Status.TEMPORARILY_UNAVAILABLE,
        Status.SUCCESS]
    binds = service.requests("bind")
    assert [b.status for b in binds] == [503, 503, 200]
    gaps = [b.received_at - a.received_at for a, b in zip(binds, binds[1:])]
    # Each retry waits at least the first back-off delay (a little slack for
    # the clock's granularity).
    assert all(gap >= BACKOFF_START_MS / 1000 - 0.005 for gap in gaps), gaps
    assert host.network_delegate.http_errors() == [
        (KpmImplementationType.VPM_STREAM, 503)] * 2
    assert recorder.failures == []
    assert len(service.requests("subscribe")) == 1


def test_retry_limit_reached_reports_the_failure(hosts, service, logs):
    service.fail_next("bind", 503, times=3)
    recorder = Recorder(service)
    start(hosts(), service, recorder, max_retries=2)
    recorder.wait_until(lambda: recorder.failures)
    assert recorder.failures == [Status.TEMPORARILY_UNAVAILABLE]
    assert recorder.statuses() == [Status.TEMPORARILY_UNAVAILABLE] * 3
    assert "exceeded maximum number of retries (2)" in logs.text()
    # Nothing is retried after the final failure.
    assert not service.wait_until(lambda: len(service.requests("bind")) > 3,
                                  QUIET)


def test_401_registers_afresh(hosts, service):
    first, recorder = connected(hosts, service)
    stored = recorder.connections[0][1]
    first.close()
    service.revoke_tokens()

    recorder = Recorder(service)
    host = hosts()
    start(host, service, recorder, load_auth_data(stored))
    assert recorder.wait_for_connections(2) == [Status.AUTH_ERROR,
                                                Status.SUCCESS]
    # The refusal reports the data it refused; the success the new data.
    assert recorder.connections[0][1] == stored
    old_token, new_token = service.issued_tokens()
    assert recorder.connections[1][2] == new_token != old_token
    assert [b.status for b in service.requests("bind")] == [200, 401, 200]
    assert len(service.requests("subscribe")) == 2
    assert (KpmImplementationType.VPM_STREAM, 401) in \
        host.network_delegate.http_errors()
    assert recorder.failures == []


@pytest.mark.parametrize("end, statuses_after, reason, line", [
    # A drain reconnects without a second connection callback ...
    ("drain", [], "drain", None),
    ("end_stream", [], "end",
     "Got successful response without drain message, draining anyway."),
    # ... a stream that breaks is an error, reported and retried.
    ("reset", [Status.TEMPORARILY_UNAVAILABLE, Status.SUCCESS], "reset",
     None),
    ("terminate", [Status.TEMPORARILY_UNAVAILABLE, Status.SUCCESS],
     "terminate", "Got StreamTerminationMessage"),
])
def test_stream_end_then_reconnect(hosts, service, logs, end, statuses_after,
                                   reason, line):
    _, recorder = connected(hosts, service)
    service.push(TOPIC, version=1)
    recorder.wait_for_notifications(1)
    getattr(service, end)()
    service.wait_for_streams(2)
    service.push(TOPIC, version=2)
    assert recorder.wait_for_notifications(2) == [(TOPIC, 2), (TOPIC, 3)]
    assert recorder.wait_for_connections(1 + len(statuses_after)) == \
        [Status.SUCCESS] + statuses_after
    time.sleep(QUIET)
    assert recorder.statuses() == [Status.SUCCESS] + statuses_after
    assert service.streams()[0].end_reason == reason
    assert len(service.requests("subscribe")) == 1  # the token is kept
    assert recorder.failures == []
    if line is not None:
        assert line in logs.text()
    if end == "drain":
        assert "draining anyway" not in logs.text()


def test_garbage_frames_do_no_harm(hosts, service, logs):
    _, recorder = connected(hosts, service)
    service.push_frame(b"this is not json")
    service.push_frame(b'{"not": "the frame shape"}')
    service.push_frame(b'[[1, [{"message_id": ["an", "array"]}]]]')
    service.push_message("a string where the message object belongs")
    service.push_frame(b"[[1, [{}], 3]]")
    kept = service.push(TOPIC, version=9)
    assert recorder.wait_for_notifications(1) == [(TOPIC, 10)]
    assert service.acked_message_ids() == [kept]
    assert logs.text().count("unexpected json format") == 5
    assert len(service.streams()) == 1  # the same stream goes on
    assert recorder.statuses() == [Status.SUCCESS]


def test_no_secret_in_any_log_line(hosts, service, logs):
    secret = "vpmtok-in-an-error-reply-0123456789abcdef"
    service.fail_next("subscribe", 500,
                      body=b'{"token": "' + secret.encode() + b'"}')
    service.fail_next("ack", 401)
    recorder = Recorder(service)
    start(hosts(), service, recorder)
    recorder.wait_for_connections(1)
    service.push(TOPIC, version=1)
    # The refused ack makes the client register afresh and connect again.
    recorder.wait_for_connections(2)
    assert recorder.statuses() == [Status.SUCCESS, Status.SUCCESS]
    service.push(TOPIC, version=2)
    recorder.wait_for_notifications(1)

    text = logs.text()
    tokens = service.issued_tokens()
    assert len(tokens) == 2
    for value in tokens + [secret]:
        assert value not in text
    # The lines that would carry them were written.
    assert "Failed to get KPM token with error code 500" in text
    assert "Ack failure AUTH_ERROR" in text
    assert "/vpm/connect/bind" in text  # the host's request lines, no query
