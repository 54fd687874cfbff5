"""Fixtures for the notification bridge: a private session bus, a notification service on it,
and the host running a script that keeps its application object alive until stdin closes."""
import os
import subprocess
from pathlib import Path

import pytest

from bridge_helpers import Bridge, NotificationServer, host_script, read_line, stop

SERVER = Path(__file__).with_name("notification_server.py")
# Debian's own Python, which has dbus-python and GLib; the test environment has neither.
SYSTEM_PYTHON = "/usr/bin/python3"


# A session bus of the tests' own: no service folders, so that no notification service
# installed on the machine is ever activated, and the limits given to the fixture.
BUS_CONFIGURATION = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
{limits}</busconfig>
"""


@pytest.fixture
def session_bus(tmp_path):
    """Starts a private session bus; gives a function returning its address."""
    daemons = []

    def start(**limits: int) -> str:
        configuration = tmp_path / f"session-bus-{len(daemons)}.conf"
        configuration.write_text(BUS_CONFIGURATION.format(limits="".join(
            f'  <limit name="{name}">{value}</limit>\n' for name, value in limits.items())))
        daemon = subprocess.Popen(["dbus-daemon", f"--config-file={configuration}", "--nofork",
                                   "--nopidfile", "--print-address=1"],
                                  stdout=subprocess.PIPE, text=True)
        daemons.append(daemon)
        return read_line(daemon.stdout, "the session bus")

    yield start
    for daemon in daemons:
        stop(daemon)


@pytest.fixture
def notification_server(tmp_path):
    """Starts the test notification service on a bus; gives a function returning its log."""
    servers = []

    def start(address: str, capabilities=("body", "body-markup")) -> NotificationServer:
        log = tmp_path / f"notifications-{len(servers)}.log"
        server = subprocess.Popen([SYSTEM_PYTHON, str(SERVER), str(log), *capabilities],
                                  stdout=subprocess.PIPE, text=True,
                                  env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address))
        servers.append(server)
        assert read_line(server.stdout, "the notification service") == "ready"
        return NotificationServer(log)

    yield start
    for server in servers:
        stop(server)


@pytest.fixture
def start_bridge(bundle_with, tmp_path):
    """Starts the host on a copy of the bundle; gives a function returning a Bridge."""
    cache = tmp_path / "cache"
    processes = []

    def start(bus_address: str, script: str | None = None) -> Bridge:
        bundle = tmp_path / "bundle"
        if not bundle.exists():
            bundle_with(script or host_script())
        elif script is not None:
            (bundle / "main.py").write_text(script, encoding="utf-8")
        environment = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CACHE_HOME=str(cache),
                           DBUS_SESSION_BUS_ADDRESS=bus_address)
        process = subprocess.Popen([str(bundle / "Quillmere")], env=environment, text=True,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT)
        processes.append(process)
        return Bridge(process, cache / "QuillmereNotifications")

    yield start
    for process in processes:
        stop(process)
