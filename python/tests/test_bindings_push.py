"""Bindings of the push interface and schema types, and how calls cross the
boundary between the library and the Python host: forwarding to Python
methods, pure-operation errors, exceptions passing through, None refused,
auth data stored and restored as bytes, and a dropped manager."""
import gc
import sys
import weakref

import pytest

from binding_host import (BASE_URI, Callbacks, Executor, Host, Http, Metrics,
                          Network, answer, connect, frame, options, token_reply)
from quarn.client.base.instrumentation import InstrumentationProvider
from quarn.client.base.location import LogLevel
from quarn.client.base.task_executor import TaskExecutor
from quarn.client.common.http_client import HttpClient
from quarn.client.common.metrics_delegate import MetricsDelegate
from quarn.client.proto import invalidations_proto, status_proto
from quarn.client.proto.field_event_proto import FieldEvent
from quarn.client.proto.invalidations_proto import KpmImplementationType
from quarn.client.proto.status_proto import Status
from quarn.invalidations.kpm import KpmAuthData, NetworkDelegate
from quarn.invalidations.push_notification_manager import (
    PushNotificationManager, PushNotificationManagerOptions)


def test_status_names_seven_values_and_passes_others_unnamed():
    assert {name: int(value) for name, value in Status.__members__.items()} == {
        "SUCCESS": 1, "UNAVAILABLE_WHILE_OFFLINE": 2, "GENERIC_ERROR": 3,
        "AUTH_ERROR": 4, "CANCELLED": 8, "TEMPORARILY_UNAVAILABLE": 10,
        "INVALID_ARGUMENT": 14}
    assert not hasattr(status_proto, "SUCCESS")
    unnamed = Status(22)
    assert int(unnamed) == 22 and unnamed not in Status.__members__.values()


def test_kpm_implementation_type_names_the_two_transports():
    assert {name: int(value) for name, value
            in KpmImplementationType.__members__.items()} == {
        "VPM_STREAM": 1, "VPM_CONNECTION": 2}
    assert not hasattr(invalidations_proto, "VPM_STREAM")
    assert FieldEvent.__members__ == {}


def test_options_defaults_and_fields():
    opts = PushNotificationManagerOptions()
    assert opts.kpm_implementation_type == KpmImplementationType.VPM_STREAM
    assert opts.kpm_token_ttl_secs == 604800
    assert opts.exponential_backoff_start_ms == 0
    assert not hasattr(opts, "kpm_authorized_entity")
    opts.kpm_web_api_key = b"key-bytes"
    opts.app_identifier = "app-\u00e9"
    opts.exponential_backoff_limit_ms = 2**40
    opts.kpm_implementation_type = KpmImplementationType.VPM_CONNECTION
    assert (opts.kpm_web_api_key, opts.app_identifier) == ("key-bytes", "app-\u00e9")
    assert opts.exponential_backoff_limit_ms == 2**40
    assert opts.kpm_implementation_type == KpmImplementationType.VPM_CONNECTION
    with pytest.raises(TypeError):
        opts.kpm_implementation_type = 1  # an enumeration value only
    with pytest.raises(TypeError):
        opts.zandor_base_uri = None


# Hand-encoded messages: field 1 "tok-1", field 2 1765700000123; and the three
# credential strings.
TOKEN_BYTES = b"\x0a\x05tok-1\x10\xfb\xc8\xe3\xe1\xb0\x33"
CREDENTIALS_BYTES = b"\x0a\x03cid\x12\x03sec\x1a\x02v1"


def test_credentials_and_token_round_trip_through_bytes():
    stored = KpmAuthData()
    assert stored == KpmAuthData() and not stored != KpmAuthData()
    assert stored.token.value() == ""
    assert stored.token.SerializeAsString() == b""
    assert stored.token.ParseFromString(TOKEN_BYTES) is True
    assert stored.credentials.ParseFromString(CREDENTIALS_BYTES) is True
    assert stored.token.value() == "tok-1"
    assert stored.token.SerializeAsString() == TOKEN_BYTES
    assert stored.credentials.SerializeAsString() == CREDENTIALS_BYTES

    restored = KpmAuthData()
    assert restored != stored
    restored.token.ParseFromString(stored.token.SerializeAsString())
    assert restored != stored
    restored.credentials.ParseFromString(stored.credentials.SerializeAsString())
    assert restored == stored and not restored != stored
    # Only the creation time differs.
    restored.token.ParseFromString(b"\x0a\x05tok-1\x10\x01")
    assert restored != stored


