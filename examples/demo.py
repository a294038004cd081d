"""Push notifications end to end, on this machine only.

Starts the local push service on 127.0.0.1, starts the push client through the
reference host, pushes a few notifications and prints each one as the client
delivers it; then the service drains the stream, the client reconnects on its
own, and a few more notifications arrive over the new stream. Exits 0 when
everything arrived, 1 otherwise, in a few seconds either way.

With `--transport connection` the client uses the connection transport
instead: a device check-in and a registration, then a binary downstream
stream whose messages are acknowledged with binary requests.

    PYTHONPATH=build/python /usr/bin/python3 examples/demo.py [-v] [-n 3] \
        [--transport stream|connection]
"""

import argparse
import logging
import os
import queue
import sys
import time

_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(_ROOT, "testing"))
sys.path.insert(0, os.path.join(_ROOT, "examples"))

try:
    import quarn  # noqa: F401
except ImportError as error:
    sys.exit(f"demo: cannot import the quarn module ({error}).\n"
             f"Build it first (./scripts/run.sh does), then run with "
             f"PYTHONPATH=build/python.")

from local_push_service import LocalPushService  # noqa: E402
from quarn.client.proto.invalidations_proto import \
    KpmImplementationType  # noqa: E402
from quarn.client.proto.status_proto import Status  # noqa: E402
from reference_host import ReferenceHost, stream_options  # noqa: E402

TOPIC = "/topics/zelto/user-1001"
DEMO_API_KEY = "demo-api-key"


class DemoFailed(Exception):
    pass


class Events:
    """What the push client reported, handed from the host loop to main."""

    def __init__(self):
        self._queue = queue.Queue()
        self.connections = 0

    def on_connection(self, status, auth_data):
        self.connections += 1
        self._queue.put(("connection", status))

    def on_notification(self, topic, version):
        self._queue.put(("notification", (topic, version)))

    def on_failure(self, status):
        self._queue.put(("failure", status))

    def expect(self, kind, deadline):
        """The next event, which must be of `kind`, before `deadline`."""
        try:
            got, value = self._queue.get(
                timeout=max(0.0, deadline - time.monotonic()))
        except queue.Empty:
            raise DemoFailed(f"no {kind} within the time limit") from None
        if got != kind:
            raise DemoFailed(f"expected a {kind}, got a {got}: {value}")
        return value


def client_options(args, base_uri):
    """The client's options: every service it talks to is the local one."""
    options = stream_options(base_uri, backoff_start_ms=args.backoff_ms,
                             backoff_limit_ms=20 * args.backoff_ms)
    if args.transport == "connection":
        options.kpm_implementation_type = \
            KpmImplementationType.VPM_CONNECTION
        options.kpm_web_api_key = DEMO_API_KEY
        options.app_identifier = "com.example.quarn.demo"
        options.vpm_connection_base_uri = base_uri
        options.device_checkin_base_uri = base_uri
        options.device_registration_base_uri = base_uri
    return options


def run(args):
    deadline = time.monotonic() + args.timeout
    events = Events()
    with LocalPushService(max_lifetime_s=args.timeout + 5,
                          web_api_key=DEMO_API_KEY) as service, \
            ReferenceHost() as host:
        print(f"local push service listening on {service.base_uri}"
              + (" (connection transport)"
                 if args.transport == "connection" else ""))
        options = client_options(args, service.base_uri)
        host.start_manager(options, on_connection=events.on_connection,
                           on_notification=events.on_notification,
                           on_failure=events.on_failure)
        status = events.expect("connection", deadline)
        if status != Status.SUCCESS:
            raise DemoFailed(f"connection failed: {status.name}")
        if args.transport == "connection":
            (checkin,) = service.requests("checkin")
            (registration,) = service.requests("register")
            print(f"checked in (answered {checkin.status}), registered "
                  f"(answered {registration.status}) and connected: "
                  f"{status.name}")
        else:
            (registration,) = service.requests("subscribe")
            print(f"registered (token request answered {registration.status}) "
                  f"and connected: {status.name}")

        version = 100
        for round_number in range(args.drains + 1):
            for _ in range(args.messages):
                message_id = service.push(TOPIC, version=version)
                if args.verbose:
                    print(f"  pushed {message_id} with change-log version "
                          f"{version}")
                topic, delivered = events.expect("notification", deadline)
                print(f"notification: topic={topic} version={delivered}")
                version += 1
            if round_number == args.drains:
                break
            streams = len(service.streams())
            service.drain()
            print("service drained the stream")
            service.wait_for_streams(streams + 1,
                                     max(0.0, deadline - time.monotonic()))
            print(f"client reconnected on its own (stream {streams + 1}); "
                  f"connection callbacks so far: {events.connections}")

        if events.connections != 1:
            raise DemoFailed(f"{events.connections} connection callbacks, "
                             f"expected 1")
        acked = len(service.acked_message_ids())
        print(f"done: {acked} notifications acknowledged and delivered over "
              f"{len(service.streams())} streams")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("-n", "--messages", type=int, default=3,
                        help="notifications per stream (default 3)")
    parser.add_argument("--drains", type=int, default=1,
                        help="times the service drains the stream (default 1)")
    parser.add_argument("--backoff-ms", type=int, default=200,
                        help="first retry delay in ms (default 200)")
    parser.add_argument("--timeout", type=float, default=20.0,
                        help="give up after this many seconds (default 20)")
    parser.add_argument("--transport", choices=("stream", "connection"),
                        default="stream",
                        help="the push transport the client uses (default "
                             "stream)")
    parser.add_argument("-v", "--verbose", action="store_true",
                        help="also show the library's and the host's log "
                             "lines")
    args = parser.parse_args(argv)
    logging.basicConfig(
        stream=sys.stdout,
        level=logging.INFO if args.verbose else logging.WARNING,
        format="  [%(name)s] %(message)s")
    try:
        run(args)
    except (DemoFailed, TimeoutError) as error:
        print(f"demo failed: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
