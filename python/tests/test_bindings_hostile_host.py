"""A host that does what the library cannot prevent: drops the manager from
inside any call the library makes to it, raises from reports, and owns the
manager in a reference cycle. The scripted host of binding_host drives a whole
scenario, so every log line the library writes on the way is a point to try.
"""
import gc
import os
import sys
import weakref

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..",
                                "testing"))

from binding_host import (BASE_URI, Executor, Host, Http, Metrics, Network,
                          answer, frame, options, token_reply)
from local_push_service import (encode_downstream_message,  # noqa: E402
                                encode_stream_body)
from quarn.client.base.instrumentation import (Instrumentation,
                                               InstrumentationProvider)
from quarn.client.proto.invalidations_proto import KpmImplementationType
from quarn.client.proto.status_proto import Status
from quarn.invalidations.kpm import KpmAuthData
from quarn.invalidations.push_notification_manager import \
    PushNotificationManager


class HostError(Exception):
    pass


class Provider(InstrumentationProvider):
    """Counts the library's log lines; at line `at` runs `action(line)`."""

    def __init__(self, at=None, action=None):
        super().__init__()
        self.count = 0
        self.at = at
        self.action = action
        self.lines = []

    def Log(self, log_level, line):
        index = self.count
        self.count += 1
        self.lines.append(line)
        if index == self.at:
            self.action(line)

    def RecordTraceEvent(self, event):
        pass

    def BeginFieldEvent(self, event, id):
        pass

    def EndFieldEvent(self, event, cancelled, id):
        pass


@pytest.fixture
def installed():
    """Installs a Provider for the test; removes it at the end."""
    kept = []  # the logger holds its provider weakly

    def install(provider):
        kept.append(provider)
        Instrumentation.Initialize(provider)
        return provider
    yield install
    Instrumentation.Initialize(None)


def take(host, path):
    """The delegate of the oldest pending request to `path`, or None."""
    for index, (request, delegate) in enumerate(host.http.requests):
        if path in request.url:
            del host.http.requests[index]
            return delegate
    return None


class Road:
    """The host's side of one scenario: the open streams, and everything it
    was handed (delegates and closures), which it keeps."""

    def __init__(self, host):
        self.host = host
        self.streams = []
        self.held = []

    def take(self, path):
        delegate = take(self.host, path)
        if delegate is not None:
            self.held.append(delegate)
        return delegate

    def open_stream(self, code=200, path="/bind"):
        stream = self.take(path)
        if stream is not None:
            stream.OnResponseCodeReceived(code)
            self.streams.append(stream)
        return stream

    def end_stream(self, stream, status=Status.SUCCESS):
        if stream in self.streams:
            self.streams.remove(stream)
            stream.OnResponseComplete(status)

    def end_asked_streams(self):
        """Ends the streams the library asked to cancel, as a host would."""
        for stream in list(self.streams):
            if stream.ShouldCancelRequest():
                self.end_stream(stream, Status.CANCELLED)

    def run_posted(self):
        self.held.extend(closure for _, _, closure in self.host.executor.posted)
        self.host.executor.run_all()

    def call(self, name, *args):
        if self.host.manager is not None:
            getattr(self.host.manager, name)(*args)


def scenario(host, purge=True):
    """Registration, deliveries, a refused acknowledgement, a back-off retry,
    a drain, a failed stream, a refused token, a restart and a purge. Every
    step only happens when the library asked for it, so it runs to the end
    whatever the host did to the manager on the way."""
    road = Road(host)
    host.start()
    token = road.take("/subscribe")
    if token is not None:
        answer(token, 200, token_reply("tok-1"))
    stream = road.open_stream()
    if stream is not None:
        stream.OnResponseDataChunkReceived(
            frame("m1", "/topics/a", "1") + frame("m2", "/topics/a", "2") +
            frame("m3", "/topics/a", "3"))
    for code in (200, 503):
        ack = road.take("/ack")
        if ack is not None:
            answer(ack, code, b"{}")
    road.run_posted()  # the retry after the refused acknowledgement
    road.end_asked_streams()
    stream = road.open_stream()
    road.end_stream(stream)  # a drain: reconnects at once
    stream = road.open_stream(503)
    road.end_stream(stream)
    road.run_posted()
    # The issued token refused: registers again after the back-off delay.
    stream = road.open_stream(401)
    road.end_stream(stream)
    road.run_posted()
    token = road.take("/subscribe")
    if token is not None:
        answer(token, 200, token_reply("tok-1b"))
    road.open_stream()
    road.call("Restart")
    road.end_asked_streams()
    token = road.take("/subscribe")
    if token is not None:
        answer(token, 200, token_reply("tok-2"))
    road.open_stream()
    if purge:
        road.call("PurgeAuthData", KpmAuthData(), host.callbacks.on_failure)
        road.end_asked_streams()
    road.held.extend(delegate for _, delegate in host.http.requests)
    host.http.requests.clear()
    return road


