"""Bindings of the client runtime: buffers, locations and log levels, the
executor, HTTP client and delegate, metrics delegate and instrumentation."""
import re

import pytest

from binding_host import (BASE_URI, Executor, Host, Http, Network, answer,
                          frame, options, token_reply)
from quarn.client.base.buffer import Buffer
from quarn.client.base.chunked_buffer import ChunkedBuffer
from quarn.client.base.instrumentation import (Instrumentation,
                                               InstrumentationProvider)
from quarn.client.base.location import Location, LogLevel
from quarn.client.base.task_executor import TaskExecutor
from quarn.client.common.http_client import HttpClient, HttpMethod, RequestContext
from quarn.client.common.http_delegate import HttpDelegate
from quarn.client.common.metrics_delegate import MetricsDelegate
from quarn.client.proto.field_event_proto import FieldEvent
from quarn.client.proto.status_proto import Status
from quarn.invalidations.push_notification_manager import \
    PushNotificationManager


@pytest.mark.parametrize("enum, values", [
    (LogLevel, {"kFine": 0, "kInfo": 1, "kError": 2, "kNone": 3,
                "kUnassigned": 4}),
    (HttpMethod, {"GET": 0, "POST": 1, "PUT": 2, "HEAD": 3, "DELETE": 4}),
])
def test_enum_values(enum, values):
    assert {name: int(value) for name, value in enum.__members__.items()} == values
    for name, number in values.items():
        assert enum(number) == getattr(enum, name)


@pytest.mark.parametrize("cls", [Location, RequestContext, HttpDelegate])
def test_classes_python_only_receives_have_no_constructor(cls):
    with pytest.raises(TypeError):
        cls()


def registered_token(*chunks):
    """Completes a token POST with `chunks` as its body; returns the token the
    manager then connects with (the stream URL carries it)."""
    host = Host()
    host.start()
    _, delegate = host.http.take()
    delegate.OnResponseCodeReceived(200)
    for chunk in chunks:
        delegate.OnResponseDataChunkReceived(chunk)
    delegate.OnResponseComplete(Status.SUCCESS)
    request, _ = host.http.take()
    assert request.url.startswith(BASE_URI + "/vpm/connect/bind?token=")
    return request.url.split("?token=", 1)[1]


def test_buffers_carry_text_as_utf8_and_bytes_as_they_are():
    # A token of one non-ASCII character travels as its two UTF-8 bytes.
    assert registered_token(ChunkedBuffer(Buffer('{"token": "\u00e9"}'))) == "%C3%A9"
    assert registered_token(ChunkedBuffer(Buffer(b'{"token": "abc"}'))) == "abc"
    assert registered_token(ChunkedBuffer('{"token": "abc"}')) == "abc"
    assert registered_token('{"token": "\u00e9"}') == "%C3%A9"
    # With a size, only that many bytes are taken.
    assert registered_token(
        ChunkedBuffer(Buffer('{"token": "abc"}trailing junk', 16))) == "abc"


def test_moving_a_buffer_leaves_it_empty_and_usable():
    buffer = Buffer(b'{"token": "abc"}')
    first = ChunkedBuffer(buffer)
    second = ChunkedBuffer(buffer)  # the emptied buffer is a valid argument
    chunks = ChunkedBuffer(b"")
    # `second` and the re-delivered `first` add nothing to the reply.
    assert registered_token(second, first, first, chunks) == "abc"


@pytest.mark.parametrize("args", [
    (b"abc", 4),
    (b"abc", -1),
    (None, 1),
])
def test_buffer_size_outside_the_text_is_refused(args):
    with pytest.raises(ValueError, match="size must be between 0"):
        Buffer(*args)


def test_buffer_from_nothing():
    Buffer(None, 0)
    Buffer(b"", 0)
    with pytest.raises(TypeError):
        Buffer(None)


