"""A local stand-in for the push services, for tests and the demo.

A real HTTP/1.1 server on 127.0.0.1 (an ephemeral port), written with the
standard library only. Every service answers under the one base URI, so each
base URI option of the client can be set to `base_uri`.

The stream transport's three requests:

  POST /vpm/connect/subscribe   form body "authorized_entity=...&ttl=...";
                                answers 200 with {"token": "<new token>"}
  GET  /vpm/connect/bind?token= answers 200 with a chunked body that stays open:
                                a stream of frames, each a decimal length, a
                                line feed and that many bytes of JSON
                                [[<seq>, [<message>]]], one frame per chunk
  POST /vpm/connect/ack         body {'token': '<token>',message_id: '<id>'};
                                answers 200 with {}

The connection transport's requests (binary bodies are protobuf encodings,
written and read here by hand):

  POST /checkin                 body "{'checkin': {}, 'version': 3}"; answers
                                200 with {"pellam_id", "security_token",
                                "version_info"}: new device credentials
  POST /register                form "&device=...&info=...&app=...&sender=...
                                &X-scope=*" with "Authorization: PidLogin
                                <device>:<security token>"; answers 200 with
                                "token=<new token>". With "&delete=1" it
                                unregisters: the device's tokens are revoked
                                and the answer is "token=<device>"
  GET  /v1alpha1:connectDownstream
                                headers X-Corv-Api-Key and "Authorization:
                                checkin <device>:<security token> <version
                                info>"; answers 200 with a chunked body that
                                stays open: StreamBody encodings, one per
                                chunk, each carrying one ConnectDownstream-
                                Response with a Message
  POST /v1alpha1:ack            the same headers, body an AckRequest; answers
                                200 with {}

The topic service's requests (the tokens in the query, "OAuth <access token>"
in the Authorization header):

  POST   /v1/perusertopics/<sender>/rel/topics/?subscriber_token=...
                                body {'public_topic_name': '<topic>'} (or with
                                ", 'is_public': true"); answers 200 with {}
  DELETE /v1/perusertopics/<sender>/rel/topics/<topic>?...subscriber_token=...
                                no body; answers 200 with {}

A topic request whose subscriber token was not issued here gets 401.

The service lets the test drive it:

    with LocalPushService() as service:
        options.vpm_stream_base_uri = service.base_uri
        ...                                   # start the client
        service.wait_for_streams(1)
        message_id = service.push("/topics/user", version=41)
        service.wait_for_acks([message_id])
        service.fail_next("ack", 500)         # the next ack answers 500
        service.fail_next_with_echo("register", 400)  # echoing the request
        service.hang_next("ack")              # the next ack never answers
        service.drain()                       # announce a drain, end stream
        service.reset()                       # or drop the connection abruptly

`push` encodes the message for the transport of the stream it goes out on:
a JSON frame on a bind stream, a StreamBody on a downstream connection.

Every request is recorded (`requests()`), with the reply code it got. Tokens
are issued by the subscribe and register requests and checked by bind and ack
(an unknown or revoked token gets 401); device credentials are issued by the
check-in and checked by register, the downstream connection and its ack.
Messages pushed while no stream is open wait for the next one.

The server is bounded: its threads are daemons, `stop()` (or leaving the `with`
block) ends every open stream and closes the port, and a watchdog stops it
after `max_lifetime_s` whatever happens. It never logs a token.

Thread-safety: every public method may be called from any thread.
"""

import dataclasses
import http.server
import itertools
import json
import queue
import re
import secrets
import select
import socket
import socketserver
import struct
import sys
import threading
import time
import urllib.parse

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

# Markers in the failure queues: a request never answered, a body that
# echoes the request.
_HANG = "hang"
_ECHO = object()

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


