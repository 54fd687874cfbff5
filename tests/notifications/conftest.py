"""Fixtures for the notification bridge: a private session bus, a notification service on it,
and the host running a script that keeps its application object alive until stdin closes."""
import os
import subprocess
from pathlib import Path

import pytest

from bridge_helpers import (SERVER, SYSTEM_PYTHON, Bridge, NotificationServer, host_script,
                            read_line, stop)


# A session bus of the tests' own: no service folder but the one a test may give, so that no
# notification service installed on the machine is ever started, and the limits it gives.
BUS_CONFIGURATION = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>{listen}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
{extra}</busconfig>
"""


@pytest.fixture
def session_bus(tmp_path):
    """Starts a private session bus, listening where LISTEN says; gives a function returning
    its address. The function's `daemons` are the buses started, in order."""
    daemons = []

    def start(services: Path | None = None, listen: str = "unix:tmpdir=/tmp", **limits: int) -> str:
        extra = "".join(f'  <limit name="{name}">{value}</limit>\n' for name, value in limits.items())
        if services:
            extra += f"  <servicedir>{services}</servicedir>\n"
        configuration = tmp_path / f"session-bus-{len(daemons)}.conf"
        configuration.write_text(BUS_CONFIGURATION.format(listen=listen, extra=extra))
        daemon = subprocess.Popen(["dbus-daemon", f"--config-file={configuration}", "--nofork",
                                   "--nopidfile", "--print-address=1"],
                                  stdout=subprocess.PIPE, text=True)
        daemons.append(daemon)
        return read_line(daemon.stdout, "the session bus")

    start.daemons = daemons
    yield start
    for daemon in daemons:
        stop(daemon)


@pytest.fixture
def notification_server(tmp_path):
    """Starts the test notification service on a bus; gives a function returning its log."""
    servers = []

    def start(address: str, capabilities=("body", "body-markup"),
              delay: float = 0) -> NotificationServer:
        log = tmp_path / f"notifications-{len(servers)}.log"
        server = subprocess.Popen([SYSTEM_PYTHON, str(SERVER), f"--delay={delay}", str(log),
                                   *capabilities],
                                  stdout=subprocess.PIPE, text=True,
                                  env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address))
        servers.append(server)
        assert read_line(server.stdout, "the notification service") == "ready"
        return NotificationServer(log, server)

    yield start
    for server in servers:
        stop(server)


ANOTHER_PROGRAM = """
import sys, dbus
service = dbus.Interface(dbus.SessionBus().get_object("org.freedesktop.Notifications",
                                                      "/org/freedesktop/Notifications"),
                         "org.freedesktop.Notifications")
if sys.argv[1] == "notify":
    print(int(service.Notify("another program", 0, "", sys.argv[2], "", [], {}, -1)))
else:
    service.CloseNotification(int(sys.argv[2]))
"""


@pytest.fixture
def another_program():
    """Another client of the notification service: gives a function that posts a notification
    ("notify", SUMMARY), giving its id, or closes one ("close", ID)."""
    def call(address: str, method: str, argument) -> int | None:
        done = subprocess.run([SYSTEM_PYTHON, "-c", ANOTHER_PROGRAM, method, str(argument)],
                              env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address),
                              capture_output=True, text=True, check=True, timeout=10)
        return int(done.stdout) if method == "notify" else None
    return call


@pytest.fixture
def start_bridge(bundle_with, tmp_path):
    """Starts the host on a copy of the bundle, through LAUNCHER if one is given; gives a function
    returning a Bridge."""
    cache = tmp_path / "cache"
    processes = []

    def start(bus_address: str, script: str | None = None, launcher: list[str] = ()) -> Bridge:
        bundle = tmp_path / "bundle"
        if not bundle.exists():
            bundle_with(script or host_script())
        elif script is not None:
            (bundle / "main.py").write_text(script, encoding="utf-8")
        environment = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CACHE_HOME=str(cache),
                           DBUS_SESSION_BUS_ADDRESS=bus_address)
        process = subprocess.Popen([*launcher, str(bundle / "Quillmere")], env=environment, text=True,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT)
        processes.append(process)
        return Bridge(process, cache / "QuillmereNotifications")

    yield start
    for process in processes:
        stop(process)
