"""A reference Python host for the `quarn` push client.

The library does no I/O of its own: the host implements its platform
interfaces and runs everything it hands out. This module implements them with
the standard library:

  HostLoop                        one thread that runs, one at a time, every
                                  posted closure (when due), every report to a
                                  request delegate and every call into the
                                  manager: the library's single sequence
  ReferenceTaskExecutor           TaskExecutor: ScheduleWork posts to the loop
  ReferenceHttpClient             HttpClient: each request runs on an I/O
                                  thread with http.client; the response code,
                                  headers, each chunk as it arrives and the
                                  completion are handed to the loop, which
                                  reports them to the delegate
  ReferenceNetworkDelegate        NetworkDelegate: connectivity as the host
                                  sets it; records the push services' errors
  LoggingMetricsDelegate          MetricsDelegate: failed checks to `logging`
  LoggingInstrumentationProvider  InstrumentationProvider: log lines to the
                                  "quarn" logger
  ReferenceHost                   ties them together around one
                                  PushNotificationManager

Typical use:

    host = ReferenceHost().start()
    options = stream_options("https://push.example", backoff_start_ms=1000)
    host.start_manager(options, load_auth_data(stored_bytes),
                       on_connection=keep_auth_data,
                       on_notification=lambda topic, version: sync(topic))
    ...
    host.close()

Every callback given to `start_manager` runs on the loop thread. Calls into
the manager from another thread go through `host.call(...)`, which runs them
on the loop.

Nothing here logs a push token: request URLs are logged without their query,
bodies and header values are never logged, nor the text of an exception about
them.

What any host must do, and this one does: one sequence for every call into
the library; poll ShouldCancelRequest while a response is open (Restart and
PurgeAuthData end the stream that way); ask for a request body once; a
timeout for every request but the stream and an idle limit for the stream,
each ending as a failure (see ReferenceHttpClient); a request that cannot be
sent completed as a failure, never raised from Execute; back-off options set;
a reference kept to the instrumentation provider, which the library holds
weakly; no exception from Log, RecordHollyrunHttpError or RecordAssertion.
"""

import concurrent.futures
import heapq
import http.client
import itertools
import json
import logging
import socket
import ssl
import threading
import time
import urllib.parse

from quarn.client.base.instrumentation import (Instrumentation,
                                               InstrumentationProvider)
from quarn.client.base.location import LogLevel
from quarn.client.base.task_executor import TaskExecutor
from quarn.client.common.http_client import HttpClient, HttpMethod
from quarn.client.common.metrics_delegate import MetricsDelegate
from quarn.client.proto.invalidations_proto import KpmImplementationType
from quarn.client.proto.status_proto import Status
from quarn.invalidations.kpm import KpmAuthData, NetworkDelegate
from quarn.invalidations.push_notification_manager import (
    PushNotificationManager, PushNotificationManagerOptions)

_log = logging.getLogger("quarn.host")


