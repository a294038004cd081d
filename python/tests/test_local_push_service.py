"""The local push service speaks the stream transport's wire formats.

Plain http.client and sockets play the client here; no extension module is
needed.
"""
import http.client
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
