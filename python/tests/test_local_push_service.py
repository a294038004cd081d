"""The local push service speaks the stream transport's wire formats.

Plain http.client and sockets play the client here; no extension module is
needed.
"""
import http.client
import importlib
import json
import os
import socket
import sys
import time
import urllib.parse

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..",
                                "testing"))
from local_push_service import LocalPushService  # noqa: E402

TIMEOUT = 5.0


@pytest.fixture
def service():
    with LocalPushService(max_lifetime_s=30) as svc:
        yield svc
        assert svc.errors() == []


def _post(service, path, body, content_type):
    conn = http.client.HTTPConnection("127.0.0.1", service.port,
                                      timeout=TIMEOUT)
    try:
        conn.request("POST", path, body=body,
                     headers={"Content-Type": content_type})
        resp = conn.getresponse()
        return resp.status, resp.read()
    finally:
        conn.close()


def _token(service):
    status, body = _post(service, "/vpm/connect/subscribe",
                         b"authorized_entity=428193650271&ttl=604800",
                         "application/x-www-form-urlencoded")
    assert status == 200
    return json.loads(body)["token"]


def _ack(service, token, message_id):
    body = "{'token': '" + token + "',message_id: '" + message_id + "'}"
    return _post(service, "/vpm/connect/ack", body.encode(),
                 "application/json")[0]


class StreamClient:
    """A streaming GET read the way the stream transport reads it."""

    def __init__(self, service, token):
        self.conn = http.client.HTTPConnection("127.0.0.1", service.port,
                                               timeout=TIMEOUT)
        self.conn.request("GET", "/vpm/connect/bind?token=" +
                          urllib.parse.quote(token, safe=""))
        self.resp = self.conn.getresponse()
        self.buffer = b""

    def read_chunk(self):
        return self.resp.read1(65536)

    def next_frame(self):
        """The next frame's value; None at the end of the body."""
        while True:
            line, sep, rest = self.buffer.partition(b"\n")
            if sep and len(rest) >= int(line):
                self.buffer = rest[int(line):]
                return rest[:int(line)]
            data = self.read_chunk()
            if not data:
                assert self.buffer == b""
                return None
            self.buffer += data

    def next_message(self):
        value = self.next_frame()
        if value is None:
            return None
        outer = json.loads(value)
        # [[<seq>, [<message>]]]
        assert len(outer) == 1 and len(outer[0]) == 2 and len(outer[0][1]) == 1
        return outer[0][1][0]

    def close(self):
        self.conn.close()


def test_subscribe_issues_a_token_for_a_valid_form(service):
    token = _token(service)
    assert token in service.issued_tokens()
    (request,) = service.requests("subscribe")
    assert request.form == {"authorized_entity": "428193650271",
                            "ttl": "604800"}
    assert request.header("content-type") == "application/x-www-form-urlencoded"
    assert request.status == 200


@pytest.mark.parametrize("body, content_type", [
    (b"authorized_entity=1&ttl=x", "application/x-www-form-urlencoded"),
    (b"ttl=5", "application/x-www-form-urlencoded"),
    (b"authorized_entity=1&ttl=5", "application/json"),
    (b"", "application/x-www-form-urlencoded"),
])
def test_subscribe_refuses_a_bad_form(service, body, content_type):
    status, _ = _post(service, "/vpm/connect/subscribe", body, content_type)
    assert status == 400
    assert service.issued_tokens() == []


def test_stream_delivers_frames_one_per_chunk_and_acks_are_recorded(service):
    token = _token(service)
    early = service.push("/topics/a", version=1)  # waits for the stream
    client = StreamClient(service, token)
    try:
        assert client.resp.status == 200
        assert client.resp.getheader("Transfer-Encoding") == "chunked"
        service.wait_for_streams(1)
        late = service.push("/topics/b", data={"version": "7", "x": [1]})
        for expected_id, topic in ((early, "/topics/a"), (late, "/topics/b")):
            chunk = client.read_chunk()
            length, _, value = chunk.partition(b"\n")
            assert int(length) == len(value)  # the whole frame, alone
            message = json.loads(value)[0][1][0]
            assert (message["message_id"], message["from"]) == (expected_id,
                                                                topic)
        assert _ack(service, token, early) == 200
        assert _ack(service, token, "it's \\\"quoted\\\"") == 200
        assert service.acked_message_ids() == [early, "it's \"quoted\""]
        assert service.streams()[0].frames_sent == 2
    finally:
        client.close()


