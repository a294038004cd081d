"""The connection transport and the topic service end to end: the reference
host and the local push service talk real HTTP over 127.0.0.1.

Every wait is bounded. The back-off delays are tens of milliseconds; only the
topic test waits for the topic queue's pacing (about 10 s, once).
"""
import contextlib
import importlib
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
from reference_host import load_auth_data, stream_options  # noqa: E402

BACKOFF_START_MS = 50
API_KEY = "AIzaLocalTestKey0123"
APP = "com.example.quarn.test"
SENDER = "428193650271"  # the default authorized entity
ACCESS_TOKEN = "ya29-access-0123456789abcdef"
TOPIC = "/topics/zelto/user-7"


def connection_options(base_uri):
    """Options for the connection transport, every service at `base_uri`."""
    options = stream_options(base_uri, backoff_start_ms=BACKOFF_START_MS,
                             backoff_limit_ms=10 * BACKOFF_START_MS,
                             backoff_multiplier=2)
    options.kpm_implementation_type = KpmImplementationType.VPM_CONNECTION
    options.kpm_web_api_key = API_KEY
    options.app_identifier = APP
    options.vpm_connection_base_uri = base_uri
    options.device_checkin_base_uri = base_uri
    options.device_registration_base_uri = base_uri
    options.zandor_base_uri = base_uri
    return options


def topic_options(transport, base_uri):
    if transport == "connection":
        return connection_options(base_uri)
    options = stream_options(base_uri, backoff_start_ms=BACKOFF_START_MS,
                             backoff_limit_ms=10 * BACKOFF_START_MS)
    options.zandor_base_uri = base_uri
    return options


@pytest.fixture
def service():
    with LocalPushService(max_lifetime_s=60, web_api_key=API_KEY) as svc:
        yield svc
        assert svc.errors() == []


def connected(hosts, service, options=None, auth_data=None):
    """A started client whose downstream request is answered with 200."""
    recorder = Recorder(service)
    host = hosts()
    host.start_manager(options or connection_options(service.base_uri),
                       auth_data, -1, recorder.on_connection,
                       recorder.on_notification, recorder.on_failure)
    assert recorder.wait_for_connections(1) == [Status.SUCCESS]
    return host, recorder


def header_names(request):
    return [name.lower() for name, _ in request.headers]


def test_fresh_checkin_registration_and_stream(hosts, service,
                                              generated_schemas):
    pb = importlib.import_module("client.proto.invalidations_pb2")
    before_ms = time.time() * 1000
    _, recorder = connected(hosts, service)

    (checkin,) = service.requests("checkin")
    assert (checkin.method, checkin.body, checkin.status) == (
        "POST", b"{'checkin': {}, 'version': 3}", 200)
    assert checkin.header("Content-Type") == "application/json"
    (device,) = service.issued_credentials()

    (register,) = service.requests("register")
    assert register.status == 200
    assert register.body == (
        f"&device={device.client_id}&info={device.version_info}"
        f"&app={APP}&sender={SENDER}&X-scope=*").encode()
    assert register.header("Authorization") == \
        f"PidLogin {device.client_id}:{device.security_token}"
    assert register.header("Content-Type") == \
        "application/x-www-form-urlencoded"
    names = header_names(register)
    assert names.index("authorization") < names.index("content-type")

    (connect,) = service.requests("connect")
    assert (connect.method, connect.body, connect.device) == (
        "GET", b"", device.client_id)
    assert connect.target == "/v1alpha1:connectDownstream"
    assert [(n, connect.header(n)) for n in
            ("X-Corv-Api-Key", "Authorization", "Content-Type")] == [
        ("X-Corv-Api-Key", API_KEY),
        ("Authorization", f"checkin {device.client_id}:"
                          f"{device.security_token} {device.version_info}"),
        ("Content-Type", "application/x-protobuf")]
    names = header_names(connect)
    assert names.index("x-corv-api-key") < names.index("authorization") < \
        names.index("content-type")
    assert service.streams()[0].transport == "connection"

    (token,) = service.issued_tokens()
    _, stored, token_value = recorder.connections[0]
    assert token_value == token
    auth_data = load_auth_data(stored)
    credentials = pb.KpmCredentials.FromString(
        auth_data.credentials.SerializeAsString())
    assert (credentials.client_id, credentials.security_token,
            credentials.version_info) == (
        device.client_id, device.security_token, device.version_info)
    token = pb.KpmToken.FromString(auth_data.token.SerializeAsString())
    assert token.value == token_value
    assert before_ms - 1000 <= token.creation_time_ms <= \
        time.time() * 1000 + 1000
    assert recorder.failures == []
    # Nothing of the stream transport is used.
    assert service.requests("subscribe") == service.requests("bind") == []


