"""The push client end to end against a hostile service and a careless host:
the reference host and the local push service over 127.0.0.1.

Every wait is bounded; the timeouts here are one second and the back-off
delays fractions of one, so each test takes a second or less.
"""
import os
import sys
import threading
import weakref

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
from quarn.client.common.http_client import HttpMethod  # noqa: E402
from quarn.client.proto.invalidations_proto import \
    KpmImplementationType  # noqa: E402
from quarn.client.proto.status_proto import Status  # noqa: E402
from e2e_support import WAIT, Recorder  # noqa: E402
from reference_host import HostLoop, ReferenceHost, \
    stream_options  # noqa: E402

BACKOFF_START_MS = 50
TOPIC = "/topics/zelto/user-7"
API_KEY = "AIzaLocalTestKey0123"


@pytest.fixture
def service():
    with LocalPushService(max_lifetime_s=60, web_api_key=API_KEY) as svc:
        yield svc
        assert svc.errors() == []


@pytest.fixture
def make_host(logs):
    """Makes started reference hosts with the given settings; closes them at
    the end. `expected_errors` of a host: how many exceptions its loop is
    expected to have recorded."""
    made = []

    def make(expected_errors=0, **settings):
        host = ReferenceHost(**settings).start()
        made.append((host, expected_errors))
        return host

    yield make
    for host, _ in made:
        host.close()
    for host, expected_errors in made:
        assert len(host.loop.errors()) == expected_errors, host.loop.errors()
        assert host.metrics_delegate.assertions() == []


def options_for(transport, base_uri):
    options = stream_options(base_uri, backoff_start_ms=BACKOFF_START_MS,
                             backoff_limit_ms=4 * BACKOFF_START_MS)
    if transport == "connection":
        options.kpm_implementation_type = KpmImplementationType.VPM_CONNECTION
        options.kpm_web_api_key = API_KEY
        options.app_identifier = "com.example.quarn.test"
        options.vpm_connection_base_uri = base_uri
        options.device_checkin_base_uri = base_uri
        options.device_registration_base_uri = base_uri
    return options


def start(host, service, recorder, transport="stream", on_notification=None):
    host.start_manager(options_for(transport, service.base_uri), None, -1,
                       recorder.on_connection,
                       on_notification or recorder.on_notification,
                       recorder.on_failure)


class HostError(Exception):
    pass


@pytest.mark.parametrize("first", ["raises", "topic_not_utf8"])
def test_messages_behind_a_failed_delivery_all_arrive_once(
        make_host, service, first):
    host = make_host(expected_errors=1)
    recorder = Recorder(service)
    raised = []

    def on_notification(topic, version):
        if not raised and first == "raises":
            raised.append(topic)
            raise HostError(topic)
        recorder.on_notification(topic, version)

    start(host, service, recorder, on_notification=on_notification)
    assert recorder.wait_for_connections(1) == [Status.SUCCESS]
    if first == "raises":
        ids = [service.push(TOPIC, version=1)]
    else:
        # The topic cannot become a Python str: the call of the callback
        # raises before the host's code runs.
        message = b'[[1,[{"message_id":"bad","from":"/topics/\xff",' \
                  b'"data":{"version":"1"}}]]]'
        service.push_raw(str(len(message)).encode() + b"\n" + message)
        ids = ["bad"]
    ids += [service.push(TOPIC, version=v) for v in range(2, 6)]
    service.wait_for_acks(ids, WAIT)
    # Messages 2 to 5 each arrive once (newest waiting first), on the same
    # stream.
    recorder.wait_until(lambda: len(recorder.notifications) >= 4)
    assert sorted(recorder.notifications) == [(TOPIC, v + 1)
                                              for v in range(2, 6)]
    assert service.open_stream_count() == 1
    assert len(service.streams()) == 1
    (error,) = host.loop.errors()
    assert isinstance(error, HostError if first == "raises" else
                      UnicodeDecodeError)