def test_request_context_fields_and_headers_copy():
    host = Host()
    host.start()
    request, delegate = host.http.take()
    assert request.http_method == HttpMethod.POST
    assert request.url == BASE_URI + "/vpm/connect/subscribe"
    assert request.has_body_data_sender is True
    assert request.has_async_data_reader is False
    assert request.headers == [("Content-Type",
                                "application/x-www-form-urlencoded")]
    assert request.low_priority is False
    assert request.max_idle_seconds == -1
    body_size = request.request_body_size
    count, body = delegate.OnRequestDataRequested(body_size + 10)
    assert count == body_size and isinstance(body, bytes)
    assert body.startswith(b"authorized_entity=") and len(body) == body_size

    # Reading headers gives a new list each time; only assignment changes them.
    request.headers.append(("X", "y"))
    assert len(request.headers) == 1
    request.headers = [(b"a", "b")]
    headers = request.headers
    assert headers == [("a", "b")] and isinstance(headers[0][0], str)
    assert headers is not request.headers
    request.request_body_size = 2**40
    assert request.request_body_size == 2**40
    with pytest.raises(TypeError):
        request.headers = [("only-one",)]
    # The request is Python's own copy: changing it changes nothing in the
    # library, whose next request still uses the configured base URI.
    request.url = "http://elsewhere.test"
    answer(delegate, 200, token_reply("t"))
    connect_request, _ = host.http.take()
    assert connect_request.url.startswith(BASE_URI + "/vpm/connect/bind?")


def test_request_data_from_python():
    host = Host()
    host.start()
    request, delegate = host.http.take()
    size = request.request_body_size
    # Too small for the form: the delegate writes nothing (and reports a failed
    # check to the metrics delegate).
    assert delegate.OnRequestDataRequested(0) == (0, b"")
    assert host.metrics.locations
    with pytest.raises(TypeError):
        delegate.OnRequestDataRequested(-1)
    got = []
    delegate.OnRequestDataRequestedAsync(size, lambda n, data: got.append((n, data)))
    assert got == [(size, delegate.OnRequestDataRequested(size)[1])]
    flushed = []
    delegate.FlushReceivedDataChunksAsync(lambda: flushed.append(True))
    assert flushed == [True]
    assert delegate.ShouldCancelRequest() is False
    assert delegate.IsOnline() is True
    delegate.OnResponseHeaderReceived("Content-Type", b"application/json")


def test_stream_delegate_returns_false_to_cancel_and_has_no_body():
    host = Host()
    host.start()
    _, token = host.http.take()
    answer(token, 200, token_reply("t"))
    _, stream = host.http.take()
    assert stream.OnRequestDataRequested(0) == (0, b"")
    stream.OnResponseCodeReceived(200)
    assert stream.OnResponseDataChunkReceived(frame("m1", "/topics/a", "4")) is True
    # A frame over the size limit asks the host to cancel.
    assert stream.OnResponseDataChunkReceived(b"20000\n" + b"x" * 10000) is False


def test_locations_reach_python_as_copies_with_their_text():
    opts = options()
    opts.exponential_backoff_start_ms = 0
    received = []

    class Recording(MetricsDelegate):
        def RecordAssertion(self, location):
            received.append(location)

    PushNotificationManager(opts, Network(), Recording(), Executor(), Http())
    assert len(received) == 1
    assert isinstance(received[0], Location)
    assert re.fullmatch(r"push_notification_manager\.cc:\d+:\w+",
                        received[0].ToString())


def test_metrics_delegate_without_python_method_does_nothing():
    opts = options()
    opts.exponential_backoff_start_ms = 0

    class Silent(MetricsDelegate):
        pass

    for metrics in (MetricsDelegate(), Silent()):
        PushNotificationManager(opts, Network(), metrics, Executor(), Http())
    assert type(MetricsDelegate()) is MetricsDelegate


