"""Shared pieces of the end-to-end tests: what the push client reported and
the captured log lines (the `logs` and `hosts` fixtures are in conftest.py).

Every wait is bounded by WAIT; a loaded machine makes the tests slower, never
wrong. Import it after the module check of the test file (it needs quarn).
"""
import logging
import os
import sys
import threading

_ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
for _folder in ("testing", "examples"):
    _path = os.path.join(_ROOT, _folder)
    if _path not in sys.path:
        sys.path.insert(0, _path)

from reference_host import ReferenceHost, auth_data_to_bytes  # noqa: E402,F401

WAIT = 10.0  # upper bound of every wait; normally met within milliseconds
QUIET = 0.3  # how long "nothing more happens" is watched


class Recorder:
    """What the push client reported, recorded on the host loop."""

    def __init__(self, service):
        self._service = service
        self._cond = threading.Condition()
        self.connections = []  # (Status, auth data bytes, token value)
        self.notifications = []  # (topic, version)
        self.acked_at_delivery = []  # message ids acked when each arrived
        self.failures = []
        self.topic_results = []

    def on_connection(self, status, auth_data):
        with self._cond:
            self.connections.append((status, auth_data_to_bytes(auth_data),
                                     auth_data.token.value()))
            self._cond.notify_all()

    def on_notification(self, topic, version):
        acked = self._service.acked_message_ids()
        with self._cond:
            self.notifications.append((topic, version))
            self.acked_at_delivery.append(acked)
            self._cond.notify_all()

    def on_failure(self, status):
        with self._cond:
            self.failures.append(status)
            self._cond.notify_all()

    def on_topic(self, status):
        with self._cond:
            self.topic_results.append(status)
            self._cond.notify_all()

    def statuses(self):
        with self._cond:
            return [status for status, _, _ in self.connections]

    def wait_until(self, predicate, timeout=WAIT):
        with self._cond:
            if not self._cond.wait_for(predicate, timeout):
                raise AssertionError(
                    f"timed out: connections={self.statuses()} "
                    f"notifications={self.notifications} "
                    f"failures={self.failures} topics={self.topic_results}")

    def wait_for_connections(self, count):
        self.wait_until(lambda: len(self.connections) >= count)
        return self.statuses()

    def wait_for_notifications(self, count):
        self.wait_until(lambda: len(self.notifications) >= count)
        return list(self.notifications)


class LogCapture(logging.Handler):
    """Every line that reaches the "quarn" loggers (library and host)."""

    def __init__(self):
        super().__init__(logging.DEBUG)
        self.lines = []
        self._lines_lock = threading.Lock()

    def emit(self, record):
        with self._lines_lock:
            self.lines.append(record.getMessage())

    def text(self):
        with self._lines_lock:
            return "\n".join(self.lines)