@pytest.mark.parametrize("body", [
    b'{"pellam_id": "4242", "security_token": "sec\\r\\nX-A: 1",'
    b' "version_info": "v1"}',
    b'{"pellam_id": "42\xff42", "security_token": "sec", "version_info": "v1"}',
    '{"pellam_id": "4242", "security_token": "sec-\u20ac",'
    ' "version_info": "v1"}'.encode("utf-8"),
], ids=["line_break", "not_utf8", "not_latin1"])
def test_checkin_reply_with_unsendable_credentials_checks_in_afresh(
        make_host, service, body):
    host = make_host()
    recorder = Recorder(service)
    service.fail_next("checkin", 200, body=body)
    start(host, service, recorder, transport="connection")
    assert recorder.wait_for_connections(1) == [Status.SUCCESS]
    assert [r.status for r in service.requests("checkin")] == [200, 200]
    # Nothing was ever sent with the refused credentials.
    (credentials,) = service.issued_credentials()
    assert [r.device for r in service.requests("register")] == \
        [credentials.client_id]


class _Delegate:
    """Records the completion of a request handed straight to the client."""

    def __init__(self):
        self.completions = []

    def IsOnline(self):
        return True

    def ShouldCancelRequest(self):
        return False

    def OnResponseComplete(self, status):
        self.completions.append(status)


class _Context:
    http_method = HttpMethod.POST
    url = "http://127.0.0.1:9/x?token=never-logged"
    has_body_data_sender = False
    has_async_data_reader = False
    request_body_size = -1
    max_idle_seconds = -1

    def __init__(self, headers):
        self._headers = headers

    @property
    def headers(self):
        if isinstance(self._headers, Exception):
            raise self._headers
        return self._headers


@pytest.mark.parametrize("headers", [
    [("Authorization", "OAuth secret-\u20ac-4567")],
    [("Authorization", "OAuth secret-4567\r\nX-A: 1")],
    UnicodeDecodeError("utf-8", b"secret-4567\xff", 11, 12, "invalid"),
], ids=["not_latin1", "line_break", "not_utf8"])
def test_reference_host_fails_a_request_it_cannot_send(make_host, logs,
                                                       headers):
    host = make_host()
    delegate = _Delegate()
    host.call(lambda: host.http_client.Execute(_Context(headers), delegate))
    host.call(lambda: None)  # the posted completion has run
    assert delegate.completions == [Status.GENERIC_ERROR]
    assert "secret-" not in logs.text()
    assert host.call(host.http_client.active_count) == 0


def test_withdrawn_timers_are_dropped_at_once_and_never_run():
    loop = HostLoop().start()
    try:
        ran = []
        done = threading.Event()

        class Held:
            pass

        held = [Held() for _ in range(200)]
        refs = [weakref.ref(h) for h in held]
        timers = [loop.post_timer(lambda i=i, h=h: ran.append(i),
                                  0.2 + i / 1e4)
                  for i, h in enumerate(held)]
        loop.post(done.set, 0.3)
        del held

        def withdraw():
            for timer in timers[:-3]:
                timer.cancel()
            timers[0].cancel()  # twice: no harm
            return loop.pending_count()

        assert loop.call(withdraw) == 3 + 1
        assert [r() is None for r in refs] == [True] * 197 + [False] * 3
        assert done.wait(WAIT)
        assert ran == [197, 198, 199]  # the rest still run, in due order
        assert loop.call(lambda: timers[-1].cancel()) is None  # after running
        assert loop.pending_count() == 0
        assert all(r() is None for r in refs)
        late = loop.post_timer(lambda: ran.append("late"), 60)
        assert loop.pending_count() == 1
    finally:
        loop.stop()
    # Dropped by the stop: withdrawing it afterwards changes nothing.
    late.cancel()
    assert loop.pending_count() == 0
    assert ran == [197, 198, 199]
    assert loop.errors() == []


