"""A scripted Python host for the binding tests of the module `quarn`.

Nothing here performs I/O or starts a thread: the executor keeps posted closures
until a test runs them, the HTTP client keeps each (request, delegate) pair for
the test to answer, and the network delegate reports what the test sets.

Under CTest the build sets QUARN_MODULE_DIR and puts the module on PYTHONPATH:
the module must then import, and a failure is an error. Run by hand without it,
the binding tests are skipped.
"""
import os

import pytest

if os.environ.get("QUARN_MODULE_DIR"):
    import quarn  # noqa: F401  (the build promised it: no skipping)
else:
    quarn = pytest.importorskip(
        "quarn", reason="the module quarn is not on the path (build it, run ctest)")

from quarn.client.base.task_executor import TaskExecutor
from quarn.client.common.http_client import HttpClient
from quarn.client.common.metrics_delegate import MetricsDelegate
from quarn.client.proto.status_proto import Status
from quarn.invalidations.kpm import KpmAuthData, NetworkDelegate
from quarn.invalidations.push_notification_manager import (
    PushNotificationManager, PushNotificationManagerOptions)

BASE_URI = "http://push.test"


class Executor(TaskExecutor):
    """Keeps every posted closure; run_all runs them (and what they post)."""

    def __init__(self):
        super().__init__()
        self.posted = []  # [(delay_ms, location, closure)]

    def ScheduleWork(self, delay_ms, location, schedule_work_closure):
        self.posted.append((delay_ms, location, schedule_work_closure))

    def run_all(self):
        ran = 0
        while self.posted:
            _, _, closure = self.posted.pop(0)
            closure()
            ran += 1
        return ran


class Http(HttpClient):
    """Keeps every request with its delegate, in order."""

    def __init__(self):
        super().__init__()
        self.requests = []  # [(RequestContext, HttpDelegate)]

    def Execute(self, request_context, delegate):
        self.requests.append((request_context, delegate))

    def take(self):
        request, delegate = self.requests.pop(0)
        return request, delegate


class Network(NetworkDelegate):
    """Reports `online`; keeps the status callback and the recorded errors."""

    def __init__(self, online=True):
        super().__init__()
        self.online = online
        self.callback = None
        self.errors = []

    def IsOnline(self):
        return self.online

    def RecordHollyrunHttpError(self, kpm_implementation_type, http_code):
        self.errors.append((kpm_implementation_type, http_code))

    def ListenForNetworkStatusChange(self, callback):
        self.callback = callback
        callback(self.online)


class Metrics(MetricsDelegate):
    def __init__(self):
        super().__init__()
        self.locations = []

    def RecordAssertion(self, location):
        self.locations.append(location.ToString())


class Callbacks:
    """The three callbacks of Start, recording what they receive."""

    def __init__(self):
        self.connections = []    # [(Status, KpmAuthData)]
        self.notifications = []  # [(topic, version)]
        self.failures = []       # [Status]

    def on_connection(self, status, auth_data):
        self.connections.append((status, auth_data))

    def on_notification(self, topic, version):
        self.notifications.append((topic, version))

    def on_failure(self, status):
        self.failures.append(status)

    def start(self, manager, auth_data=None, max_retries=-1):
        manager.Start(KpmAuthData() if auth_data is None else auth_data,
                      max_retries, self.on_connection, self.on_notification,
                      self.on_failure)


def options():
    opts = PushNotificationManagerOptions()
    opts.vpm_stream_base_uri = BASE_URI
    opts.exponential_backoff_start_ms = 1000
    opts.exponential_backoff_limit_ms = 60000
    opts.exponential_backoff_multiplier = 2
    return opts


class Host:
    """One manager with its scripted collaborators."""

    def __init__(self, online=True, opts=None):
        self.network = Network(online)
        self.metrics = Metrics()
        self.executor = Executor()
        self.http = Http()
        self.callbacks = Callbacks()
        self.manager = PushNotificationManager(
            opts if opts is not None else options(), self.network,
            self.metrics, self.executor, self.http)

    def start(self, auth_data=None, max_retries=-1):
        self.callbacks.start(self.manager, auth_data, max_retries)


def token_reply(token):
    return ('{"token": "%s"}' % token).encode()


def frame(message_id, topic, version):
    """One frame of the stream transport carrying one notification."""
    value = ('[[0, [{"message_id": "%s", "from": "%s", "data": {"version": "%s"}}]]]'
             % (message_id, topic, version)).encode()
    return str(len(value)).encode() + b"\n" + value


def answer(delegate, code, body=b"", status=Status.SUCCESS):
    """Completes a one-shot request as a host would."""
    delegate.OnResponseCodeReceived(code)
    if body:
        delegate.OnResponseDataChunkReceived(body)
    delegate.OnResponseComplete(status)


def connect(host, token="tok-1"):
    """Registers (token POST) and opens the stream; returns the stream delegate."""
    host.start()
    _, token_delegate = host.http.take()
    answer(token_delegate, 200, token_reply(token))
    _, stream = host.http.take()
    stream.OnResponseCodeReceived(200)
    return stream