def test_unknown_or_revoked_tokens_are_refused(service):
    client = StreamClient(service, "not-a-token")
    assert client.resp.status == 401
    client.close()
    token = _token(service)
    service.revoke_tokens()
    client = StreamClient(service, token)
    assert client.resp.status == 401
    client.close()
    assert _ack(service, token, "m") == 401
    assert [r.status for r in service.requests("bind")] == [401, 401]
    assert service.streams() == []


def test_bad_ack_body_is_refused(service):
    _token(service)
    status, _ = _post(service, "/vpm/connect/ack", b'{"token": "t"}',
                      "application/json")
    assert status == 400


@pytest.mark.parametrize("endpoint", ["subscribe", "bind", "ack"])
def test_injected_failures_apply_to_one_endpoint_n_times(service, endpoint):
    token = _token(service)
    service.fail_next(endpoint, 503, times=2)

    def call():
        if endpoint == "subscribe":
            return _post(service, "/vpm/connect/subscribe",
                         b"authorized_entity=1&ttl=5",
                         "application/x-www-form-urlencoded")[0]
        if endpoint == "ack":
            return _ack(service, token, "m")
        client = StreamClient(service, token)
        client.close()
        return client.resp.status

    assert [call(), call(), call()] == [503, 503, 200]
    assert [r.status for r in service.requests(endpoint)][-3:] == [503, 503,
                                                                   200]


def test_drain_announces_and_ends_the_stream_in_order(service):
    client = StreamClient(service, _token(service))
    service.wait_for_streams(1)
    service.drain()
    after = service.push("/topics/a", version=3)
    assert client.next_message() == {"message_type": "control",
                                     "control_type": "CONNECTION_DRAINING"}
    assert client.next_message() is None  # terminating chunk read cleanly
    client.close()
    service.wait_until(lambda: service.streams()[0].end_reason, TIMEOUT)
    assert service.streams()[0].end_reason == "drain"
    # A push after the drain goes to the next stream.
    client = StreamClient(service, service.issued_tokens()[0])
    assert client.next_message()["message_id"] == after
    client.close()


def test_end_stream_without_drain_message(service):
    client = StreamClient(service, _token(service))
    service.wait_for_streams(1)
    service.end_stream()
    assert client.next_message() is None
    client.close()


def test_reset_drops_the_connection(service):
    client = StreamClient(service, _token(service))
    service.wait_for_streams(1)
    service.reset()
    with pytest.raises((ConnectionError, http.client.IncompleteRead)):
        client.next_frame()
    client.close()
    service.wait_until(lambda: service.open_stream_count() == 0, TIMEOUT)
    assert service.streams()[0].end_reason == "reset"


def test_terminate_and_garbage_frames(service):
    client = StreamClient(service, _token(service))
    service.wait_for_streams(1)
    service.push_frame(b"not json")
    service.push_raw(b"5\nabcde")
    service.terminate()
    assert client.next_frame() == b"not json"
    assert client.next_frame() == b"abcde"
    assert client.next_message() == {"category": "StreamTerminationMessage"}
    assert service.open_stream_count() == 1  # open until the client hangs up
    client.close()
    assert service.wait_until(lambda: service.open_stream_count() == 0, TIMEOUT)
    assert service.streams()[0].end_reason == "terminate"


def test_client_hanging_up_closes_the_stream(service):
    client = StreamClient(service, _token(service))
    service.wait_for_streams(1)
    client.close()
    assert service.wait_until(lambda: service.open_stream_count() == 0, TIMEOUT)
    assert service.streams()[0].end_reason == "client_closed"


def test_stop_ends_streams_and_closes_the_port():
    service = LocalPushService(max_lifetime_s=30).start()
    client = StreamClient(service, _token(service))
    service.wait_for_streams(1)
    started = time.monotonic()
    service.stop()
    assert time.monotonic() - started < 2.0
    assert service.streams()[0].end_reason == "service_stopped"
    client.close()
    with pytest.raises(ConnectionRefusedError):
        socket.create_connection(("127.0.0.1", service.port), timeout=TIMEOUT)
    service.stop()  # a second stop does nothing