class HostLoop:
    """A single thread that runs posted closures in due order.

    `post` may be called from any thread. A closure that raises is logged and
    kept in `errors()`; the loop goes on. Closures still waiting when the loop
    stops are dropped, on the loop thread, without running. One posted with
    `post_timer` can be withdrawn before it runs, and is then dropped at once
    (a request's timeout goes when the request completes, so that a finished
    request is not kept alive until its timeout would have fired).
    """

    def __init__(self, name="quarn-host-loop"):
        self._cond = threading.Condition()
        self._heap = []  # [due, seq, fn]; fn None once withdrawn
        self._withdrawn = 0  # withdrawn entries still in the heap
        self._seq = itertools.count()
        self._stopping = False
        self._errors = []
        self._thread = threading.Thread(target=self._run, name=name,
                                        daemon=True)

    def start(self):
        self._thread.start()
        return self

    def post(self, fn, delay_s=0.0):
        """Runs `fn()` on the loop after `delay_s` seconds. False (and `fn`
        dropped) once the loop is stopping."""
        return self._push(fn, delay_s) is not None

    def post_timer(self, fn, delay_s):
        """As `post`, and returns a `Timer` that can withdraw `fn` before it
        runs; None (and `fn` dropped) once the loop is stopping."""
        entry = self._push(fn, delay_s)
        return None if entry is None else Timer(self, entry)

    def _push(self, fn, delay_s):
        entry = [time.monotonic() + max(0.0, delay_s), next(self._seq), fn]
        with self._cond:
            if self._stopping:
                return None
            heapq.heappush(self._heap, entry)
            self._cond.notify()
        return entry

    def pending_count(self):
        """Closures posted and neither run nor withdrawn yet."""
        with self._cond:
            return len(self._heap) - self._withdrawn

    def _withdraw(self, entry):
        with self._cond:
            fn, entry[2] = entry[2], None
            if fn is None:
                return  # already run, withdrawn, or dropped by a stop
            self._withdrawn += 1
            # Withdrawn entries are skipped when due; a burst of them (a
            # minute of request timeouts) is swept out at once instead.
            if self._withdrawn > 64 and 2 * self._withdrawn > len(self._heap):
                self._heap = [e for e in self._heap if e[2] is not None]
                heapq.heapify(self._heap)
                self._withdrawn = 0
        del fn  # dropped outside the lock: it may hold the library's objects

    def call(self, fn, timeout=10.0):
        """Runs `fn()` on the loop and returns its result or raises its
        exception. Runs it at once when called on the loop thread."""
        if self.is_loop_thread():
            return fn()
        future = concurrent.futures.Future()

        def run():
            if not future.set_running_or_notify_cancel():
                return
            try:
                future.set_result(fn())
            except BaseException as error:  # handed to the caller
                future.set_exception(error)

        if not self.post(run):
            raise RuntimeError("the host loop is stopped")
        try:
            return future.result(timeout)
        except concurrent.futures.TimeoutError:
            future.cancel()
            raise TimeoutError(f"the host loop did not run the call within "
                               f"{timeout} s") from None

    def is_loop_thread(self):
        return threading.current_thread() is self._thread

    def check_sequence(self, what):
        """Records an error when the library reaches the host (`what`) from
        any thread but the loop: the host broke its one-sequence rule."""
        if not self.is_loop_thread():
            error = RuntimeError(f"{what} called off the host loop, on "
                                 f"{threading.current_thread().name}")
            _log.error("%s", error)
            with self._cond:
                self._errors.append(error)

    def errors(self):
        """Exceptions raised by closures, and breaches of the one-sequence
        rule (see check_sequence), in order."""
        with self._cond:
            return list(self._errors)

    def stop(self, timeout=5.0):
        with self._cond:
            self._stopping = True
            self._cond.notify()
        if self._thread.is_alive() and not self.is_loop_thread():
            self._thread.join(timeout)

    def _next(self):
        with self._cond:
            while not self._stopping:
                if self._heap and self._heap[0][2] is None:
                    heapq.heappop(self._heap)
                    self._withdrawn -= 1
                elif self._heap:
                    wait = self._heap[0][0] - time.monotonic()
                    if wait <= 0:
                        entry = heapq.heappop(self._heap)
                        fn, entry[2] = entry[2], None
                        return fn
                    self._cond.wait(wait)
                else:
                    self._cond.wait()
            return None

    def _run(self):
        while True:
            fn = self._next()
            if fn is None:
                break
            try:
                fn()
            except Exception as error:  # a closure must not end the loop
                _log.exception("closure on the host loop raised")
                with self._cond:
                    self._errors.append(error)
            del fn  # dropped here, on the loop thread
        with self._cond:
            dropped, self._heap = self._heap, []
            self._withdrawn = 0
            closures = []
            for entry in dropped:
                closures.append(entry[2])
                entry[2] = None  # a Timer kept past the stop withdraws nothing
        del dropped, closures


class Timer:
    """A closure posted with `HostLoop.post_timer`."""

    __slots__ = ("_loop", "_entry")

    def __init__(self, loop, entry):
        self._loop = loop
        self._entry = entry

    def cancel(self):
        """Withdraws the closure, which is dropped at once, unless it has run
        or is running. Call on the loop thread."""
        self._loop._withdraw(self._entry)


