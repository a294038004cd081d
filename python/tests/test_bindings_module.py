"""The module tree of `quarn`: submodules, their names and documentation, and
what each leaf holds."""
import importlib
import inspect
import sys

import pytest

from binding_host import quarn

INNER = ["quarn.client", "quarn.client.base", "quarn.client.common",
         "quarn.client.proto", "quarn.invalidations"]

# leaf -> (__doc__, {class name: class docstring})
LEAVES = {
    "quarn.client.base.buffer": ("buffer bindings.", {
        "Buffer": "Wraps a move-only dynamic array of bytes."}),
    "quarn.client.base.chunked_buffer": ("chunked_buffer bindings.", {
        "ChunkedBuffer": "Move-only multi-chunk buffer of bytes."}),
    "quarn.client.base.instrumentation": ("instrumentation bindings.", {
        "InstrumentationProvider":
            "An interface which provides low level instrumentation capability.",
        "Instrumentation": "Global instrumentation API."}),
    "quarn.client.base.location": ("location bindings.", {
        "LogLevel": "Represents the severity of the logged message.",
        "Location": "A code location for trace or logging purposes."}),
    "quarn.client.base.task_executor": ("task_executor bindings.", {
        "TaskExecutor":
            "This abstract class implements a basic executor that supports "
            "tracing of posted and executed tasks.  Clients should subclass "
            "this and implement ScheduleWork() at least."}),
    "quarn.client.common.http_client": ("http_client bindings.", {
        "HttpMethod": "Represents the method type for a HTTP request.",
        "RequestContext":
            "Request parameters passed by the client to the HttpClient.",
        "HttpClient":
            "This abstract class implements a basic HTTP client that supports "
            "executing HTTP requests.  Clients should subclass this and "
            "implement Execute()."}),
    "quarn.client.common.http_delegate": ("http_delegate bindings.", {
        "HttpDelegate":
            "This is used for interacting with requests executed by the "
            "HttpClient."}),
    "quarn.client.common.metrics_delegate": ("metrics_delegate bindings.", {
        "MetricsDelegate":
            "Can be overridden by the client to record metrics reported by "
            "Quarn and most notably its sync engine."}),
    "quarn.client.proto.field_event_proto": ("field_event.proto bindings.", {
        "FieldEvent":
            "Supported quarn timing events (timing metrics) used by quarn to "
            "report application metrics to the application. The application "
            "can then use these events to report to other metrics systems."}),
    "quarn.client.proto.invalidations_proto": ("invalidations.proto bindings.", {
        "KpmImplementationType":
            "Defines the enum for KPM implementation types.",
        "KpmCredentials": "KPM Credentials (needed to use VPM Connection API).",
        "KpmToken": "Reusable KPM Token."}),
    "quarn.client.proto.status_proto": ("status.proto bindings.", {
        "Status": "Defines the enum for response status."}),
    "quarn.client.proto.trace_event_proto": ("trace_event.proto bindings.", {
        "TraceEvent": "Trace event information."}),
    "quarn.invalidations.kpm": ("kpm bindings.", {
        "KpmAuthData": "KPM auth data.",
        "NetworkDelegate":
            "This abstract class implements a basic interface for network "
            "connectivity.  Clients should subclass this and implement its "
            "methods."}),
    "quarn.invalidations.push_notification_manager": (
        "push_notification_manager bindings.", {
            "PushNotificationManagerOptions": "Push notification manager options.",
            "PushNotificationManager": "Push notification manager."}),
}


def public_names(module):
    return {name for name in vars(module) if not name.startswith("_")}


def test_nineteen_submodules_are_registered_under_their_dotted_names():
    names = INNER + list(LEAVES)
    assert len(names) == 19
    for name in names:
        module = sys.modules[name]
        assert module.__name__ == name
        # Reached both as an attribute path and by import.
        parent, _, last = name.rpartition(".")
        assert getattr(sys.modules[parent], last) is module
        assert importlib.import_module(name) is module


def test_module_and_inner_submodules_hold_nothing_but_submodules():
    assert quarn.__doc__ is None
    assert public_names(quarn) == {"client", "invalidations"}
    expected = {
        "quarn.client": {"base", "common", "proto"},
        "quarn.client.base": {"buffer", "chunked_buffer", "instrumentation",
                              "location", "task_executor"},
        "quarn.client.common": {"http_client", "http_delegate",
                                "metrics_delegate"},
        "quarn.client.proto": {"field_event_proto", "invalidations_proto",
                               "status_proto", "trace_event_proto"},
        "quarn.invalidations": {"kpm", "push_notification_manager"},
    }
    for name in INNER:
        module = sys.modules[name]
        assert module.__doc__ is None, name
        assert public_names(module) == expected[name], name


@pytest.mark.parametrize("name", sorted(LEAVES))
def test_leaf_holds_its_classes_with_their_documentation(name):
    module = sys.modules[name]
    doc, classes = LEAVES[name]
    assert module.__doc__ == doc
    # Only classes and enumerations: no functions, no exported enum values.
    assert public_names(module) == set(classes)
    for class_name, class_doc in classes.items():
        cls = getattr(module, class_name)
        assert inspect.isclass(cls)
        # pybind11 lists an enumeration's members after its docstring.
        assert cls.__doc__.split("\n\nMembers:")[0] == class_doc
        assert cls.__module__ == name


def test_signatures_name_the_python_classes():
    init_doc = quarn.invalidations.push_notification_manager \
        .PushNotificationManager.__init__.__doc__
    for python_name in [
            "quarn.invalidations.push_notification_manager."
            "PushNotificationManagerOptions",
            "quarn.invalidations.kpm.NetworkDelegate",
            "quarn.client.common.metrics_delegate.MetricsDelegate",
            "quarn.client.base.task_executor.TaskExecutor",
            "quarn.client.common.http_client.HttpClient"]:
        assert python_name in init_doc
    assert "quarn::" not in init_doc
    start_doc = quarn.invalidations.push_notification_manager \
        .PushNotificationManager.Start.__doc__
    assert ("on_connection_callback: Callable[[quarn.client.proto.status_proto."
            "Status, quarn.invalidations.kpm.KpmAuthData], None]") in start_doc
    assert "notification_callback: Callable[[str, int], None]" in start_doc
    execute_doc = quarn.client.common.http_client.HttpClient.Execute.__doc__
    assert "delegate: quarn.client.common.http_delegate.HttpDelegate" in execute_doc


def test_method_docstrings():
    kpm_token = quarn.client.proto.invalidations_proto.KpmToken
    assert kpm_token.ParseFromString.__doc__.endswith(
        "Parses the token protocol buffer contained in a string.  Returns true "
        "on success.  This function takes a string in the (non-human-readable) "
        "binary wire format, matching the encoding output by "
        "SerializeAsString().\n")
    delegate = quarn.client.common.http_delegate.HttpDelegate
    assert "it  was changed to work in Python" in \
        delegate.OnRequestDataRequestedAsync.__doc__
    assert "newtork status change" in \
        quarn.invalidations.kpm.NetworkDelegate.ListenForNetworkStatusChange.__doc__
