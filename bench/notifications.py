"""Benchmark of the notification bridge in the running host, on a private session bus.

Prints the latency from writing a "notify" command to the state file's replacement (median and
99th percentile over 200 commands) and the host's processor time over 10 idle seconds, each
against its target: 50 ms for the 99th percentile, nothing at all while idle.

    $QUILLMERE_DEPS/venv/bin/python bench/notifications.py
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path[:0] = [str(ROOT / "tests"), str(ROOT / "tests" / "notifications")]

from bridge_helpers import Bridge, NotificationServer, host_script, read_line, stop  # noqa: E402
from conftest import copy_bundle  # noqa: E402

COMMANDS = 200
IDLE_SECONDS = 10
P99_TARGET_MS = 50.0
SERVER = ROOT / "tests" / "notifications" / "notification_server.py"


def wait_for_replacement(bridge: Bridge, version, timeout: float = 5.0) -> None:
    deadline = time.perf_counter() + timeout
    while bridge.state_version() in (None, version):
        if time.perf_counter() > deadline:
            raise SystemExit("the bridge did not publish in time")
        time.sleep(0.0002)


def processor_seconds(pid: int) -> float:
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    user, system = int(fields[11]), int(fields[12])
    return (user + system) / os.sysconf("SC_CLK_TCK")


def measure(work: Path) -> None:
    daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                               "--print-address=1"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    processes = [daemon]
    try:
        address = read_line(daemon.stdout, "the session bus")
        log = work / "notifications.log"
        server = subprocess.Popen(["/usr/bin/python3", str(SERVER), str(log), "body"],
                                  stdout=subprocess.PIPE, text=True,
                                  env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address))
        processes.append(server)
        read_line(server.stdout, "the notification service")
        calls = NotificationServer(log)

        bundle = copy_bundle(work / "bundle", host_script())
        cache = work / "cache"
        host = subprocess.Popen([str(bundle / "Quillmere")], stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, text=True,
                                env=dict(os.environ, QT_QPA_PLATFORM="offscreen",
                                         XDG_CACHE_HOME=str(cache),
                                         DBUS_SESSION_BUS_ADDRESS=address))
        processes.append(host)
        bridge = Bridge(host, cache / "QuillmereNotifications")
        wait_for_replacement(bridge, None)

        latencies = []
        for number in range(1, COMMANDS + 1):
            version = bridge.state_version()
            started = time.perf_counter()
            bridge.send({"action": "notify", "title": f"download {number}", "message": "done"})
            wait_for_replacement(bridge, version)
            latencies.append((time.perf_counter() - started) * 1000)
            # Let the notification and its second publication land before the next command.
            while len(calls.calls("Notify")) < number:
                time.sleep(0.0005)

        time.sleep(1)
        before = processor_seconds(host.pid)
        time.sleep(IDLE_SECONDS)
        idle = processor_seconds(host.pid) - before

        median = statistics.median(latencies)
        p99 = statistics.quantiles(latencies, n=100)[98]
        print(f"command to state, {COMMANDS} notify commands:")
        print(f"  median {median:.2f} ms, 99th percentile {p99:.2f} ms "
              f"= {p99 / P99_TARGET_MS:.2f} x the {P99_TARGET_MS:.0f} ms target")
        print(f"idle processor time over {IDLE_SECONDS} s: {idle * 1000:.0f} ms "
              f"({idle / IDLE_SECONDS * 100:.2f} % of one core; target 0)")
        host.communicate(input="", timeout=20)
    finally:
        for process in reversed(processes):
            stop(process)


def main() -> None:
    with tempfile.TemporaryDirectory(prefix="quillmere-bench-") as work:
        measure(Path(work))


if __name__ == "__main__":
    main()