class ReferenceTaskExecutor(TaskExecutor):
    """Runs the library's posted closures on the host loop, when due."""

    def __init__(self, loop):
        super().__init__()
        self._loop = loop

    def ScheduleWork(self, delay_ms, location, schedule_work_closure):
        self._loop.check_sequence("ScheduleWork")
        if schedule_work_closure is None:
            return
        _log.debug("closure from %s due in %d ms", location.ToString(),
                   delay_ms)
        self._loop.post(schedule_work_closure, delay_ms / 1000.0)


class ReferenceNetworkDelegate(NetworkDelegate):
    """Connectivity as the host sets it (online by default).

    `set_online` may be called from any thread; the change reaches the library
    on the loop. The push services' HTTP errors are kept in `http_errors`.
    """

    def __init__(self, loop, online=True):
        super().__init__()
        self._loop = loop
        self._online = online
        self._listeners = []
        self._lock = threading.Lock()
        self._http_errors = []

    def IsOnline(self):
        return self._online

    def RecordHollyrunHttpError(self, kpm_implementation_type, http_code):
        _log.warning("push service answered HTTP %d (%s)", http_code,
                     kpm_implementation_type.name)
        with self._lock:
            self._http_errors.append((kpm_implementation_type, http_code))

    def ListenForNetworkStatusChange(self, callback):
        self._listeners.append(callback)
        callback(self._online)  # the current state, at once

    def set_online(self, online):
        def change():
            self._online = online
            for listener in list(self._listeners):
                listener(online)
        self._loop.post(change)

    def http_errors(self):
        """(KpmImplementationType, HTTP code) pairs, in order."""
        with self._lock:
            return list(self._http_errors)

    def forget_listeners(self):
        self._listeners.clear()


class LoggingMetricsDelegate(MetricsDelegate):
    """Failed internal checks of the library go to the "quarn.host" logger."""

    def __init__(self):
        super().__init__()
        self._lock = threading.Lock()
        self._assertions = []

    def RecordAssertion(self, location):
        where = location.ToString()
        _log.warning("failed check in the library at %s", where)
        with self._lock:
            self._assertions.append(where)

    def assertions(self):
        with self._lock:
            return list(self._assertions)


_LEVELS = {
    int(LogLevel.kFine): logging.DEBUG,
    int(LogLevel.kInfo): logging.INFO,
    int(LogLevel.kError): logging.ERROR,
}


class LoggingInstrumentationProvider(InstrumentationProvider):
    """The library's log lines go to the "quarn" logger at the matching level;
    trace and field events are written at debug level."""

    def __init__(self, logger=None):
        super().__init__()
        self._logger = logger or logging.getLogger("quarn")

    def Log(self, log_level, line):
        if line is None:
            return
        self._logger.log(_LEVELS.get(int(log_level), logging.INFO), "%s",
                         line.rstrip("\n"))

    def RecordTraceEvent(self, event):
        self._logger.debug("trace event")

    def BeginFieldEvent(self, event, id):
        self._logger.debug("field event %d begins (%d)", int(event), id)

    def EndFieldEvent(self, event, cancelled, id):
        self._logger.debug("field event %d ends (%d)%s", int(event), id,
                           " cancelled" if cancelled else "")


_METHODS = {
    int(HttpMethod.GET): "GET",
    int(HttpMethod.POST): "POST",
    int(HttpMethod.PUT): "PUT",
    int(HttpMethod.HEAD): "HEAD",
    int(HttpMethod.DELETE): "DELETE",
}


class _Cancelled(Exception):
    pass


class _Request:
    """One request: the delegate (touched on the loop only) and what the I/O
    thread needs."""

    def __init__(self, request_id, context, delegate):
        self.request_id = request_id
        self.method = _METHODS[int(context.http_method)]
        self.url = context.url
        self.headers = list(context.headers)
        self.max_idle_seconds = context.max_idle_seconds
        self.has_body_data_sender = context.has_body_data_sender
        self.has_async_data_reader = context.has_async_data_reader
        self.request_body_size = context.request_body_size
        # The library's only GETs are its long-lived streams; every other
        # request is one exchange that must end in bounded time.
        self.is_stream = self.method == "GET"
        self.delegate = delegate  # None once completed or abandoned
        self.cancel_requested = threading.Event()
        self.lock = threading.Lock()  # guards sock
        self.sock = None
        self.thread = None
        # The pending timeout; withdrawn on completion, so that a finished
        # request is freed at once rather than when its minute is up.
        self.timer = None

    @property
    def url_for_log(self):
        # The query may carry a token: never logged.
        split = urllib.parse.urlsplit(self.url)
        return urllib.parse.urlunsplit(
            (split.scheme, split.netloc, split.path, "", ""))

    def cancel(self):
        """Asks the I/O thread to stop; wakes it when it is blocked."""
        self.cancel_requested.set()
        with self.lock:
            if self.sock is not None:
                try:
                    self.sock.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass


