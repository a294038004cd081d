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
written and read by hand in local_push_protobuf):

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

This module holds the service's state and what the test drives and reads; the
HTTP handler that parses and answers the requests is in local_push_handler.
Both sit beside it in testing/, which must be on the import path.
"""

import dataclasses
import itertools
import json
import queue
import secrets
import threading
import time

import local_push_handler as _handler
from local_push_handler import (ACK_PATH, BIND_PATH, CHECKIN_BODY,
                                CHECKIN_PATH, CONNECTION_ACK_PATH,
                                DOWNSTREAM_PATH, ENDPOINTS, REGISTER_PATH,
                                SUBSCRIBE_PATH, TOPIC_ENDPOINT,
                                TOPICS_PATH_PREFIX, RecordedRequest)
from local_push_protobuf import (decode_ack_request,
                                 encode_downstream_message,
                                 encode_stream_body)

# The endpoints, what a request record holds and the binary encodings are
# importable from here too: tests and the demo import this module only.
__all__ = [
    "ACK_PATH", "BIND_PATH", "CHECKIN_BODY", "CHECKIN_PATH",
    "CONNECTION_ACK_PATH", "DOWNSTREAM_PATH", "ENDPOINTS", "REGISTER_PATH",
    "SUBSCRIBE_PATH", "TOPIC_ENDPOINT", "TOPICS_PATH_PREFIX",
    "DeviceCredentials", "LocalPushService", "RecordedRequest", "StreamInfo",
    "decode_ack_request", "encode_downstream_message", "encode_stream_body",
]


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
        self._server = _handler.make_server(self)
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
            self._failures[endpoint].extend(
                [(int(code), _handler.ECHO)] * times)

    def hang_next(self, endpoint, times=1):
        """The next `times` requests to `endpoint` are read, recorded (with
        status None) and never answered: the connection stays open, silent,
        until the client gives up or the service stops."""
        if endpoint not in self._failures:
            raise ValueError(f"unknown endpoint {endpoint!r}")
        with self._lock:
            self._failures[endpoint].extend([(_handler.HANG, b"")] * times)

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

    # Internals, called by the request handler too.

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