CHECKIN_REPLY = (b'{"pellam_id": "4242", "security_token": "sec-0123",'
                 b' "version_info": "v1"}')
DOWNSTREAM = "/v1alpha1:connectDownstream"


def downstream(*ids):
    return encode_stream_body([encode_downstream_message(
        message_id, "/topics/a", {"version": "1"}) for message_id in ids])


def connection_host():
    opts = options()
    opts.kpm_implementation_type = KpmImplementationType.VPM_CONNECTION
    opts.vpm_connection_base_uri = BASE_URI
    opts.device_checkin_base_uri = BASE_URI
    opts.device_registration_base_uri = BASE_URI
    return Host(opts=opts)


def register_device(road, token):
    """Answers the check-in and the registration, when they were asked."""
    checkin = road.take("/checkin")
    if checkin is not None:
        answer(checkin, 200, CHECKIN_REPLY)
    register = road.take("/register")
    if register is not None:
        answer(register, 200, b"token=" + token)


def connection_scenario(host, purge=True):
    """The connection transport's road: check-in, registration, deliveries,
    a refused acknowledgement, a drain, a restart and a purge."""
    road = Road(host)
    host.start()
    register_device(road, b"tok-c1")
    stream = road.open_stream(path=DOWNSTREAM)
    if stream is not None:
        stream.OnResponseDataChunkReceived(downstream("m1", "m2", "m3"))
    for code in (200, 503):
        ack = road.take("/v1alpha1:ack")
        if ack is not None:
            answer(ack, code, b"{}")
    road.run_posted()
    road.end_asked_streams()
    stream = road.open_stream(path=DOWNSTREAM)
    road.end_stream(stream)  # a drain: reconnects at once
    stream = road.open_stream(401, path=DOWNSTREAM)
    road.end_stream(stream)  # refused: checks in afresh after back-off
    road.run_posted()
    register_device(road, b"tok-c2")
    road.open_stream(path=DOWNSTREAM)
    road.call("Restart")
    road.end_asked_streams()
    register_device(road, b"tok-c3")
    road.open_stream(path=DOWNSTREAM)
    if purge:
        road.call("PurgeAuthData", KpmAuthData(), host.callbacks.on_failure)
        road.end_asked_streams()
    road.held.extend(delegate for _, delegate in host.http.requests)
    host.http.requests.clear()
    return road


ROADS = {"stream": (Host, scenario),
         "connection": (connection_host, connection_scenario)}


def use_everything(held, network):
    """What a host may still do with what it holds."""
    for item in held:
        if callable(item):
            item()
            continue
        item.IsOnline()
        item.ShouldCancelRequest()
        item.OnRequestDataRequested(256)
        item.OnResponseCodeReceived(200)
        item.OnResponseDataChunkReceived(frame("m9", "/topics/a", "9"))
        item.FlushReceivedDataChunksAsync(lambda: None)
        item.OnResponseComplete(Status.SUCCESS)
    if network.callback is not None:
        network.callback(False)
        network.callback(True)


def count_lines(installed, road, purge=True):
    """The log lines of a scenario, from Start on."""
    make_host, run = ROADS[road]
    host = make_host()
    provider = installed(Provider())
    run(host, purge)
    gc.collect()
    return provider.count


@pytest.mark.parametrize("road", ROADS)
def test_scenario_logs_at_many_points(installed, road):
    # The tests below try each line; the scenario must reach many of them.
    assert count_lines(installed, road) > 20


@pytest.mark.parametrize("road", ROADS)
def test_manager_dropped_inside_any_log_call(installed, road):
    make_host, run = ROADS[road]
    for at in range(count_lines(installed, road)):
        host = make_host()
        dropped = []

        def drop(line, host=host):
            dropped.append(line)
            host.manager = None

        installed(Provider(at, drop))
        manager = weakref.ref(host.manager)
        held = run(host).held
        assert dropped, at
        # Nothing reaches the host's callbacks after the drop that ran
        # inside the library's own call; the manager is gone once the
        # library has returned.
        calls = (list(host.callbacks.connections),
                 list(host.callbacks.notifications),
                 list(host.callbacks.failures))
        gc.collect()
        assert manager() is None, (at, dropped)
        use_everything(held, host.network)
        assert calls == (host.callbacks.connections,
                         host.callbacks.notifications,
                         host.callbacks.failures), (at, dropped)