class ReferenceHttpClient(HttpClient):
    """Real HTTP with http.client, one I/O thread per request.

    The delegate is only ever called on the host loop: the I/O thread hands
    each event to the loop, in order. Each data chunk is reported as it
    arrives (for a chunked body, never more than one transfer chunk per
    report). The loop asks the delegate `ShouldCancelRequest` after every
    report and every `cancel_poll_interval_s` while the request runs; a True
    answer, or False from `OnResponseDataChunkReceived`, cancels the request,
    which then completes with CANCELLED.

    Timeouts: a request that is not a stream must be over within
    `request_timeout_s` (a minute by default), answer or not; one that is not
    is cancelled and completed with TEMPORARILY_UNAVAILABLE, so that the
    library's retry policy takes over (CANCELLED would count as success).
    A stream may stay silent between messages, but not for longer than its
    context's max_idle_seconds or, when it gives none, `stream_idle_timeout_s`;
    a longer silence ends it with TEMPORARILY_UNAVAILABLE.

    Transport statuses: SUCCESS when the whole response was read (whatever its
    HTTP code), CANCELLED after a cancel, UNAVAILABLE_WHILE_OFFLINE when the
    delegate reports offline before the request starts, TEMPORARILY_UNAVAILABLE
    for a connection that failed, was reset or timed out, GENERIC_ERROR for a
    malformed response or a request that cannot be sent (a header that is not
    Latin-1 or holds a line break); such a request is completed, never raised
    into the library.
    """

    def __init__(self, loop, connect_timeout_s=10.0, read_timeout_s=None,
                 cancel_poll_interval_s=0.05, chunk_size=16384,
                 request_timeout_s=60.0, stream_idle_timeout_s=7200.0):
        super().__init__()
        self._loop = loop
        self._connect_timeout_s = connect_timeout_s
        # The longest silence of any read; None: the limits below alone.
        self._read_timeout_s = read_timeout_s
        self._request_timeout_s = request_timeout_s
        self._stream_idle_timeout_s = stream_idle_timeout_s
        self._cancel_poll_interval_s = cancel_poll_interval_s
        self._chunk_size = chunk_size
        self._ids = itertools.count(1)
        self._active = {}  # request_id -> _Request; loop thread only
        self._poll_scheduled = False
        self._closed = False

    # HttpClient.

    def Execute(self, request_context, delegate):
        self._loop.check_sequence("Execute")
        if delegate is None:
            _log.error("Execute without a delegate; request dropped")
            return
        try:
            request = _Request(next(self._ids), request_context, delegate)
            unsendable = self._unsendable_header(request)
        except Exception as error:  # e.g. a text that is not UTF-8
            # Never the error's text: it may quote a header value.
            _log.error("request cannot be read (%s); failed",
                       type(error).__name__)
            self._loop.post(lambda: delegate.OnResponseComplete(
                Status.GENERIC_ERROR))
            return
        self._active[request.request_id] = request
        if unsendable is not None:
            # The name alone: the value may be a credential.
            _log.error("%s %s cannot be sent: header %r is not Latin-1 text "
                       "on one line; failed", request.method,
                       request.url_for_log, unsendable)
            self._loop.post(
                lambda: self._complete(request, Status.GENERIC_ERROR))
            return
        # Asked for its body later, not inside the library's own call.
        self._loop.post(lambda: self._begin(request))
        if not request.is_stream and self._request_timeout_s is not None:
            request.timer = self._loop.post_timer(
                lambda: self._time_out(request), self._request_timeout_s)
        self._schedule_poll()

    # Host side.

    def active_count(self):
        """Requests not yet completed (call on the loop)."""
        return len(self._active)

    def abandon_all(self):
        """On the loop: drops every delegate without completing it, and stops
        taking requests. For shutting the host down after the manager is
        gone."""
        self._closed = True
        for request in list(self._active.values()):
            request.cancel()
            request.delegate = None
            self._withdraw_timeout(request)
        self._active.clear()

    def join(self, timeout=2.0):
        """Waits (bounded) for the I/O threads of requests begun so far."""
        deadline = time.monotonic() + timeout
        for thread in list(self._threads()):
            thread.join(max(0.0, deadline - time.monotonic()))

    def _threads(self):
        return [t for t in threading.enumerate()
                if t.name.startswith(f"quarn-http-{id(self):x}-")]

    @staticmethod
    def _unsendable_header(request):
        """The name of the first header that http.client cannot send as it
        is, or None."""
        for name, value in request.headers:
            for text in (name, value):
                if "\r" in text or "\n" in text:
                    return name
                try:
                    text.encode("latin-1")
                except UnicodeEncodeError:
                    return name
        return None

    # On the loop.

    def _time_out(self, request):
        if request.delegate is None:
            return  # completed in time
        _log.warning("%s %s timed out after %s s", request.method,
                     request.url_for_log, self._request_timeout_s)
        request.cancel()  # wakes the I/O thread, whose report is dropped
        self._complete(request, Status.TEMPORARILY_UNAVAILABLE)

    def _begin(self, request):
        delegate = request.delegate
        if delegate is None:
            return
        if not delegate.IsOnline():
            self._complete(request, Status.UNAVAILABLE_WHILE_OFFLINE)
            return
        size = request.request_body_size
        if request.has_async_data_reader and size >= 0:
            delegate.OnRequestDataRequestedAsync(
                size, lambda count, data: self._start_io(request, data))
        elif request.has_body_data_sender and size >= 0:
            _, data = delegate.OnRequestDataRequested(size)
            self._start_io(request, data)
        else:
            self._start_io(request, None)

    def _start_io(self, request, body):
        if request.delegate is None or self._closed:
            return
        request.thread = threading.Thread(
            target=self._perform, args=(request, body),
            name=f"quarn-http-{id(self):x}-{request.request_id}", daemon=True)
        request.thread.start()

    def _report(self, request, event, *args):
        """Hands one I/O event to the delegate, on the loop."""
        delegate = request.delegate
        if delegate is None:
            return
        if event == "complete":
            status = args[0]
            if request.cancel_requested.is_set():
                status = Status.CANCELLED
            self._complete(request, status)
            return
        if request.cancel_requested.is_set():
            return  # nothing more is reported after a cancel
        if event == "code":
            delegate.OnResponseCodeReceived(args[0])
        elif event == "header":
            delegate.OnResponseHeaderReceived(args[0], args[1])
        elif event == "chunk":
            if not delegate.OnResponseDataChunkReceived(args[0]):
                _log.info("%s %s cancelled by its delegate", request.method,
                          request.url_for_log)
                request.cancel()
                return
        self._poll_one(request)

    def _complete(self, request, status):
        delegate, request.delegate = request.delegate, None
        self._active.pop(request.request_id, None)
        self._withdraw_timeout(request)
        _log.debug("%s %s completed: %s", request.method, request.url_for_log,
                   status.name)
        try:
            delegate.OnResponseComplete(status)
        finally:
            del delegate  # the library's delegate is destroyed on the loop

    @staticmethod
    def _withdraw_timeout(request):
        timer, request.timer = request.timer, None
        if timer is not None:
            timer.cancel()

    def _poll_one(self, request):
        delegate = request.delegate
        if (delegate is not None and not request.cancel_requested.is_set()
                and delegate.ShouldCancelRequest()):
            _log.info("%s %s cancelled on the library's request",
                      request.method, request.url_for_log)
            request.cancel()

    def _schedule_poll(self):
        if self._poll_scheduled or self._closed:
            return
        self._poll_scheduled = True
        self._loop.post(self._poll, self._cancel_poll_interval_s)

    def _poll(self):
        self._poll_scheduled = False
        for request in list(self._active.values()):
            self._poll_one(request)
        if self._active:
            self._schedule_poll()

    # On the request's I/O thread.

    def _post(self, request, event, *args):
        self._loop.post(lambda: self._report(request, event, *args))

    def _perform(self, request, body):
        conn = None
        status = Status.SUCCESS
        try:
            conn = self._connect(request)
            conn.putrequest(request.method, self._target(request),
                            skip_accept_encoding=True)
            for name, value in request.headers:
                conn.putheader(name, value)
            if body is not None:
                conn.putheader("Content-Length", str(len(body)))
            conn.endheaders(body)
            response = conn.getresponse()
            self._post(request, "code", response.status)
            for name, value in response.getheaders():
                self._post(request, "header", name, value)
            while True:
                data = response.read1(self._chunk_size)
                if request.cancel_requested.is_set():
                    raise _Cancelled()
                if not data:
                    break
                self._post(request, "chunk", data)
            _log.debug("%s %s -> %d", request.method, request.url_for_log,
                       response.status)
        except Exception as error:  # every failure becomes a status
            status = self._status_for(request, error)
        finally:
            if conn is not None:
                conn.close()
            with request.lock:
                request.sock = None
        self._post(request, "complete", status)

    def _connect(self, request):
        split = urllib.parse.urlsplit(request.url)
        if split.scheme == "https":
            conn = http.client.HTTPSConnection(
                split.hostname, split.port, timeout=self._connect_timeout_s,
                context=ssl.create_default_context())
        elif split.scheme == "http":
            conn = http.client.HTTPConnection(
                split.hostname, split.port, timeout=self._connect_timeout_s)
        else:
            raise ValueError(f"unsupported URL scheme {split.scheme!r}")
        if request.cancel_requested.is_set():
            raise _Cancelled()
        conn.connect()
        conn.sock.settimeout(self._read_timeout_for(request))
        with request.lock:
            request.sock = conn.sock
        # A cancel that came while connecting found no socket to shut down.
        if request.cancel_requested.is_set():
            raise _Cancelled()
        return conn

    def _read_timeout_for(self, request):
        limits = [self._read_timeout_s]
        if request.is_stream:
            idle = request.max_idle_seconds
            limits.append(idle if idle > 0 else
                          self._stream_idle_timeout_s)
        else:
            limits.append(self._request_timeout_s)
        limits = [limit for limit in limits if limit is not None]
        return min(limits) if limits else None

    @staticmethod
    def _target(request):
        split = urllib.parse.urlsplit(request.url)
        target = split.path or "/"
        return f"{target}?{split.query}" if split.query else target

    @staticmethod
    def _status_for(request, error):
        if request.cancel_requested.is_set() or isinstance(error, _Cancelled):
            return Status.CANCELLED
        if isinstance(error, (OSError, http.client.IncompleteRead)):
            # Refused, reset, timed out, or cut off mid-body.
            _log.warning("%s %s failed: %s", request.method,
                         request.url_for_log, type(error).__name__)
            return Status.TEMPORARILY_UNAVAILABLE
        # The type alone: an error's text may quote what was sent, such as
        # a header value.
        _log.warning("%s %s failed: %s", request.method, request.url_for_log,
                     type(error).__name__)
        return Status.GENERIC_ERROR