def test_watchdog_stops_a_forgotten_service():
    service = LocalPushService(max_lifetime_s=0.2).start()
    port = service.port
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
        except ConnectionError:  # refused, or reset while the port closed
            break
        time.sleep(0.05)
    else:
        pytest.fail("the service outlived its lifetime")


def test_unknown_path_is_recorded_with_404(service):
    conn = http.client.HTTPConnection("127.0.0.1", service.port,
                                      timeout=TIMEOUT)
    conn.request("GET", "/elsewhere?token=x")
    assert conn.getresponse().status == 404
    conn.close()
    (request,) = service.requests()
    assert (request.endpoint, request.status, request.query) == (
        None, 404, {"token": ["x"]})


# The connection transport and the topic service.

API_KEY = "test-key"


def _request(service, method, target, body=b"", headers=()):
    conn = http.client.HTTPConnection("127.0.0.1", service.port,
                                      timeout=TIMEOUT)
    try:
        conn.request(method, target, body=body, headers=dict(headers))
        resp = conn.getresponse()
        return resp.status, resp.read()
    finally:
        conn.close()


def _check_in(service):
    status, body = _request(service, "POST", "/checkin",
                            b"{'checkin': {}, 'version': 3}",
                            {"Content-Type": "application/json"})
    assert status == 200
    reply = json.loads(body)
    return reply["pellam_id"], reply["security_token"], reply["version_info"]


def _register(service, device, unregister=False, form=None):
    client_id, secret, info = device
    if form is None:
        form = (f"&device={client_id}&info={info}&app=app.x"
                f"&sender=428193650271&X-scope=*")
        if unregister:
            form += "&delete=1"
    return _request(service, "POST", "/register", form.encode(), {
        "Authorization": f"PidLogin {client_id}:{secret}",
        "Content-Type": "application/x-www-form-urlencoded"})


def _connection_headers(device, key=API_KEY):
    client_id, secret, info = device
    return {"X-Corv-Api-Key": key,
            "Authorization": f"checkin {client_id}:{secret} {info}",
            "Content-Type": "application/x-protobuf"}


@pytest.fixture
def keyed_service():
    with LocalPushService(max_lifetime_s=30, web_api_key=API_KEY) as svc:
        yield svc
        assert svc.errors() == []


def test_checkin_and_registration_issue_credentials_and_tokens(keyed_service):
    service = keyed_service
    device = _check_in(service)
    (issued,) = service.issued_credentials()
    assert (issued.client_id, issued.security_token, issued.version_info) == \
        device
    # Letters and digits only: a form carries them unescaped.
    assert all(value.isalnum() for value in device)
    status, body = _register(service, device)
    assert status == 200
    (token,) = service.issued_tokens()
    assert body == f"token={token}".encode()
    (request,) = service.requests("register")
    assert (request.device, request.unregister) == (device[0], False)
    assert request.form["sender"] == "428193650271"

    # Unregistering revokes the device's tokens.
    status, body = _register(service, device, unregister=True)
    assert (status, body) == (200, f"token={device[0]}".encode())
    assert service.requests("register")[-1].unregister
    assert _request(service, "POST",
                    "/v1/perusertopics/1/rel/topics/?subscriber_token=" +
                    token, b"{'public_topic_name': 'Zelto'}",
                    {"Content-Type": "application/json",
                     "Authorization": "OAuth a"})[0] == 401


@pytest.mark.parametrize("change, status", [
    ("bad_checkin_body", 400),
    ("wrong_secret", 401),
    ("wrong_info", 401),
    ("no_scope", 400),
])
def test_checkin_and_registration_refusals(keyed_service, change, status):
    service = keyed_service
    if change == "bad_checkin_body":
        assert _request(service, "POST", "/checkin", b"{}",
                        {"Content-Type": "application/json"})[0] == status
        assert service.issued_credentials() == []
        return
    device = _check_in(service)
    if change == "wrong_secret":
        assert _register(service, (device[0], "0", device[2]))[0] == status
    elif change == "wrong_info":
        assert _register(service, (device[0], device[1], "v0"))[0] == status
    else:
        assert _register(service, device, form=f"&device={device[0]}&info="
                         f"{device[2]}&app=a&sender=1")[0] == status
    assert service.issued_tokens() == []