@pytest.mark.parametrize("road", ROADS)
def test_log_raising_at_any_point_leaves_the_client_able_to_go_on(
        installed, monkeypatch, road):
    make_host, run = ROADS[road]
    reported = []
    monkeypatch.setattr(sys, "unraisablehook", reported.append)
    for at in range(count_lines(installed, road, purge=False)):
        host = make_host()
        raised = []

        def raise_once(line):
            raised.append(line)
            raise HostError(line)

        installed(Provider(at, raise_once))
        state = run(host, purge=False)
        assert raised, at
        assert isinstance(reported[-1].exc_value, HostError), at
        # Whatever state the scenario left: a restart registers afresh.
        installed(Provider())
        state.call("Restart")
        state.run_posted()
        state.end_asked_streams()
        state.run_posted()
        assert any(path in request.url for request, _ in host.http.requests
                   for path in ("/subscribe", "/register", "/checkin")), \
            (at, raised)


def test_network_report_raising_leaves_the_road_going(monkeypatch):
    reported = []
    monkeypatch.setattr(sys, "unraisablehook", reported.append)

    class RaisingNetwork(Network):
        def RecordHollyrunHttpError(self, kpm_implementation_type, http_code):
            raise HostError(http_code)

    host = Host()
    host.network = RaisingNetwork()
    host.manager = PushNotificationManager(options(), host.network,
                                           host.metrics, host.executor,
                                           host.http)
    host.start()
    answer(take(host, "/subscribe"), 200, token_reply("tok-1"))
    stream = take(host, "/bind")
    stream.OnResponseCodeReceived(503)
    assert isinstance(reported[-1].exc_value, HostError)
    stream.OnResponseComplete(Status.SUCCESS)
    host.executor.run_all()  # the retry after back-off
    stream = take(host, "/bind")
    stream.OnResponseCodeReceived(401)
    stream.OnResponseComplete(Status.SUCCESS)
    assert [status for status, _ in host.callbacks.connections] == \
        [Status.TEMPORARILY_UNAVAILABLE, Status.AUTH_ERROR]
    host.executor.run_all()  # refused issued token: registers after back-off
    assert take(host, "/subscribe") is not None


class App:
    """A host object that owns the manager and passes its own methods."""

    def __init__(self):
        self.network = Network()
        self.executor = Executor()
        self.http = Http()
        self.received = []
        self.manager = PushNotificationManager(options(), self.network,
                                               Metrics(), self.executor,
                                               self.http)
        self.manager.Start(KpmAuthData(), -1, self.on_connection,
                           self.on_notification, self.on_status)

    def on_connection(self, status, auth_data):
        self.received.append(status)

    def on_notification(self, topic, version):
        self.received.append((topic, version))

    def on_status(self, status):
        self.received.append(status)


def test_host_object_owning_the_manager_is_collected():
    app = App()
    answer(take(app, "/subscribe"), 200, token_reply("tok-1"))
    stream = take(app, "/bind")
    stream.OnResponseCodeReceived(200)
    stream.OnResponseDataChunkReceived(frame("m1", "/topics/a", "1") +
                                       frame("m2", "/topics/a", "2"))
    answer(take(app, "/ack"), 503)  # the retry is posted
    app.manager.SubscribeToMyZelto("access", "tok-1", app.on_status)
    received = app.received
    assert received == [Status.SUCCESS]
    # What the host still holds once it has let go of the app: delegates,
    # closures and the network-status callback, not the collaborators.
    held = [stream] + [delegate for _, delegate in app.http.requests] + \
        [closure for _, _, closure in app.executor.posted]
    status_callback = app.network.callback
    refs = [weakref.ref(app), weakref.ref(app.manager),
            weakref.ref(app.network), weakref.ref(app.executor),
            weakref.ref(app.http)]
    del app
    gc.collect()
    assert [ref() for ref in refs] == [None] * len(refs)
    use_everything(held, Network())
    status_callback(False)
    status_callback(True)
    assert received == [Status.SUCCESS]


def test_collector_taking_the_manager_apart_inside_a_library_call(
        installed):
    app = App()
    answer(take(app, "/subscribe"), 200, token_reply("tok-1"))
    stream = take(app, "/bind")
    manager = weakref.ref(app.manager)
    # Garbage from here on, in a cycle through the manager's callbacks; the
    # collector finds it while the library is logging.
    del app

    class Collecting(Provider):
        def Log(self, log_level, line):
            gc.collect()

    installed(Collecting())
    stream.OnResponseCodeReceived(200)
    stream.OnResponseDataChunkReceived(frame("m1", "/topics/a", "1"))
    stream.OnResponseComplete(Status.SUCCESS)
    installed(Provider())
    gc.collect()
    assert manager() is None
    use_everything([stream], Network())