@pytest.mark.parametrize("data", [b"\xff", b"\x0a\x05ab", b"\x10"])
def test_parse_from_string_reports_corrupt_bytes(data):
    auth_data = KpmAuthData()
    assert auth_data.token.ParseFromString(data) is False
    assert auth_data.credentials.ParseFromString(data) is False


@pytest.mark.parametrize("data", ["tok", bytearray(b"\x0a\x01x"), None])
def test_parse_from_string_takes_bytes_only(data):
    with pytest.raises(TypeError):
        KpmAuthData().token.ParseFromString(data)


def test_auth_data_fields_refer_into_it_and_assignment_copies():
    auth_data = KpmAuthData()
    token = auth_data.token
    token.ParseFromString(TOKEN_BYTES)  # changes auth_data in place
    assert auth_data.token.value() == "tok-1"
    other = KpmAuthData()
    other.token = auth_data.token
    auth_data.token.ParseFromString(b"")
    assert other.token.value() == "tok-1"
    del auth_data
    gc.collect()
    assert token.value() == ""  # the field keeps its auth data alive
    assert (other == None) is False and (other != None) is True  # noqa: E711
    assert (other == "tok-1") is False


def test_stored_auth_data_is_reused_without_registering():
    first = Host()
    stream = connect(first, token="tok-9")
    (status, delivered), = first.callbacks.connections
    assert status == Status.SUCCESS and isinstance(delivered, KpmAuthData)
    assert delivered.token.value() == "tok-9"
    stored = (delivered.credentials.SerializeAsString(),
              delivered.token.SerializeAsString())
    stream.OnResponseComplete(Status.CANCELLED)

    restored = KpmAuthData()
    assert restored.credentials.ParseFromString(stored[0])
    assert restored.token.ParseFromString(stored[1])
    assert restored == delivered
    second = Host()
    second.start(restored)
    request, _ = second.http.take()
    assert request.url == BASE_URI + "/vpm/connect/bind?token=tok-9"


def test_notifications_reach_python_as_str_and_int():
    host = Host()
    stream = connect(host)
    assert stream.OnResponseDataChunkReceived(
        frame("m1", "/topics/\u00e9", "41")) is True
    ack_request, ack = host.http.take()
    assert ack_request.url == BASE_URI + "/vpm/connect/ack"
    assert host.callbacks.notifications == []  # not before its ack succeeded
    answer(ack, 200)
    assert host.callbacks.notifications == [("/topics/\u00e9", 42)]
    topic, version = host.callbacks.notifications[0]
    assert type(topic) is str and type(version) is int


def test_unnamed_status_reaches_the_callback_with_its_number():
    host = Host()
    stream = connect(host)
    stream.OnResponseComplete(Status(5))
    status, _ = host.callbacks.connections[-1]
    assert isinstance(status, Status) and int(status) == 5


class BareProvider(InstrumentationProvider):
    pass


class BareNetwork(NetworkDelegate):
    pass


class BareExecutor(TaskExecutor):
    pass


class BareHttp(HttpClient):
    pass


def sample_location_and_request():
    host = Host()
    host.start()
    request, token = host.http.take()
    answer(token, 503)
    (_, location, _), = host.executor.posted
    return location, request


@pytest.mark.parametrize("call, message", [
    (lambda: InstrumentationProvider.BeginFieldEvent(BareProvider(), FieldEvent(2), 1),
     "InstrumentationProvider::BeginFieldEvent"),
    (lambda: InstrumentationProvider.EndFieldEvent(BareProvider(), FieldEvent(2), False, 1),
     "InstrumentationProvider::EndFieldEvent"),
    (lambda: InstrumentationProvider().Log(LogLevel.kInfo, "line"),
     "InstrumentationProvider::Log"),
    (lambda: BareNetwork().IsOnline(), "NetworkDelegate::IsOnline"),
    (lambda: BareNetwork().RecordHollyrunHttpError(KpmImplementationType.VPM_STREAM, 500),
     "NetworkDelegate::RecordHollyrunHttpError"),
    (lambda: BareNetwork().ListenForNetworkStatusChange(lambda online: None),
     "NetworkDelegate::ListenForNetworkStatusChange"),
    (lambda: BareExecutor().ScheduleWork(0, sample_location_and_request()[0],
                                         lambda: None),
     "TaskExecutor::ScheduleWork"),
    (lambda: BareHttp().Execute(sample_location_and_request()[1], None),
     "HttpClient::Execute"),
])
def test_missing_python_method_raises_the_pure_operation_error(call, message):
    with pytest.raises(RuntimeError) as error:
        call()
    assert str(error.value) == f'Tried to call pure virtual function "{message}"'