def stream_options(base_uri, backoff_start_ms=1000, backoff_limit_ms=60000,
                   backoff_multiplier=2):
    """Options for the stream transport at `base_uri`, with the three back-off
    settings that the host must always set."""
    options = PushNotificationManagerOptions()
    options.kpm_implementation_type = KpmImplementationType.VPM_STREAM
    options.vpm_stream_base_uri = base_uri
    options.exponential_backoff_start_ms = backoff_start_ms
    options.exponential_backoff_limit_ms = backoff_limit_ms
    options.exponential_backoff_multiplier = backoff_multiplier
    return options


def auth_data_to_bytes(auth_data):
    """The auth data to keep between runs (both messages, binary encoded)."""
    return json.dumps({
        "credentials": auth_data.credentials.SerializeAsString().hex(),
        "token": auth_data.token.SerializeAsString().hex(),
    }).encode("ascii")


def load_auth_data(stored):
    """Auth data from what `auth_data_to_bytes` gave; empty auth data for
    None or b"". Raises ValueError for anything else that does not parse."""
    auth_data = KpmAuthData()
    if not stored:
        return auth_data
    try:
        fields = json.loads(stored)
        credentials = bytes.fromhex(fields["credentials"])
        token = bytes.fromhex(fields["token"])
    except (ValueError, KeyError, TypeError) as error:
        raise ValueError("stored auth data is corrupt") from error
    if not (auth_data.credentials.ParseFromString(credentials) and
            auth_data.token.ParseFromString(token)):
        raise ValueError("stored auth data is corrupt")
    return auth_data