def test_pushed_messages_are_acked_then_delivered_in_order(hosts, service):
    _, recorder = connected(hosts, service)
    device = service.issued_credentials()[0]
    pushed = []
    for i, message_id in enumerate(["abc", "msg-2", "msg-3"]):
        topic = f"{TOPIC}/{i}"
        service.push(topic, version=40 + i, message_id=message_id)
        pushed.append((message_id, topic, 40 + i))
        recorder.wait_for_notifications(i + 1)
    # The library hands on the change-log version plus one.
    assert recorder.notifications == [(t, v + 1) for _, t, v in pushed]
    for (message_id, _, _), acked in zip(pushed, recorder.acked_at_delivery):
        assert message_id in acked
    acks = service.requests("connection_ack")
    assert [(a.message_id, a.status) for a in acks] == [
        (m, 200) for m, _, _ in pushed]
    # The binary acknowledgement, byte for byte.
    assert acks[0].body == b"\x0a\x05\x0a\x03abc"
    for ack in acks:
        assert ack.target == "/v1alpha1:ack"
        assert ack.device == device.client_id
        assert ack.header("Content-Type") == "application/x-protobuf"
        assert ack.header("X-Corv-Api-Key") == API_KEY
    assert len(service.streams()) == 1
    assert recorder.statuses() == [Status.SUCCESS]


def test_failed_ack_is_not_delivered_and_an_ended_stream_reconnects(
        hosts, service):
    host, recorder = connected(hosts, service)
    service.fail_next("connection_ack", 500)
    lost = service.push(TOPIC, version=1)
    service.wait_for_requests("connection_ack", 1)
    # The failure is retried as a new connection, not a new ack.
    service.wait_for_streams(2, WAIT)
    kept = service.push(TOPIC, version=2)
    assert recorder.wait_for_notifications(1) == [(TOPIC, 3)]
    service.wait_for_acks([kept])
    # A stream ended in order is a drain: reconnected, no new callback.
    service.end_stream()
    service.wait_for_streams(3, WAIT)
    again = service.push(TOPIC, version=3)
    assert recorder.wait_for_notifications(2) == [(TOPIC, 3), (TOPIC, 4)]
    assert [(a.message_id, a.status)
            for a in service.requests("connection_ack")] == [
        (lost, 500), (kept, 200), (again, 200)]
    time.sleep(QUIET)
    assert len(recorder.notifications) == 2
    assert (KpmImplementationType.VPM_CONNECTION, 500) in \
        host.network_delegate.http_errors()
    # One check-in and one registration for all of it.
    assert len(service.requests("checkin")) == 1
    assert len(service.requests("register")) == 1
    assert recorder.failures == []


def test_stored_auth_data_is_reused(hosts, service, logs):
    first, recorder = connected(hosts, service)
    stored = recorder.connections[0][1]
    first.close()

    _, again = connected(hosts, service, auth_data=load_auth_data(stored))
    assert len(service.requests("checkin")) == 1
    assert len(service.requests("register")) == 1
    connects = service.requests("connect")
    assert [c.status for c in connects] == [200, 200]
    assert connects[1].header("Authorization") == \
        connects[0].header("Authorization")
    assert load_auth_data(again.connections[0][1]) == load_auth_data(stored)
    assert "Reusing KPM auth_data" in logs.text()
    message_id = service.push(TOPIC, version=5)
    assert again.wait_for_notifications(1) == [(TOPIC, 6)]
    assert service.acked_message_ids() == [message_id]


def test_refused_device_checks_in_afresh(hosts, service):
    first, recorder = connected(hosts, service)
    stored = recorder.connections[0][1]
    first.close()
    service.revoke_devices()

    recorder = Recorder(service)
    host = hosts()
    host.start_manager(connection_options(service.base_uri),
                       load_auth_data(stored), -1, recorder.on_connection,
                       recorder.on_notification, recorder.on_failure)
    assert recorder.wait_for_connections(2) == [Status.AUTH_ERROR,
                                                Status.SUCCESS]
    # A refused connection starts over from a check-in.
    assert len(service.requests("checkin")) == 2
    assert [c.status for c in service.requests("connect")] == [200, 401, 200]
    old, new = service.issued_credentials()
    assert service.requests("connect")[-1].device == new.client_id != \
        old.client_id
    assert (KpmImplementationType.VPM_CONNECTION, 401) in \
        host.network_delegate.http_errors()


