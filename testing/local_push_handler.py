"""The HTTP side of the local push service: the request handler that parses,
checks, records and answers each request, serves the open streams, and the
threading server it runs in. The endpoints, and what each one answers, are
described in local_push_service; the state it checks and changes (tokens,
devices, failures to inject, streams) is the service's, reached through the
service's underscore methods.
"""

import dataclasses
import http.server
import json
import queue
import re
import select
import socket
import socketserver
import struct
import sys
import time
import urllib.parse

from local_push_protobuf import (decode_ack_request,
                                 encode_downstream_message,
                                 encode_stream_body)

SUBSCRIBE_PATH = "/vpm/connect/subscribe"
BIND_PATH = "/vpm/connect/bind"
ACK_PATH = "/vpm/connect/ack"

CHECKIN_PATH = "/checkin"
REGISTER_PATH = "/register"
DOWNSTREAM_PATH = "/v1alpha1:connectDownstream"
CONNECTION_ACK_PATH = "/v1alpha1:ack"
TOPICS_PATH_PREFIX = "/v1/perusertopics/"

CHECKIN_BODY = b"{'checkin': {}, 'version': 3}"

ENDPOINTS = {
    ("POST", SUBSCRIBE_PATH): "subscribe",
    ("GET", BIND_PATH): "bind",
    ("POST", ACK_PATH): "ack",
    ("POST", CHECKIN_PATH): "checkin",
    ("POST", REGISTER_PATH): "register",
    ("GET", DOWNSTREAM_PATH): "connect",
    ("POST", CONNECTION_ACK_PATH): "connection_ack",
}
# Matched by pattern rather than by path: "topic".
TOPIC_ENDPOINT = "topic"
_TOPICS_PATH = re.compile(
    r"/v1/perusertopics/(?P<sender>[^/]+)/rel/topics/(?P<topic>[^/]*)")
# The topic body is not strict JSON either: single quotes, the topic
# backslash-escaped.
_TOPIC_BODY = re.compile(
    r"\{'public_topic_name': '(?P<topic>(?:[^'\\]|\\.)*)'"
    r"(?P<public>, 'is_public': true)?\}", re.DOTALL)
_CHECKIN_AUTHORIZATION = re.compile(
    r"checkin (?P<device>[^:]*):(?P<secret>[^ ]*) (?P<info>.*)", re.DOTALL)

# The acknowledgement body is not strict JSON: single quotes and an unquoted
# key. The message id is backslash-escaped by the client; the token is not.
_ACK_BODY = re.compile(
    r"\{'token': '(?P<token>.*?)',message_id: '(?P<id>.*)'\}", re.DOTALL)
_UNESCAPE = re.compile(r"\\(.)", re.DOTALL)

# Markers in the service's failure queues: a request never answered, a body
# that echoes the request.
HANG = "hang"
ECHO = object()

# How often an idle stream looks for commands, a closed client or a stop.
_STREAM_POLL_S = 0.02


@dataclasses.dataclass(frozen=True)
class RecordedRequest:
    """One request as the service received it, and the code it answered."""
    # "subscribe", "bind", "ack", "checkin", "register", "connect",
    # "connection_ack", "topic", or None (unknown path)
    endpoint: str | None
    method: str
    path: str
    query: dict  # name -> list of values
    headers: tuple  # (name, value) pairs in arrival order
    body: bytes
    status: int | None  # the HTTP code answered; None: never answered
    received_at: float  # time.monotonic() at arrival
    form: dict | None = None  # subscribe: the parsed form fields
    token: str | None = None  # bind and ack: the token sent
    message_id: str | None = None  # ack, connection_ack: the message id
    device: str | None = None  # register, connect, connection_ack: client id
    unregister: bool = False  # register: "delete=1" was in the form
    topic: str | None = None  # topic: from the body (POST) or path (DELETE)
    subscriber_token: str | None = None  # topic: from the query
    access_token: str | None = None  # topic: from "OAuth <access token>"
    target: str = ""  # the request target as sent: path and query

    def header(self, name):
        """The value of the first header called `name` (any case), or None."""
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    # Binding to a fixed port is never attempted; a lingering socket of an
    # earlier run must not matter.
    allow_reuse_address = True
    service = None

    def handle_error(self, request, client_address):
        # A client that hangs up on a kept-alive connection is routine; any
        # other failure of a handler is kept for the test to see, not printed.
        error = sys.exc_info()[1]
        if not isinstance(error, (ConnectionError, TimeoutError)):
            self.service._record_error(error)