@dataclasses.dataclass
class StreamInfo:
    """One streaming GET that was answered with 200."""
    stream_id: int
    token: str  # bind: the token; connect: the device's client id
    opened_at: float
    frames_sent: int = 0  # chunks handed to the connection
    closed_at: float | None = None
    # How it ended: "drain", "end", "terminate" (after the termination message,
    # when the client hung up), "reset", "client_closed", "write_failed",
    # "service_stopped".
    end_reason: str | None = None
    # "stream" (bind) or "connection" (connectDownstream): how pushes are
    # encoded on it.
    transport: str = "stream"


@dataclasses.dataclass(frozen=True)
class DeviceCredentials:
    """What a check-in issued."""
    client_id: str
    security_token: str
    version_info: str


class _Stream:
    """The service's side of one open stream; commands run on its thread."""

    def __init__(self, info):
        self.info = info
        self.commands = queue.Queue()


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


class LocalPushService:
    """The stream service on 127.0.0.1. See the module docstring."""

    def __init__(self, max_lifetime_s=120.0, token_prefix="vpmtok",
                 web_api_key=None):
        self._lock = threading.RLock()
        self._changed = threading.Condition(self._lock)
        self._requests = []
        self._streams = []  # StreamInfo, in opening order
        self._open = {}  # stream_id -> _Stream
        self._current = None  # the _Stream that receives pushes
        self._pending = []  # frames pushed while no stream was open
        self._failures = {name: [] for name in
                          [*ENDPOINTS.values(), TOPIC_ENDPOINT]}
        self._tokens = {}  # token -> valid
        self._token_devices = {}  # registration token -> client id
        self._devices = {}  # client id -> DeviceCredentials still valid
        self._issued_credentials = []  # every DeviceCredentials issued
        # The API key the connection requests must carry; None: any.
        self._web_api_key = web_api_key
        self._acked = []  # message ids, in arrival order
        self._errors = []  # unexpected exceptions of request handlers
        self._seq = itertools.count(1)
        self._ids = itertools.count(1)
        self._stream_ids = itertools.count(1)
        self._token_prefix = token_prefix
        self._max_lifetime_s = max_lifetime_s
        self._stopping = threading.Event()
        self._server = None
        self._thread = None
        self._watchdog = None

    # Life cycle.

    def start(self):
        """Opens the port and serves in background threads. Returns self."""
        if self._server is not None:
            raise RuntimeError("already started")
        service = self

        class Handler(_Handler):
            pass

        Handler.service = service
        self._server = _Server(("127.0.0.1", 0), Handler)
        self._server.service = service
        self._thread = threading.Thread(target=self._server.serve_forever,
                                        kwargs={"poll_interval": 0.05},
                                        name="local-push-service",
                                        daemon=True)
        self._thread.start()
        if self._max_lifetime_s is not None:
            self._watchdog = threading.Timer(self._max_lifetime_s, self.stop)
            self._watchdog.daemon = True
            self._watchdog.start()
        return self

    def stop(self, timeout=2.0):
        """Ends every open stream, closes the port and waits (bounded) for the
        stream threads. Safe to call more than once, from any thread."""
        with self._lock:
            if self._server is None or self._stopping.is_set():
                return
            self._stopping.set()
            self._current = None
            self._changed.notify_all()
        if self._watchdog is not None and \
                self._watchdog is not threading.current_thread():
            self._watchdog.cancel()
        self._server.shutdown()
        self._server.server_close()
        self._thread.join(timeout)
        self.wait_until(lambda: not self._open, timeout)

    def __enter__(self):
        return self.start() if self._server is None else self

    def __exit__(self, *exc_info):
        self.stop()

    @property
    def port(self):
        return self._server.server_address[1]

    @property
    def base_uri(self):
        """The value for the client's stream base URI option."""
        return f"http://127.0.0.1:{self.port}"

    # What the test drives.

    def fail_next(self, endpoint, code, times=1, body=b'{"error": "injected"}'):
        """The next `times` requests to `endpoint` (any name of ENDPOINTS, or
        "topic") are answered with `code` and `body` instead of being
        served."""
        if endpoint not in self._failures:
            raise ValueError(f"unknown endpoint {endpoint!r}")
        with self._lock:
            self._failures[endpoint].extend([(int(code), bytes(body))] * times)

    def fail_next_with_echo(self, endpoint, code, times=1):
        """As fail_next, with a body that echoes the request as received:
        request line, headers and body (as a careless service's error page
        might)."""
        if endpoint not in self._failures:
            raise ValueError(f"unknown endpoint {endpoint!r}")
        with self._lock:
            self._failures[endpoint].extend([(int(code), _ECHO)] * times)

    def hang_next(self, endpoint, times=1):
        """The next `times` requests to `endpoint` are read, recorded (with
        status None) and never answered: the connection stays open, silent,
        until the client gives up or the service stops."""
        if endpoint not in self._failures:
            raise ValueError(f"unknown endpoint {endpoint!r}")
        with self._lock:
            self._failures[endpoint].extend([(_HANG, b"")] * times)

    def push(self, topic, version=None, message_id=None, data=None):
        """Sends a data message: {"message_id", "from": topic, "data"}, where
        `data` defaults to {"version": str(version)}. Returns the message id
        (generated as "msg-<n>" unless given)."""
        if message_id is None:
            message_id = f"msg-{next(self._ids)}"
        if data is None:
            data = {} if version is None else {"version": str(version)}
        self.push_message({"message_id": message_id, "from": topic,
                           "data": data})
        return message_id

    def push_message(self, message):
        """Sends `message` (any JSON value) in a well-formed frame on a bind
        stream; on a downstream connection, a {"message_id", "from", "data"}
        object as a StreamBody with one Message (anything else goes out as
        one undecodable StreamBody entry)."""
        with self._lock:
            if self._current is None:
                self._pending.append(("message", message))
            else:
                self._current.commands.put(("message", message))

    def push_frame(self, value):
        """Sends `value` (bytes or str, not necessarily JSON) behind a correct
        length line, as one chunk."""
        if isinstance(value, str):
            value = value.encode("utf-8")
        self.push_raw(str(len(value)).encode("ascii") + b"\n" + value)

    def push_raw(self, data):
        """Sends `data` as one chunk of the stream body, unframed."""
        with self._lock:
            if self._current is None:
                self._pending.append(("chunk", bytes(data)))
            else:
                self._current.commands.put(("chunk", bytes(data)))

    def drain(self):
        """Announces the drain (a CONNECTION_DRAINING control message) and
        ends the current stream in order. Later pushes wait for the next
        stream. A downstream connection has no drain message: it is ended in
        order."""
        stream = self._detach_current()
        if stream.info.transport == "stream":
            stream.commands.put(("chunk", self._frame({
                "message_type": "control",
                "control_type": "CONNECTION_DRAINING"})))
        stream.commands.put(("end", "drain"))

    def end_stream(self):
        """Ends the current stream in order without announcing a drain."""
        self._detach_current().commands.put(("end", "end"))

    def terminate(self):
        """Sends a StreamTerminationMessage on the current stream and keeps
        the connection open until the client hangs up."""
        stream = self._detach_current()
        stream.commands.put(("chunk", self._frame(
            {"category": "StreamTerminationMessage"})))
        stream.commands.put(("await_close", "terminate"))

    def reset(self):
        """Drops the current stream's connection abruptly (TCP reset)."""
        self._detach_current().commands.put(("reset", "reset"))

    def revoke_tokens(self):
        """Every token issued so far is refused from now on (401)."""
        with self._lock:
            for token in self._tokens:
                self._tokens[token] = False

    # What the test reads.

    def requests(self, endpoint=None):
        """Recorded requests in arrival order, all or those of one endpoint."""
        with self._lock:
            return [r for r in self._requests
                    if endpoint is None or r.endpoint == endpoint]

    def streams(self):
        """Copies of the StreamInfo of every stream opened, in order."""
        with self._lock:
            return [dataclasses.replace(info) for info in self._streams]

    def open_stream_count(self):
        with self._lock:
            return len(self._open)

    def issued_tokens(self):
        """Every token issued (subscribe and register), in order."""
        with self._lock:
            return list(self._tokens)

    def issued_credentials(self):
        """The DeviceCredentials of every check-in answered, in order."""
        with self._lock:
            return list(self._issued_credentials)

    def revoke_devices(self):
        """Every device checked in so far is refused from now on (401)."""
        with self._lock:
            self._devices.clear()

    def acked_message_ids(self):
        """Message ids of the acknowledgements (of either transport)
        answered with 200, in order."""
        with self._lock:
            return list(self._acked)

    def errors(self):
        """Exceptions that request handlers raised unexpectedly (a client
        hanging up is not one); empty when the service behaved."""
        with self._lock:
            return list(self._errors)

    def wait_until(self, predicate, timeout=5.0):
        """Waits until `predicate()` is true (re-checked at every recorded
        change); returns its last value. Never waits longer than `timeout`."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                result = predicate()
                remaining = deadline - time.monotonic()
                if result or remaining <= 0:
                    return result
                self._changed.wait(min(remaining, 0.1))

    def wait_for_requests(self, endpoint, count, timeout=5.0):
        """Waits for `count` requests to `endpoint`; returns them all.
        Raises TimeoutError when fewer arrive in time."""
        if not self.wait_until(
                lambda: len(self.requests(endpoint)) >= count, timeout):
            raise TimeoutError(
                f"{len(self.requests(endpoint))} of {count} {endpoint} "
                f"requests after {timeout} s")
        return self.requests(endpoint)

    def wait_for_streams(self, count, timeout=5.0):
        """Waits until `count` streams have been opened (answered with 200)."""
        if not self.wait_until(lambda: len(self._streams) >= count, timeout):
            raise TimeoutError(
                f"{len(self._streams)} of {count} streams after {timeout} s")
        return self.streams()

    def wait_for_acks(self, message_ids, timeout=5.0):
        """Waits until every id in `message_ids` has been acknowledged."""
        wanted = set(message_ids)
        if not self.wait_until(lambda: wanted <= set(self._acked), timeout):
            raise TimeoutError(
                f"acks missing after {timeout} s: "
                f"{sorted(wanted - set(self._acked))}")

    # Internals.

    def _frame_value(self, message):
        # The first element of the pair is not read by the client; a sequence
        # number makes frames easy to tell apart in a capture.
        return json.dumps([[next(self._seq), [message]]],
                          separators=(",", ":")).encode("utf-8")

    def _frame(self, message):
        value = self._frame_value(message)
        return str(len(value)).encode("ascii") + b"\n" + value

    def _detach_current(self):
        with self._lock:
            stream = self._current
            if stream is None:
                raise RuntimeError("no stream is open")
            self._current = None
            return stream

    def _next_failure(self, endpoint):
        with self._lock:
            failures = self._failures[endpoint]
            return failures.pop(0) if failures else None

    def _record(self, request):
        with self._lock:
            self._requests.append(request)
            if request.endpoint in ("ack", "connection_ack") and \
                    request.status == 200:
                self._acked.append(request.message_id)
            self._changed.notify_all()

    def _record_error(self, error):
        with self._lock:
            self._errors.append(error)
            self._changed.notify_all()

    def _issue_token(self, device=None):
        token = f"{self._token_prefix}-{secrets.token_hex(16)}"
        with self._lock:
            self._tokens[token] = True
            if device is not None:
                self._token_devices[token] = device
        return token

    def _revoke_device_tokens(self, device):
        with self._lock:
            for token, owner in self._token_devices.items():
                if owner == device:
                    self._tokens[token] = False

    def _check_in(self):
        # Letters and digits only, as such services hand out.
        credentials = DeviceCredentials(
            client_id=str(4 * 10 ** 17 + secrets.randbelow(10 ** 17)),
            security_token=str(secrets.randbelow(9 * 10 ** 18) + 10 ** 18),
            version_info=f"v{secrets.token_hex(8)}")
        with self._lock:
            self._devices[credentials.client_id] = credentials
            self._issued_credentials.append(credentials)
        return credentials

    def _device(self, client_id, security_token, version_info=None):
        """The device's credentials when they match what was issued."""
        with self._lock:
            known = self._devices.get(client_id)
        if (known is None or known.security_token != security_token or
                (version_info is not None and
                 known.version_info != version_info)):
            return None
        return known

    def _api_key_valid(self, key):
        return self._web_api_key is None or key == self._web_api_key

    def _token_valid(self, token):
        with self._lock:
            return bool(token) and self._tokens.get(token, False)

    def _open_stream(self, token, transport="stream"):
        with self._lock:
            info = StreamInfo(stream_id=next(self._stream_ids), token=token,
                              opened_at=time.monotonic(), transport=transport)
            stream = _Stream(info)
            self._streams.append(info)
            self._open[info.stream_id] = stream
            self._current = stream
            for command in self._pending:
                stream.commands.put(command)
            self._pending.clear()
            self._changed.notify_all()
            return stream

    def _close_stream(self, stream, reason):
        with self._lock:
            stream.info.closed_at = time.monotonic()
            stream.info.end_reason = reason
            self._open.pop(stream.info.stream_id, None)
            if self._current is stream:
                self._current = None
            self._changed.notify_all()

    def _count_frame(self, stream):
        with self._lock:
            stream.info.frames_sent += 1
            self._changed.notify_all()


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
        if failure is not None and failure[0] == _HANG:
            self.service._record(RecordedRequest(status=None, **record))
            self.service._stopping.wait(self.service._max_lifetime_s)
            self.close_connection = True
            return
        if failure is not None and failure[1] is _ECHO:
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
        self.service._record(RecordedRequest(status=200, token=token, **record))
        stream = self.service._open_stream(token)
        self.send_response(200)
        self.send_header("Content-Type", "application/json; charset=utf-8")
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
        self.service._record(RecordedRequest(status=200, device=device,
                                             **record))
        stream = self.service._open_stream(device, transport="connection")
        self.send_response(200)
        self.send_header("Content-Type", "application/x-protobuf")
        self.send_header("Transfer-Encoding", "chunked")
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.close_connection = True
        self.service._close_stream(stream, self._serve_stream(stream))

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