def test_scheduled_closures_run_when_the_host_calls_them():
    host = Host()
    host.start()
    _, token = host.http.take()
    answer(token, 503)  # retried after the back-off delay
    assert host.http.requests == []
    (delay_ms, location, closure), = host.executor.posted
    assert delay_ms == 1000
    assert isinstance(location, Location) and location.ToString()
    assert closure.__doc__.startswith("() -> None")
    host.executor.run_all()
    request, _ = host.http.take()
    assert request.url == BASE_URI + "/vpm/connect/subscribe"


class Provider(InstrumentationProvider):
    def __init__(self):
        super().__init__()
        self.lines = []
        self.field_events = []

    def Log(self, log_level, line):
        self.lines.append((log_level, line))

    def BeginFieldEvent(self, event, id):
        self.field_events.append(("begin", event, id))

    def EndFieldEvent(self, event, cancelled, id):
        self.field_events.append(("end", event, cancelled, id))


@pytest.fixture
def logger_reset():
    yield
    # Back to the default: a logger at kInfo writing to standard error.
    Instrumentation.Initialize(None)


def test_log_lines_reach_the_provider(logger_reset):
    provider = Provider()
    Instrumentation.Initialize(provider)
    Host()
    assert any(level == LogLevel.kInfo and
               line.endswith("Using VPM Stream implementation.")
               for level, line in provider.lines)
    assert all(isinstance(line, str) for _, line in provider.lines)


def test_log_line_with_invalid_utf8_is_decoded_with_replacement(logger_reset):
    provider = Provider()
    Instrumentation.Initialize(provider)
    host = Host()
    host.start()
    _, token = host.http.take()
    answer(token, 200, token_reply("t"))
    _, stream = host.http.take()
    stream.OnResponseCodeReceived(200)
    # A frame that is not JSON is logged as it came.
    stream.OnResponseDataChunkReceived(b"4\n\xff\xfe{]")
    errors = [line for level, line in provider.lines if level == LogLevel.kError]
    assert any("\ufffd\ufffd{]" in line for line in errors), errors


def test_provider_dropped_or_absent_means_standard_error(logger_reset, capfd):
    provider = Provider()
    Instrumentation.Initialize(provider)
    del provider  # the logger holds it weakly
    Host()
    Instrumentation.Initialize(None)
    Host()
    err = capfd.readouterr().err
    assert err.count("Using VPM Stream implementation.") == 2


def test_cleanup_then_initialize(logger_reset, capfd):
    Instrumentation.Cleanup()
    Host()
    assert "WARNING: Quarn logger is being used after Cleanup!" in \
        capfd.readouterr().err
    provider = Provider()
    Instrumentation.Initialize(provider)
    Host()
    assert provider.lines


def test_provider_methods_called_through_the_base_class():
    provider = Provider()
    # From outside the subclass's own Log: reaches it, without the line.
    InstrumentationProvider.Log(provider, LogLevel.kError, "dropped")
    assert provider.lines == [(LogLevel.kError, None)]
    InstrumentationProvider.BeginFieldEvent(provider, FieldEvent(7), 2**64 - 1)
    InstrumentationProvider.EndFieldEvent(provider, FieldEvent(7), True, 5)
    assert provider.field_events == [("begin", FieldEvent(7), 2**64 - 1),
                                     ("end", FieldEvent(7), True, 5)]
    assert int(provider.field_events[0][1]) == 7
    with pytest.raises(TypeError):
        InstrumentationProvider.BeginFieldEvent(provider, FieldEvent(7), -1)


def test_log_calling_the_base_log_does_not_recurse():
    class Forwarding(InstrumentationProvider):
        def Log(self, log_level, line):
            InstrumentationProvider.Log(self, log_level, line or "")

    with pytest.raises(RuntimeError) as error:
        Forwarding().Log(LogLevel.kInfo, "x")
    assert str(error.value) == \
        'Tried to call pure virtual function "InstrumentationProvider::Log"'