def make_server(service):
    """A server on 127.0.0.1 (an ephemeral port) whose requests `service`
    answers; serve_forever() starts it."""

    class Handler(_Handler):
        pass

    Handler.service = service
    server = _Server(("127.0.0.1", 0), Handler)
    server.service = service
    return server


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "LocalPushService/1.0"
    # Bounds every blocking read and write of a connection: an idle kept-alive
    # connection, or a client that stops reading its stream.
    timeout = 30
    service = None  # set on the per-service subclass

    def log_message(self, *args):
        # The default writes request lines, tokens included, to stderr.
        pass

    def do_GET(self):
        self._dispatch()

    def do_POST(self):
        self._dispatch()

    def do_PUT(self):
        self._dispatch()

    def do_DELETE(self):
        self._dispatch()

    def do_HEAD(self):
        self._dispatch()

    def _dispatch(self):
        received_at = time.monotonic()
        split = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(split.query, keep_blank_values=True)
        headers = tuple(self.headers.items())
        body = self._read_body()
        if body is None:
            return
        endpoint = ENDPOINTS.get((self.command, split.path))
        topic_match = None
        if endpoint is None and self.command in ("POST", "DELETE"):
            # The path as sent: an escaped "/" in the topic stays one segment.
            topic_match = _TOPICS_PATH.fullmatch(split.path)
            if topic_match is not None and \
                    (self.command == "POST") == (topic_match["topic"] == ""):
                endpoint = TOPIC_ENDPOINT
        record = dict(endpoint=endpoint, method=self.command, path=split.path,
                      query=query, headers=headers, body=body,
                      received_at=received_at, target=self.path)
        if endpoint is None:
            self._finish(record, 404, b'{"error": "not found"}')
            return
        failure = self.service._next_failure(endpoint)
        if failure is not None and failure[0] == HANG:
            self.service._record(RecordedRequest(status=None, **record))
            self.service._stopping.wait(self.service._max_lifetime_s)
            self.close_connection = True
            return
        if failure is not None and failure[1] is ECHO:
            failure = (failure[0], self._echo(record))
        if endpoint == "subscribe":
            self._subscribe(record, failure)
        elif endpoint == "bind":
            self._bind(record, failure, query)
        elif endpoint == "ack":
            self._ack(record, failure)
        elif endpoint == "checkin":
            self._checkin(record, failure)
        elif endpoint == "register":
            self._register(record, failure)
        elif endpoint == "connect":
            self._connect(record, failure)
        elif endpoint == "connection_ack":
            self._connection_ack(record, failure)
        else:
            self._topic(record, failure, topic_match, query)

    def _echo(self, record):
        lines = [f"{self.command} {self.path} {self.request_version}"]
        lines += [f"{name}: {value}" for name, value in record["headers"]]
        return ("\n".join(lines) + "\n\n").encode("utf-8", "replace") + \
            record["body"]

    def _read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            self.send_error(411, "Length Required")
            return None
        try:
            length = int(self.headers.get("Content-Length", "0"))
        except ValueError:
            self.send_error(400, "Bad Content-Length")
            return None
        return self.rfile.read(length) if length > 0 else b""

    def _finish(self, record, status, body, content_type=None, **parsed):
        # Recorded before the reply leaves, so that whatever the client does
        # after reading the reply finds the request already recorded.
        self.service._record(RecordedRequest(status=status, **record, **parsed))
        self.send_response(status)
        self.send_header("Content-Type",
                         content_type or "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _subscribe(self, record, failure):
        form = None
        if record["body"]:
            try:
                form = {k: v[0] for k, v in urllib.parse.parse_qs(
                    record["body"].decode("utf-8"), keep_blank_values=True,
                    strict_parsing=True).items()}
            except (UnicodeDecodeError, ValueError):
                form = None
        if failure is not None:
            self._finish(record, failure[0], failure[1], form=form)
            return
        content_type = self.headers.get("Content-Type", "")
        if (content_type != "application/x-www-form-urlencoded" or
                form is None or not form.get("authorized_entity") or
                not re.fullmatch(r"-?[0-9]+", form.get("ttl", ""))):
            self._finish(record, 400, b'{"error": "bad form"}', form=form)
            return
        token = self.service._issue_token()
        self._finish(record, 200, json.dumps({"token": token}).encode("utf-8"),
                     form=form)

    def _bind(self, record, failure, query):
        token = query.get("token", [None])[0]
        if failure is not None:
            self._finish(record, failure[0], failure[1], token=token)
            return
        if not self.service._token_valid(token):
            self._finish(record, 401, b'{"error": "unknown token"}',
                         token=token)
            return
        self._answer_with_stream(record, token, "stream",
                                 "application/json; charset=utf-8",
                                 token=token)

    def _answer_with_stream(self, record, owner, transport, content_type,
                            **parsed):
        """Answers 200 with a chunked body that stays open and serves it as
        the current stream of `owner` (a token or a client id) until it
        ends."""
        self.service._record(RecordedRequest(status=200, **record, **parsed))
        stream = self.service._open_stream(owner, transport=transport)
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Transfer-Encoding", "chunked")
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        # The stream never carries a second request.
        self.close_connection = True
        self.service._close_stream(stream, self._serve_stream(stream))

    def _serve_stream(self, stream):
        """Runs the stream's commands until it ends; returns why it ended."""
        sock = self.connection
        while True:
            try:
                kind, payload = stream.commands.get(timeout=_STREAM_POLL_S)
            except queue.Empty:
                if self.service._stopping.is_set():
                    return "service_stopped"
                if _peer_closed(sock):
                    return "client_closed"
                continue
            try:
                if kind == "message":
                    kind, payload = "chunk", self._encode(stream, payload)
                if kind == "chunk":
                    # Counted first: a client may see the chunk, and look at
                    # the count, before write() returns here.
                    self.service._count_frame(stream)
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(payload), payload))
                elif kind == "end":
                    self.wfile.write(b"0\r\n\r\n")
                    return payload
                elif kind == "await_close":
                    while not self.service._stopping.is_set():
                        if _peer_closed(sock, _STREAM_POLL_S):
                            return payload
                    return "service_stopped"
                elif kind == "reset":
                    # A zero linger time makes close() send a reset.
                    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                    struct.pack("ii", 1, 0))
                    sock.close()
                    return payload
            except OSError:
                return "write_failed"

    def _encode(self, stream, message):
        if stream.info.transport == "stream":
            return self.service._frame(message)
        if (isinstance(message, dict) and
                isinstance(message.get("message_id", ""), str) and
                isinstance(message.get("from", ""), str) and
                isinstance(message.get("data", {}), dict)):
            return encode_stream_body([encode_downstream_message(
                message.get("message_id", ""), message.get("from", ""),
                {str(k): str(v) for k, v in message.get("data", {}).items()})])
        return encode_stream_body([json.dumps(message).encode("utf-8")])

    def _checkin(self, record, failure):
        if failure is not None:
            self._finish(record, failure[0], failure[1])
        elif (record["body"] != CHECKIN_BODY or
              self.headers.get("Content-Type") != "application/json"):
            self._finish(record, 400, b'{"error": "bad checkin"}')
        else:
            credentials = self.service._check_in()
            self._finish(record, 200, json.dumps({
                "pellam_id": credentials.client_id,
                "security_token": credentials.security_token,
                "version_info": credentials.version_info,
            }).encode("utf-8"))

    def _register(self, record, failure):
        form = None
        try:
            # The form begins with "&": an empty first pair, skipped.
            form = {k: v[0] for k, v in urllib.parse.parse_qs(
                record["body"].decode("utf-8"),
                keep_blank_values=True).items()}
        except UnicodeDecodeError:
            pass
        device = None
        authorization = self.headers.get("Authorization", "")
        if authorization.startswith("PidLogin "):
            client_id, _, secret = authorization[len("PidLogin "):] \
                .partition(":")
            known = self.service._device(client_id, secret)
            device = known.client_id if known is not None else None
        unregister = form is not None and form.get("delete") == "1"
        parsed = dict(form=form, device=device, unregister=unregister)
        text = "text/plain; charset=utf-8"
        if failure is not None:
            self._finish(record, failure[0], failure[1], **parsed)
        elif (form is None or
              self.headers.get("Content-Type") !=
              "application/x-www-form-urlencoded" or
              not form.get("sender") or form.get("X-scope") != "*"):
            self._finish(record, 400, b"Error=BAD_REQUEST", text, **parsed)
        elif (device is None or form.get("device") != device or
              form.get("info") !=
              self.service._device(device, secret).version_info):
            self._finish(record, 401, b"Error=AUTHENTICATION_FAILED", text,
                         **parsed)
        elif unregister:
            self.service._revoke_device_tokens(device)
            self._finish(record, 200, f"token={device}".encode("utf-8"), text,
                         **parsed)
        else:
            token = self.service._issue_token(device)
            self._finish(record, 200, f"token={token}".encode("utf-8"), text,
                         **parsed)

    def _connection_device(self):
        """The client id of valid connection headers, or None."""
        if not self.service._api_key_valid(
                self.headers.get("X-Corv-Api-Key")):
            return None
        match = _CHECKIN_AUTHORIZATION.fullmatch(
            self.headers.get("Authorization", ""))
        if match is None:
            return None
        known = self.service._device(match["device"], match["secret"],
                                     match["info"])
        return known.client_id if known is not None else None

    def _connect(self, record, failure):
        device = self._connection_device()
        if failure is not None:
            self._finish(record, failure[0], failure[1], device=device)
            return
        if device is None:
            self._finish(record, 401, b'{"error": "unknown device"}',
                         device=device)
            return
        self._answer_with_stream(record, device, "connection",
                                 "application/x-protobuf", device=device)

    def _connection_ack(self, record, failure):
        device = self._connection_device()
        message_id = decode_ack_request(record["body"])
        parsed = dict(device=device, message_id=message_id)
        if failure is not None:
            self._finish(record, failure[0], failure[1], **parsed)
        elif (message_id is None or
              self.headers.get("Content-Type") != "application/x-protobuf"):
            self._finish(record, 400, b'{"error": "bad ack"}', **parsed)
        elif device is None:
            self._finish(record, 401, b'{"error": "unknown device"}',
                         **parsed)
        else:
            self._finish(record, 200, b"{}", **parsed)

    def _topic(self, record, failure, match, query):
        subscriber_token = query.get("subscriber_token", [None])[0]
        authorization = self.headers.get("Authorization", "")
        access_token = authorization[len("OAuth "):] \
            if authorization.startswith("OAuth ") else None
        topic = None
        if record["method"] == "DELETE":
            topic = urllib.parse.unquote(match["topic"])
            well_formed = record["body"] == b""
        else:
            body = None
            try:
                body = _TOPIC_BODY.fullmatch(record["body"].decode("utf-8"))
            except UnicodeDecodeError:
                pass
            if body is not None:
                topic = _UNESCAPE.sub(r"\1", body["topic"])
            well_formed = body is not None
        parsed = dict(topic=topic, subscriber_token=subscriber_token,
                      access_token=access_token)
        if failure is not None:
            self._finish(record, failure[0], failure[1], **parsed)
        elif (not well_formed or
              self.headers.get("Content-Type") != "application/json"):
            self._finish(record, 400, b'{"error": "bad topic request"}',
                         **parsed)
        elif not access_token or \
                not self.service._token_valid(subscriber_token):
            self._finish(record, 401, b'{"error": "unauthorized"}', **parsed)
        else:
            self._finish(record, 200, b"{}", **parsed)

    def _ack(self, record, failure):
        token = message_id = None
        match = None
        try:
            match = _ACK_BODY.fullmatch(record["body"].decode("utf-8"))
        except UnicodeDecodeError:
            pass
        if match is not None:
            token = match.group("token")
            message_id = _UNESCAPE.sub(r"\1", match.group("id"))
        parsed = dict(token=token, message_id=message_id)
        if failure is not None:
            self._finish(record, failure[0], failure[1], **parsed)
        elif match is None or \
                self.headers.get("Content-Type") != "application/json":
            self._finish(record, 400, b'{"error": "bad ack"}', **parsed)
        elif not self.service._token_valid(token):
            self._finish(record, 401, b'{"error": "unknown token"}', **parsed)
        else:
            self._finish(record, 200, b"{}", **parsed)


def _peer_closed(sock, timeout=0.0):
    """True when the peer has closed `sock` (or it failed). Waits at most
    `timeout` seconds for something to read."""
    try:
        readable, _, _ = select.select([sock], [], [], timeout)
        if not readable:
            return False
        # Nothing is expected from the client on a stream: bytes it sends are
        # read and dropped, so that they do not keep the socket readable.
        return sock.recv(4096) == b""
    except (OSError, ValueError):
        return True