def test_pure_operation_errors_reached_through_the_library():
    class OnlyIsOnline(NetworkDelegate):
        def IsOnline(self):
            return True

    with pytest.raises(RuntimeError, match=r'"NetworkDelegate::ListenForNetworkStatusChange"'):
        PushNotificationManager(options(), OnlyIsOnline(), Metrics(), Executor(), Http())
    manager = PushNotificationManager(options(), Network(), Metrics(), Executor(),
                                      BareHttp())
    with pytest.raises(RuntimeError, match=r'"HttpClient::Execute"'):
        Callbacks().start(manager)


class Truthy:
    def __init__(self, value):
        self.value = value

    def __bool__(self):
        return self.value


@pytest.mark.parametrize("answer_value, expected", [
    (True, True), (False, False), (None, False), (1, True), (0, False),
    (2.5, True), (Truthy(True), True), (Truthy(False), False),
    ("yes", RuntimeError), ([1], RuntimeError),
])
def test_is_online_converts_the_python_answer(answer_value, expected):
    host = Host()
    host.start()
    _, delegate = host.http.take()
    host.network.online = answer_value
    # Once through the library (the delegate asks the network delegate) and
    # once through the base class's bound method.
    for ask in (delegate.IsOnline, lambda: NetworkDelegate.IsOnline(host.network)):
        if expected is RuntimeError:
            with pytest.raises(RuntimeError, match="Unable to cast"):
                ask()
        else:
            assert ask() is expected


class HostError(Exception):
    pass


def raise_host_error(*args):
    raise HostError("from the host")


# Each scenario returns its host (which must stay alive: a dropped manager
# does nothing) and the host call that leads to the raising callback.
def scenario_execute_raises():
    host = Host()
    host.http.Execute = raise_host_error
    return host, host.start


def scenario_is_online_raises():
    network = Network()
    network.IsOnline = raise_host_error
    return network, lambda: PushNotificationManager(options(), network, Metrics(),
                                                    Executor(), Http())


def scenario_schedule_work_raises():
    host = Host()
    host.start()
    _, token = host.http.take()
    host.executor.ScheduleWork = raise_host_error
    return host, lambda: answer(token, 503)


def scenario_connection_callback_raises():
    host = Host()
    host.callbacks.on_connection = raise_host_error
    host.start()
    _, token = host.http.take()
    answer(token, 200, token_reply("t"))
    _, stream = host.http.take()
    return host, lambda: stream.OnResponseCodeReceived(200)


def scenario_notification_callback_raises():
    host = Host()
    host.callbacks.on_notification = raise_host_error
    stream = connect(host)
    stream.OnResponseDataChunkReceived(frame("m1", "/topics/a", "1"))
    _, ack = host.http.take()
    ack.OnResponseCodeReceived(200)
    return host, lambda: ack.OnResponseComplete(Status.SUCCESS)


def scenario_status_callback_raises():
    host = Host()
    return host, lambda: host.manager.PurgeAuthData(KpmAuthData(),
                                                    raise_host_error)


@pytest.mark.parametrize("scenario", [
    scenario_execute_raises, scenario_is_online_raises,
    scenario_schedule_work_raises, scenario_connection_callback_raises,
    scenario_notification_callback_raises, scenario_status_callback_raises,
])
def test_python_exception_in_a_host_callback_comes_back_unchanged(scenario):
    host, host_call = scenario()
    with pytest.raises(HostError) as error:
        host_call()
    assert str(error.value) == "from the host"
    # The traceback still runs down to the host's own raising function.
    assert error.traceback[-1].name == "raise_host_error"


def test_provider_exception_goes_to_the_unraisable_hook(monkeypatch):
    # Logging is a report with nothing to answer: the library's step goes on.
    from quarn.client.base.instrumentation import Instrumentation

    class Raising(InstrumentationProvider):
        def Log(self, log_level, line):
            raise HostError(line)

    reported = []
    monkeypatch.setattr(sys, "unraisablehook", reported.append)
    provider = Raising()
    Instrumentation.Initialize(provider)
    try:
        host = Host()
    finally:
        Instrumentation.Initialize(None)
    assert host.manager is not None
    assert any(isinstance(report.exc_value, HostError) and
               "Using VPM Stream implementation" in str(report.exc_value)
               for report in reported)