# The connection transport's binary encodings, written by hand: only a few
# fields of a few messages are needed.

def _varint(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def _field(number, payload):
    """A length-delimited field."""
    if isinstance(payload, str):
        payload = payload.encode("utf-8")
    return _varint(number << 3 | 2) + _varint(len(payload)) + payload


def encode_downstream_message(message_id, topic, data=None):
    """A ConnectDownstreamResponse holding a Message with `message_id`,
    `topic` and the string map `data`."""
    message = b""
    if message_id:
        message += _field(1, message_id)
    for key, value in (data or {}).items():
        message += _field(4, _field(1, key) + _field(2, value))
    if topic:
        message += _field(6, topic)
    return _field(1, message)


def encode_stream_body(messages=(), noop=()):
    """A StreamBody with the `messages` entries (bytes) and `noop` entries."""
    return (b"".join(_field(1, m) for m in messages) +
            b"".join(_field(15, n) for n in noop))


def decode_ack_request(body):
    """The message id of an AckRequest encoding that sets only ack.message_id
    (the empty id when it sets nothing inside ack), or None for anything
    else."""
    def length_delimited(data, number):
        # Exactly one field, `number`, wire type 2, covering all of `data`.
        if not data:
            return None
        tag, position = _read_varint(data, 0)
        if tag != (number << 3 | 2):
            return None
        length, position = _read_varint(data, position)
        if length is None or position + length != len(data):
            return None
        return data[position:]

    ack = length_delimited(body, 1)
    if ack is None:
        return None
    if ack == b"":
        return ""
    message_id = length_delimited(ack, 1)
    if message_id is None:
        return None
    try:
        return message_id.decode("utf-8")
    except UnicodeDecodeError:
        return None


def _read_varint(data, position):
    """(value, next position), or (None, position) when malformed."""
    value = shift = 0
    start = position
    while position < len(data) and position - start < 10:
        byte = data[position]
        position += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return value, position
    return None, start