def test_downstream_sends_stream_bodies_and_binary_acks_are_read(
        keyed_service, generated_schemas):
    v1 = importlib.import_module("connection.v1alpha1.connection_api_pb2")
    stream_body = importlib.import_module("rpc.stream_body_pb2")
    service = keyed_service
    device = _check_in(service)
    early = service.push("/topics/a", version=3)  # waits for the stream
    conn = http.client.HTTPConnection("127.0.0.1", service.port,
                                      timeout=TIMEOUT)
    try:
        conn.request("GET", "/v1alpha1:connectDownstream",
                     headers=_connection_headers(device))
        resp = conn.getresponse()
        assert resp.status == 200
        assert resp.getheader("Content-Type") == "application/x-protobuf"
        service.wait_for_streams(1)
        assert service.streams()[0].transport == "connection"
        late = service.push("/topics/b", data={"version": "7", "title": "x"})
        received = []
        for _ in range(2):
            body = stream_body.StreamBody.FromString(resp.read1(65536))
            (entry,) = body.messages
            message = v1.ConnectDownstreamResponse.FromString(entry).message
            received.append((message.message_id, message.topic,
                             dict(message.data)))
        assert received == [(early, "/topics/a", {"version": "3"}),
                            (late, "/topics/b", {"version": "7",
                                                 "title": "x"})]
    finally:
        conn.close()

    for message_id in ("abc", ""):
        ack = v1.AckRequest()
        ack.ack.message_id = message_id
        assert ack.SerializeToString() in (b"\x0a\x05\x0a\x03abc", b"\x0a\x00")
        assert _request(service, "POST", "/v1alpha1:ack",
                        ack.SerializeToString(),
                        _connection_headers(device))[0] == 200
    assert service.acked_message_ids() == ["abc", ""]
    # A foreign device, a wrong key or a body that is no AckRequest.
    assert _request(service, "POST", "/v1alpha1:ack", b"\x0a\x00",
                    _connection_headers(("1", "2", "3")))[0] == 401
    assert _request(service, "POST", "/v1alpha1:ack", b"\x0a\x00",
                    _connection_headers(device, key="other"))[0] == 401
    assert _request(service, "POST", "/v1alpha1:ack", b"\x12\x00",
                    _connection_headers(device))[0] == 400
    status, _ = _request(service, "GET", "/v1alpha1:connectDownstream",
                         headers=_connection_headers(("1", "2", "3")))
    assert status == 401
    assert service.acked_message_ids() == ["abc", ""]


def test_topic_requests_are_parsed_and_checked(service):
    token = _token(service)
    headers = {"Content-Type": "application/json",
               "Authorization": "OAuth access-1"}
    base = "/v1/perusertopics/428193650271/rel/topics/"
    cases = [
        ("POST", f"{base}?subscriber_token={token}",
         b"{'public_topic_name': 'Zelto'}", 200, "Zelto"),
        ("POST", f"{base}?subscriber_token={token}",
         b"{'public_topic_name': 'team-zelto-it\\'s', 'is_public': true}", 200,
         "team-zelto-it's"),
        ("DELETE", f"{base}team-zelto-a%2Fb?subscription.is_public=true&"
         f"subscriber_token={token}", b"", 200, "team-zelto-a/b"),
        ("POST", f"{base}?subscriber_token={token}", b"{'topic': 'x'}", 400,
         None),
        ("POST", f"{base}?subscriber_token=unknown",
         b"{'public_topic_name': 'Zelto'}", 401, "Zelto"),
    ]
    for method, target, body, status, topic in cases:
        assert _request(service, method, target, body, headers)[0] == status
    recorded = service.requests("topic")
    assert [(r.method, r.status, r.topic, r.access_token, r.target)
            for r in recorded] == [
        (m, s, t, "access-1", target) for m, target, _, s, t in cases]
    assert recorded[0].subscriber_token == token
    service.fail_next("topic", 503)
    assert _request(service, *cases[0][:3], headers)[0] == 503


def test_connection_stream_ends_in_order_on_drain(keyed_service):
    service = keyed_service
    device = _check_in(service)
    conn = http.client.HTTPConnection("127.0.0.1", service.port,
                                      timeout=TIMEOUT)
    try:
        conn.request("GET", "/v1alpha1:connectDownstream",
                     headers=_connection_headers(device))
        resp = conn.getresponse()
        service.wait_for_streams(1)
        service.drain()
        assert resp.read() == b""  # no drain message on this transport
    finally:
        conn.close()
    assert service.wait_until(lambda: service.streams()[0].end_reason)
    assert service.streams()[0].end_reason == "drain"