def test_unanswered_ack_times_out_and_later_notifications_arrive(
        make_host, service, logs):
    host = make_host(request_timeout_s=1.0)
    recorder = Recorder(service)
    start(host, service, recorder)
    assert recorder.wait_for_connections(1) == [Status.SUCCESS]
    service.hang_next("ack")
    service.push(TOPIC, version=1)
    service.wait_until(lambda: len(service.requests("ack")) == 1, WAIT)
    # Timed out: a failed acknowledgement, so the stream is opened afresh
    # after the back-off delay.
    service.wait_for_streams(2, WAIT)
    later = service.push(TOPIC, version=2)
    service.wait_for_acks([later], WAIT)
    assert recorder.wait_for_notifications(1) == [(TOPIC, 3)]
    assert "/vpm/connect/ack timed out after 1.0 s" in logs.text()


def test_silent_stream_is_ended_after_its_idle_limit(make_host, service):
    host = make_host(stream_idle_timeout_s=1.0)
    recorder = Recorder(service)
    start(host, service, recorder)
    service.wait_for_streams(2, WAIT)
    assert recorder.wait_for_connections(2)[:2] == \
        [Status.SUCCESS, Status.TEMPORARILY_UNAVAILABLE]


@pytest.mark.parametrize("endpoint", ["subscribe", "ack"])
def test_huge_reply_fails_with_one_short_line(make_host, service, logs,
                                              endpoint):
    host = make_host()
    recorder = Recorder(service)
    huge = b'{"token": "' + b"x" * (4 << 20) + b'"}'
    service.fail_next(endpoint, 200, body=huge)
    start(host, service, recorder)
    if endpoint == "ack":
        assert recorder.wait_for_connections(1) == [Status.SUCCESS]
        service.push(TOPIC, version=1)
        service.wait_for_streams(2, WAIT)  # a failed ack: connects afresh
        later = service.push(TOPIC, version=2)
        service.wait_for_acks([later], WAIT)
        assert recorder.wait_for_notifications(1) == [(TOPIC, 3)]
    else:
        assert Status.SUCCESS in recorder.wait_for_connections(1)
        assert len(service.requests("subscribe")) == 2
    assert "Reply larger than 65536 bytes, request failed" in logs.text()
    assert max(len(line) for line in logs.lines) < 8192


def test_echoed_requests_never_put_the_credentials_in_the_log(
        make_host, service, logs):
    host = make_host()
    recorder = Recorder(service)
    service.fail_next_with_echo("register", 400)
    start(host, service, recorder, transport="connection")
    assert recorder.wait_for_connections(1) == [Status.SUCCESS]
    service.fail_next_with_echo("connection_ack", 500)
    service.push(TOPIC, version=1)
    service.wait_for_streams(2, WAIT)
    (credentials,) = service.issued_credentials()
    echoed = [r for r in service.requests() if r.status in (400, 500)]
    assert len(echoed) == 2
    text = logs.text()
    assert "error code 400" in text and "Ack failure" in text
    # The echoed form carries the client id and the version info.
    for secret in (credentials.client_id, credentials.security_token,
                   credentials.version_info, API_KEY, *service.issued_tokens()):
        assert secret not in text


@pytest.mark.parametrize("transport", ["stream", "connection"])
def test_refused_acks_echoing_the_token_never_put_it_in_the_log(
        make_host, service, logs, transport):
    host = make_host()
    recorder = Recorder(service)
    start(host, service, recorder, transport=transport)
    assert recorder.wait_for_connections(1) == [Status.SUCCESS]
    (token,) = service.issued_tokens()
    endpoint = "ack" if transport == "stream" else "connection_ack"
    # The request echoed as received, then the token alone: the connection
    # transport's acknowledgement does not carry it, but the service knows it.
    service.fail_next_with_echo(endpoint, 500)
    service.fail_next(endpoint, 500,
                      body=f"unknown push token {token}".encode("ascii"))
    service.push(TOPIC, version=1)
    service.wait_for_streams(2, WAIT)
    service.push(TOPIC, version=2)
    service.wait_for_streams(3, WAIT)
    statuses = [r.status for r in service.requests(endpoint)]
    assert statuses[:2] == [500, 500]
    text = logs.text()
    assert text.count("Ack failure TEMPORARILY_UNAVAILABLE") == 2
    assert "unknown push token <redacted>" in text
    assert service.issued_tokens() == [token]
    assert token not in text