class ReferenceHost:
    """The platform objects, the loop and one PushNotificationManager.

    `start_manager` builds the manager and calls Start on the loop; every
    callback runs on the loop. `close` stops everything within a bounded time.
    The platform objects live as long as the host, longer than the manager.
    """

    def __init__(self, connect_timeout_s=10.0, read_timeout_s=None,
                 cancel_poll_interval_s=0.05, logger=None,
                 request_timeout_s=60.0, stream_idle_timeout_s=7200.0):
        self.loop = HostLoop()
        self.task_executor = ReferenceTaskExecutor(self.loop)
        self.http_client = ReferenceHttpClient(
            self.loop, connect_timeout_s=connect_timeout_s,
            read_timeout_s=read_timeout_s,
            cancel_poll_interval_s=cancel_poll_interval_s,
            request_timeout_s=request_timeout_s,
            stream_idle_timeout_s=stream_idle_timeout_s)
        self.network_delegate = ReferenceNetworkDelegate(self.loop)
        self.metrics_delegate = LoggingMetricsDelegate()
        self.instrumentation = LoggingInstrumentationProvider(logger)
        self.manager = None
        self._started = False

    def start(self):
        """Starts the loop and sends the library's log lines to `logging`."""
        self.loop.start()
        self._started = True
        self.call(lambda: Instrumentation.Initialize(self.instrumentation))
        return self

    def call(self, fn, timeout=10.0):
        """Runs `fn()` on the loop (the library's sequence); returns its
        result."""
        return self.loop.call(fn, timeout)

    def start_manager(self, options, auth_data=None, max_retries=-1,
                      on_connection=None, on_notification=None,
                      on_failure=None):
        """Builds the manager from `options` and starts it with `auth_data`
        (empty: register afresh). The callbacks run on the loop:
        on_connection(status, auth_data), on_notification(topic, version),
        on_failure(status); a missing one only logs."""
        if auth_data is None:
            auth_data = KpmAuthData()
        on_connection = on_connection or (
            lambda status, _: _log.info("connection status %s", status.name))
        on_notification = on_notification or (
            lambda topic, version: _log.info("notification %s %d", topic,
                                             version))
        on_failure = on_failure or (
            lambda status: _log.error("push client gave up: %s", status.name))

        def build_and_start():
            if self.manager is not None:
                raise RuntimeError("the manager is already started")
            self.manager = PushNotificationManager(
                options, self.network_delegate, self.metrics_delegate,
                self.task_executor, self.http_client)
            self.manager.Start(auth_data, max_retries, on_connection,
                               on_notification, on_failure)

        self.call(build_and_start)

    def close(self, timeout=5.0):
        """Drops the manager, stops every request and stops the loop. What
        the manager handed out (closures, delegates, the network-status
        callback) is dropped without running."""
        if not self._started:
            return
        self._started = False

        def shut_down():
            # The manager goes first, so that no completion of a request
            # stopped below reaches it as a connection error.
            self.manager = None  # destroyed here, on the loop
            self.http_client.abandon_all()
            self.network_delegate.forget_listeners()

        try:
            self.call(shut_down, timeout)
        finally:
            self.loop.stop(timeout)
            self.http_client.join(timeout)

    def __enter__(self):
        return self.start() if not self._started else self

    def __exit__(self, *exc_info):
        self.close()