def none_refusals():
    """(call, what the message names) for each collaborator and callback."""
    host = Host()
    host.start()
    request, delegate = host.http.take()
    location = sample_location_and_request()[0]
    collaborators = [Network(), Metrics(), Executor(), Http()]
    names = ["network_delegate", "metrics_delegate", "task_executor", "http_client"]
    cases = []
    for index, name in enumerate(names):
        args = list(collaborators)
        args[index] = None
        cases.append((lambda args=args: PushNotificationManager(options(), *args),
                      name))
    cb = lambda *args: None  # noqa: E731
    cases += [
        (lambda: host.manager.Start(KpmAuthData(), -1, None, cb, cb),
         "on_connection_callback"),
        (lambda: host.manager.Start(KpmAuthData(), -1, cb, None, cb),
         "notification_callback"),
        (lambda: host.manager.Start(KpmAuthData(), -1, cb, cb, None),
         "failure_callback"),
        (lambda: host.manager.SubscribeToMyZelto("access", "subscriber", None),
         "callback"),
        (lambda: host.manager.PurgeAuthData(KpmAuthData(), None), "callback"),
        (lambda: delegate.OnRequestDataRequestedAsync(16, None), "callback"),
        (lambda: delegate.FlushReceivedDataChunksAsync(None), "callback"),
        (lambda: TaskExecutor.ScheduleWork(host.executor, 0, location, None),
         "schedule_work_closure"),
        (lambda: NetworkDelegate.ListenForNetworkStatusChange(host.network, None),
         "callback"),
        # Arguments taken by reference: pybind11's own refusal.
        (lambda: PushNotificationManager(None, *collaborators), None),
        (lambda: host.manager.Start(None, -1, cb, cb, cb), None),
        (lambda: host.manager.PurgeAuthData(None, cb), None),
        (lambda: host.manager.SubscribeToMyZelto(None, "s", cb), None),
    ]
    return host, cases


def test_none_is_refused_at_the_call():
    host, cases = none_refusals()
    for call, name in cases:
        with pytest.raises(TypeError) as error:
            call()
        if name is not None:
            assert f"{name} must" in str(error.value)
    # Nothing was started, connected or called meanwhile.
    assert host.http.requests == [] and host.callbacks.connections == []


@pytest.mark.parametrize("drop", [False, True])
def test_dropping_the_manager_while_the_host_holds_what_it_handed_out(drop):
    host = Host()
    host.start()
    _, token = host.http.take()
    answer(token, 503)  # a retry is posted; the host keeps it
    held_closures = list(host.executor.posted)
    host.executor.posted.clear()
    host.manager.Restart()
    _, token = host.http.take()
    answer(token, 200, token_reply("t"))
    _, stream = host.http.take()
    stream.OnResponseCodeReceived(200)
    stream.OnResponseDataChunkReceived(frame("m1", "/topics/a", "1"))
    _, ack = host.http.take()  # in flight
    status_callback = host.network.callback
    assert held_closures and host.http.requests == []
    calls_before = (list(host.callbacks.connections),
                    list(host.callbacks.notifications),
                    list(host.callbacks.failures))

    if drop:
        manager = weakref.ref(host.manager)
        del host.manager
        gc.collect()
        assert manager() is None

    # The host uses everything it still holds. With the manager alive this
    # acknowledges, delivers and reconnects; once it is gone, nothing happens.
    ack.OnResponseCodeReceived(200)
    ack.OnResponseComplete(Status.SUCCESS)
    for delegate in (stream, ack):
        delegate.OnResponseHeaderReceived("k", "v")
        delegate.OnResponseDataChunkReceived(frame("m2", "/topics/a", "2"))
        delegate.OnRequestDataRequested(64)
        delegate.FlushReceivedDataChunksAsync(lambda: None)
        delegate.ShouldCancelRequest()
        delegate.IsOnline()
    status_callback(False)
    status_callback(True)
    stream.OnResponseComplete(Status.SUCCESS)  # a drain: reconnects
    for _, _, closure in held_closures:
        closure()
    calls_after = (host.callbacks.connections, host.callbacks.notifications,
                   host.callbacks.failures)
    if drop:
        assert host.http.requests == [] and host.executor.posted == []
        assert calls_after == calls_before
    else:
        assert ("/topics/a", 2) in host.callbacks.notifications
        assert host.http.requests
    del stream, ack, held_closures, status_callback
    gc.collect()


def test_manager_keeps_its_collaborators_alive():
    network, executor, http = Network(), Executor(), Http()
    refs = [weakref.ref(network), weakref.ref(executor), weakref.ref(http)]
    manager = PushNotificationManager(options(), network, MetricsDelegate(),
                                      executor, http)
    del network, executor, http
    gc.collect()
    assert all(ref() is not None for ref in refs)
    Callbacks().start(manager)  # uses the client and network delegate
    (request, _), = refs[2]().requests
    assert request.url == BASE_URI + "/vpm/connect/subscribe"
    del manager
    gc.collect()
    assert all(ref() is None for ref in refs)