# The topic queue paces its requests in real time: the first request of a
# manager goes out about 10 s after it is queued. The cases below therefore
# run side by side, each with its own service and host, so the file pays that
# wait once.
TOPIC_WAIT = 40.0
TOPIC_CASES = {
    # name: (transport, how the request fails or None, status reported)
    "connection": ("connection", None, Status.SUCCESS),
    "stream": ("stream", None, Status.SUCCESS),
    "refused": ("connection", "refused", Status.AUTH_ERROR),
    "unknown_subscriber": ("connection", "unknown_subscriber",
                           Status.AUTH_ERROR),
}


def test_subscribe_to_my_zelto_on_either_transport(hosts, logs):
    with contextlib.ExitStack() as stack:
        services, cases = {}, {}
        for name, (transport, failure, _) in TOPIC_CASES.items():
            service = stack.enter_context(
                LocalPushService(max_lifetime_s=60, web_api_key=API_KEY))
            host, recorder = connected(
                hosts, service, topic_options(transport, service.base_uri))
            subscriber_token = recorder.connections[0][2]
            if failure == "refused":
                # The service echoes the request's tokens in its error reply.
                service.fail_next("topic", 401, body=(
                    b'{"error": "denied", "subscriber_token": "'
                    + subscriber_token.encode() + b'"}'))
            elif failure == "unknown_subscriber":
                subscriber_token = f"vpmtok-never-issued-{name}-0123456789"
            services[name] = service
            cases[name] = (host, recorder, subscriber_token)
        for host, recorder, subscriber_token in cases.values():
            host.call(lambda h=host, r=recorder, t=subscriber_token:
                      h.manager.SubscribeToMyZelto(ACCESS_TOKEN, t,
                                                   r.on_topic))
        for name, (_, recorder, _) in cases.items():
            recorder.wait_until(lambda r=recorder: r.topic_results,
                                TOPIC_WAIT)

        for name, (transport, failure, expected) in TOPIC_CASES.items():
            service = services[name]
            host, recorder, subscriber_token = cases[name]
            assert recorder.topic_results == [expected], name
            (request,) = service.requests("topic")
            assert request.method == "POST"
            assert request.target == (
                f"/v1/perusertopics/{SENDER}/rel/topics/"
                f"?subscriber_token={subscriber_token}")
            assert request.body == b"{'public_topic_name': 'Zelto'}"
            assert [(n, request.header(n)) for n in
                    ("Content-Type", "Authorization")] == [
                ("Content-Type", "application/json"),
                ("Authorization", f"OAuth {ACCESS_TOKEN}")]
            names = header_names(request)
            assert names.index("content-type") < names.index("authorization")
            assert request.topic == "Zelto"
            assert recorder.failures == []
            if failure is None:
                assert request.status == 200
                assert host.network_delegate.http_errors() == []
            else:
                assert request.status == 401
                kind = KpmImplementationType.VPM_CONNECTION
                assert host.network_delegate.http_errors() == [(kind, 401)]
        # An AUTH_ERROR is the caller's to handle: nothing is retried.
        time.sleep(QUIET)
        for name, service in services.items():
            assert len(service.requests("topic")) == 1, name
            assert service.errors() == []

        text = logs.text()
        assert text.count("Zandor subscription failed with error code 401") \
            == 2
        assert ACCESS_TOKEN not in text
        for name, (_, _, subscriber_token) in cases.items():
            assert subscriber_token not in text
            for token in services[name].issued_tokens():
                assert token not in text


def test_no_secret_in_any_log_line(hosts, service, logs):
    # Error replies that carry credentials and tokens are logged, masked.
    leaked = {"pellam_id": "4111222233334444555",
              "security_token": "8877665544332211009",
              "version_info": "vleakedinfo42"}
    service.fail_next("checkin", 500, body=(
        b'{"pellam_id": "%(pellam_id)s", "security_token": '
        b'"%(security_token)s", "version_info": "%(version_info)s"}'
        % {k.encode(): v.encode() for k, v in leaked.items()}))
    reply_token = "vpmtok-in-an-error-reply-0123456789abcdef"
    service.fail_next("register", 500,
                      body=b"token=" + reply_token.encode())
    _, recorder = connected(hosts, service)
    service.push(TOPIC, version=1)
    recorder.wait_for_notifications(1)

    text = logs.text()
    assert "Failed to checkin with error code 500" in text
    assert "Failed to get register KPM token with error code 500" in text
    (device,) = service.issued_credentials()
    secrets = [*leaked.values(), reply_token, device.client_id,
               device.security_token, device.version_info, ACCESS_TOKEN,
               API_KEY, *service.issued_tokens()]
    for value in secrets:
        assert value not in text
