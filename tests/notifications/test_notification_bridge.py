"""The notification bridge in the running host, on a private session bus."""
import collections
import contextlib
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import pytest

from bridge_helpers import (SERVER, SYSTEM_PYTHON, NotificationServer, RenamedIn, holds_for,
                            host_script, stop, user_namespaces_work, wait_until, without_inotify)

ALLOWED = b'{"state":"allowed"}'
DENIED = b'{"state":"denied"}'
TRICKY = "<a href='https://example.org'>clip</a> & <img src='x.png'> done"


def notify(title="Download finished", message="clip.mp4"):
    return {"action": "notify", "title": title, "message": message}


@pytest.fixture
def running(session_bus, notification_server, start_bridge):
    """A bridge that has started and published, with a notification service on its bus."""
    address = session_bus()
    server = notification_server(address)
    bridge = start_bridge(address)
    assert wait_until(bridge.state, "the start-up publication") == ALLOWED
    return bridge, server, address


ESCAPED = TRICKY.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


# A service slower than the bridge's bound on a call leaves its capabilities unknown: the body
# is then escaped, as for a service that reads markup.
@pytest.mark.parametrize("capabilities, delay, body", [
    (("body", "body-markup"), 0, ESCAPED),
    (("body",), 0, TRICKY),
    (("body", "body-markup"), 4, ESCAPED),
], ids=["markup", "plain", "markup, slower than the bound"])
def test_a_command_becomes_a_notification(session_bus, notification_server, start_bridge,
                                          capabilities, delay, body):
    address = session_bus()
    server = notification_server(address, capabilities, delay)
    bridge = start_bridge(address)
    wait_until(bridge.state, "the start-up publication")
    version = bridge.state_version()

    bridge.send(notify(title="<b>Title</b> & more", message=TRICKY))
    [call] = wait_until(lambda: server.calls("Notify"), "the Notify call")
    assert call["summary"] == "<b>Title</b> & more"
    assert call["body"] == body
    assert call["replaces_id"] == 0
    assert call["actions"] == []
    assert call["hints"] == {"x-quillmere-thread-identifier": "download-results"}
    assert not bridge.command_file.exists()
    assert bridge.wait_for_state_after(version) == ALLOWED


@pytest.mark.parametrize("bus", ["no service", "no bus"])
def test_without_a_notification_service_the_state_reads_denied(session_bus, start_bridge,
                                                               tmp_path, bus):
    address = session_bus() if bus == "no service" else f"unix:path={tmp_path / 'no-bus'}"
    bridge = start_bridge(address)
    assert wait_until(bridge.state, "the start-up publication") == DENIED
    assert len(bridge.state()) == 18

    version = bridge.state_version()
    bridge.send(notify())
    assert bridge.wait_for_state_after(version) == DENIED


def test_later_notifications_replace_the_earlier_and_disable_closes_it(running):
    bridge, server, _ = running
    bridge.send(notify(title="first"))
    [first] = wait_until(lambda: server.calls("Notify"), "the first notification")
    bridge.send(notify(title="second"))
    second = wait_until(lambda: server.calls("Notify")[1:], "the second notification")[0]
    assert second["replaces_id"] == first["id"]

    bridge.send({"action": "disable"})
    [closed] = wait_until(lambda: server.calls("CloseNotification"), "the notification closed")
    assert closed["id"] == first["id"]

    bridge.send(notify(title="after disable"))
    third = wait_until(lambda: server.calls("Notify")[2:], "a notification after disable")[0]
    assert third["summary"] == "after disable"
    assert third["replaces_id"] == 0


def test_a_service_that_the_bus_starts_on_demand(session_bus, start_bridge, tmp_path):
    services = tmp_path / "services"
    services.mkdir()
    log = tmp_path / "activated.log"
    (services / "org.freedesktop.Notifications.service").write_text(
        "[D-BUS Service]\nName=org.freedesktop.Notifications\n"
        f"Exec={SYSTEM_PYTHON} {SERVER} {log} body\n")
    bridge = start_bridge(session_bus(services))
    assert wait_until(bridge.state, "the start-up publication") == ALLOWED

    server = NotificationServer(log)
    bridge.send(notify(title="first"))
    [first] = wait_until(lambda: server.calls("Notify"), "the service started and called")
    bridge.send(notify(title="second"))
    second = wait_until(lambda: server.calls("Notify")[1:], "the second notification")[0]
    assert second["replaces_id"] == first["id"]


def test_a_command_waiting_before_start_is_carried_out_once(session_bus, notification_server,
                                                            start_bridge, tmp_path):
    address = session_bus()
    server = notification_server(address)
    folder = tmp_path / "cache" / "QuillmereNotifications"
    folder.mkdir(parents=True)
    (folder / "notifications-request.json").write_text('{"action":"notify","title":"waiting",'
                                                       '"message":"since the last run"}')
    bridge = start_bridge(address)
    wait_until(lambda: server.calls("Notify"), "the waiting command")
    wait_until(lambda: not bridge.command_file.exists(), "the command file removed")
    assert holds_for(lambda: len(server.calls("Notify")) == 1)
    assert bridge.state() == ALLOWED


def settled(bridge, server):
    """Waits until the command slot is empty and neither the state nor the log changes."""
    def quiet():
        version, posted = bridge.state_version(), len(server.calls("Notify"))
        return not bridge.command_file.exists() and holds_for(
            lambda: (bridge.state_version(), len(server.calls("Notify"))) == (version, posted), 0.3)
    wait_until(quiet, "the bridge to settle", timeout=30)


def test_a_burst_of_commands_ends_idle_with_the_last_one_carried_out(running):
    bridge, server, _ = running
    for number in range(1, 101):
        bridge.send(notify(title=f"download {number}"))
    settled(bridge, server)
    posted = server.calls("Notify")
    assert 1 <= len(posted) <= 100
    assert posted[-1]["summary"] == "download 100"
    assert bridge.state() == ALLOWED

    # The bridge's own changes of the folder start nothing further.
    version = bridge.state_version()
    assert holds_for(lambda: bridge.state_version() == version)
    assert len(server.calls("Notify")) == len(posted)


# Qt's watcher polls the folder where it cannot have inotify at all; a folder that it cannot add
# to its inotify instance stays unwatched, and a command waits for the next start.
@pytest.mark.skipif(not user_namespaces_work(), reason="needs user namespaces")
@pytest.mark.parametrize("limit, carried_out_by", [
    ("max_inotify_instances", "this start"),
    ("max_inotify_watches", "the next start"),
], ids=["no instance", "no watch"])
def test_a_host_that_the_kernel_lets_watch_nothing_still_carries_out_commands(
        session_bus, notification_server, start_bridge, limit, carried_out_by):
    address = session_bus()
    server = notification_server(address)
    bridge = start_bridge(address, launcher=without_inotify(limit))
    wait_until(bridge.state, "the start-up publication")
    bridge.send(notify(title="seen without inotify"))
    if carried_out_by == "the next start":
        assert holds_for(lambda: bridge.command_file.exists() and not server.calls("Notify"), 2)
        bridge.finish()
        start_bridge(address, launcher=without_inotify(limit))
    [call] = wait_until(lambda: server.calls("Notify"), "the command carried out")
    assert call["summary"] == "seen without inotify"


def test_a_removed_folder_is_not_watched_again(running, start_bridge):
    bridge, server, address = running
    shutil.rmtree(bridge.folder)
    bridge.folder.mkdir()
    bridge.send(notify(title="into the new folder"))
    assert holds_for(lambda: bridge.command_file.exists() and not server.calls("Notify"))
    bridge.finish()

    # The next application object watches the new folder and carries the command out.
    start_bridge(address)
    [call] = wait_until(lambda: server.calls("Notify"), "the command carried out at start")
    assert call["summary"] == "into the new folder"


SETTINGS_PAGE = """
from PySide6.QtCore import QObject, QUrl, Slot
from PySide6.QtGui import QDesktopServices

class SettingsPage(QObject):
    @Slot(QUrl)
    def open(self, url):
        print("opened", url.toString(), flush=True)

page = SettingsPage()
QDesktopServices.setUrlHandler("app-settings", page, "open")
"""


@pytest.mark.parametrize("gui, opened", [(True, True), (False, False)], ids=["gui", "core"])
def test_settings_opens_the_settings_page_of_a_gui_application(session_bus, notification_server,
                                                               start_bridge, gui, opened):
    address = session_bus()
    notification_server(address)
    extra = SETTINGS_PAGE if gui else ""
    bridge = start_bridge(address, host_script(gui=gui, extra=extra))
    wait_until(bridge.state, "the start-up publication")
    version = bridge.state_version()
    bridge.send({"action": "settings"})
    assert bridge.wait_for_state_after(version) == ALLOWED
    output = bridge.finish()
    assert bridge.process.returncode == 0
    assert ("opened app-settings:" in output) == opened


def test_a_link_in_the_state_files_place_is_replaced_not_followed(session_bus,
                                                                 notification_server,
                                                                 start_bridge, tmp_path):
    address = session_bus()
    notification_server(address)
    outside = tmp_path / "outside.json"
    outside.write_bytes(b"another program's file")
    folder = tmp_path / "cache" / "QuillmereNotifications"
    folder.mkdir(parents=True)
    (folder / "notifications-state.json").symlink_to(outside)

    bridge = start_bridge(address)
    wait_until(lambda: not bridge.state_file.is_symlink(), "the link replaced")
    assert bridge.state() == ALLOWED
    assert outside.read_bytes() == b"another program's file"


def state_leftovers(folder):
    return sorted(folder.glob("notifications-state.json.*"))


@pytest.mark.parametrize("signal_number", [signal.SIGKILL, signal.SIGTERM],
                         ids=["SIGKILL", "SIGTERM"])
def test_what_a_host_killed_while_writing_states_leaves_goes_at_the_next_start(
        session_bus, start_bridge, signal_number):
    address = session_bus()
    version = None
    for _trial in range(20):
        bridge = start_bridge(address)
        bridge.wait_for_state_after(version, "the start-up publication")
        # A publication for each command, written on the center's threads while the host dies.
        for _command in range(200):
            bridge.send({"action": "publish"})
        bridge.process.send_signal(signal_number)
        bridge.process.wait(10)
        if leftovers := state_leftovers(bridge.folder):
            break
        version = bridge.state_version()
    assert leftovers, "no host was killed in the middle of a state write"

    # As old as they are by the time the user starts the application again.
    an_hour_ago = time.time() - 3600
    for path in leftovers:
        os.utime(path, (an_hour_ago, an_hour_ago))
    version = bridge.state_version()
    bridge = start_bridge(address)
    bridge.wait_for_state_after(version, "the start-up publication")
    assert state_leftovers(bridge.folder) == []


def test_bridges_starting_beside_a_busy_one_never_remove_a_state_file_being_written(
        session_bus, start_bridge):
    address = session_bus()
    first = start_bridge(address)
    wait_until(first.state, "the start-up publication")
    commands = 1000
    with RenamedIn(first.folder, "notifications-state.json") as publications:
        # Each command is carried out once, by one of the bridges, and publishes once; each
        # bridge that starts publishes once too, after clearing leftovers while others write.
        writer = threading.Thread(target=lambda: [
            place_without_replacing(first.folder, {"action": "publish"}, first.folder / ".partial")
            for _ in range(commands)], daemon=True)
        writer.start()
        bridges = [start_bridge(address) for _ in range(16)]
        writer.join()
        wait_until(lambda: publications.count() >= commands + len(bridges),
                   "a publication for every command and start", 30)
        assert holds_for(lambda: publications.count() == commands + len(bridges), 0.5)


# A timer on the main thread that notes the longest wait between two of its ticks, and tells it
# when the application ends.
TICKING = """
import time
from PySide6.QtCore import QTimer

longest = [0.0, time.monotonic()]
def tick():
    now = time.monotonic()
    longest[:] = [max(longest[0], now - longest[1]), now]
ticks = QTimer(interval=20, timeout=tick)
ticks.start()
app.aboutToQuit.connect(lambda: print("longest wait", longest[0], flush=True))
"""


def sparse_file(path):
    with open(path, "wb") as file:
        file.truncate(300 << 20)


@pytest.mark.parametrize("make, stays", [
    (os.mkfifo, True),
    (lambda path: os.symlink("/dev/zero", path), True),
    (sparse_file, False),
], ids=["fifo", "link to /dev/zero", "300 MB"])
def test_a_command_file_that_is_no_small_regular_file_holds_nothing_up(
        session_bus, notification_server, start_bridge, make, stays):
    address = session_bus()
    server = notification_server(address)
    bridge = start_bridge(address, host_script(extra=TICKING))
    wait_until(bridge.state, "the start-up publication")
    version = bridge.state_version()

    # Made aside and moved into place whole, as the Python program places its commands.
    aside = bridge.folder / ".hostile"
    make(aside)
    os.replace(aside, bridge.command_file)
    if not stays:
        wait_until(lambda: not os.path.lexists(bridge.command_file), "the file taken")
    assert holds_for(lambda: os.path.lexists(bridge.command_file) == stays
                     and bridge.state_version() == version, 0.5)

    bridge.send(notify(title="after it"))
    [call] = wait_until(lambda: server.calls("Notify"), "the later command carried out")
    assert call["summary"] == "after it"
    assert bridge.wait_for_state_after(version) == ALLOWED
    longest = float(bridge.finish().split("longest wait")[1])
    assert longest < 0.5, f"the main thread stood still for {longest:.2f} s"


def test_a_folder_at_the_old_intermediate_name_holds_nothing_up(session_bus, notification_server,
                                                                start_bridge, tmp_path):
    address = session_bus()
    server = notification_server(address)
    (tmp_path / "cache" / "QuillmereNotifications" / ".notifications-request.taken").mkdir(
        parents=True)
    bridge = start_bridge(address)
    wait_until(bridge.state, "the start-up publication")
    bridge.send(notify(title="past the folder"))
    [call] = wait_until(lambda: server.calls("Notify"), "the command carried out")
    assert call["summary"] == "past the folder"


def place_without_replacing(folder, command, partial, timeout=20.0):
    """Moves COMMAND into the slot as soon as the slot is empty, and never over an unread command,
    so that each command is owed exactly one notification."""
    partial.write_text(json.dumps(command), encoding="utf-8")
    deadline = time.monotonic() + timeout
    while True:
        try:
            os.link(partial, folder / "notifications-request.json")
            break
        except FileExistsError:
            assert time.monotonic() < deadline, "the slot was never emptied"
    partial.unlink()


def test_two_applications_on_one_folder_carry_out_each_command_once(
        session_bus, notification_server, start_bridge):
    address = session_bus()
    server = notification_server(address)
    bridges = [start_bridge(address) for _ in range(2)]
    for bridge in bridges:
        wait_until(bridge.state, "the start-up publications")
    folder = bridges[0].folder
    # Both bridges take at each change of the folder; a few thousand commands show the race.
    titles = [[f"writer {writer}, command {number}" for number in range(2500)] for writer in (0, 1)]

    def write(writer):
        for title in titles[writer]:
            place_without_replacing(folder, notify(title=title), folder / f".writer-{writer}.partial")
    writers = [threading.Thread(target=write, args=(writer,), daemon=True) for writer in (0, 1)]
    for writer in writers:
        writer.start()
    for writer in writers:
        writer.join()
    settled(bridges[0], server)
    posted = collections.Counter(call["summary"] for call in server.calls("Notify"))
    twice = [title for title, count in posted.items() if count > 1]
    lost = [title for title in titles[0] + titles[1] if title not in posted]
    assert (twice, lost) == ([], [])


@pytest.mark.parametrize("lost", ["service restarted", "notification closed"])
def test_an_id_that_is_no_longer_ours_is_never_sent(session_bus, notification_server,
                                                    start_bridge, another_program, lost):
    address = session_bus()
    server = notification_server(address)
    bridge = start_bridge(address)
    wait_until(bridge.state, "the start-up publication")
    bridge.send(notify(title="ours"))
    [ours] = wait_until(lambda: server.calls("Notify"), "our notification")
    if lost == "service restarted":
        server.stop()
        server = notification_server(address)
        # The new service counts afresh: another program's notification gets our old id.
        assert another_program(address, "notify", "another program's") == ours["id"]
    else:
        # As when the user dismisses it; the service reports it closed.
        another_program(address, "close", ours["id"])

    def closed_by_us():
        return [call for call in server.calls("CloseNotification")
                if call["sender"] == ours["sender"]]
    bridge.send({"action": "disable"})
    assert holds_for(lambda: not closed_by_us(), 0.5)
    bridge.send(notify(title="ours again"))
    posted = wait_until(lambda: [call for call in server.calls("Notify")
                                 if call["summary"] == "ours again"], "our next notification")
    assert posted[0]["replaces_id"] == 0


def test_a_hung_service_holds_no_later_state_back(session_bus, notification_server,
                                                  start_bridge):
    address = session_bus()
    server = notification_server(address, delay=20)
    bridge = start_bridge(address)
    wait_until(bridge.state, "the start-up publication")
    bridge.send(notify(title="hangs"))
    wait_until(lambda: server.calls("GetCapabilities"), "the service hanging")

    version = bridge.state_version()
    sent = time.monotonic()
    bridge.send(notify(title="later"))
    assert bridge.wait_for_state_after(version) == ALLOWED
    assert time.monotonic() - sent < 2
    # The hung calls fail after a few seconds each, and the publication comes all the same.
    version = bridge.state_version()
    wait_until(lambda: bridge.state_version() != version, "the publication after the hung calls",
               timeout=20)


def test_a_message_over_the_bus_limit_costs_only_its_own_notification(
        session_bus, notification_server, start_bridge):
    # The bus ends a connection that sends a message over its limit.
    address = session_bus(max_message_size=64 << 10)
    server = notification_server(address)
    bridge = start_bridge(address)
    wait_until(bridge.state, "the start-up publication")
    bridge.send(notify(title="too long", message="x" * (100 << 10)))
    time.sleep(0.5)  # for its Notify to be sent, and the connection to end
    bridge.send(notify(title="after it"))
    [posted] = wait_until(lambda: server.calls("Notify"), "the next notification")
    assert posted["summary"] == "after it"
    wait_until(lambda: bridge.state() == ALLOWED, "the state allowed again")


@contextlib.contextmanager
def every_core_busy():
    spinners = [subprocess.Popen([sys.executable, "-c", "while True: pass"])
                for _ in range(os.cpu_count() or 2)]
    try:
        yield
    finally:
        for spinner in spinners:
            spinner.kill()
            spinner.wait()


def test_a_removal_right_after_a_notification_closes_it(running):
    bridge, server, _ = running
    for number in range(10):
        bridge.hand_over(notify(title=f"download {number}"))
        bridge.hand_over({"action": "disable"})
    settled(bridge, server)
    calls = [(call["method"], call.get("summary"), call["id"])
             for call in server.calls("Notify", "CloseNotification")]
    posted = [(("Notify", f"download {number}"), ("CloseNotification", None)) for number in range(10)]
    assert [call[:2] for call in calls] == [call for pair in posted for call in pair]
    assert all(notified[2] == closed[2] for notified, closed in zip(calls[::2], calls[1::2]))


def test_notifications_reach_the_service_in_order_with_every_core_busy(running):
    bridge, server, _ = running
    titles = [f"download {number}" for number in range(30)]
    with every_core_busy():
        for title in titles:
            bridge.hand_over(notify(title=title))
        wait_until(lambda: len(server.calls("Notify")) == len(titles), "every notification",
                   timeout=30)
    assert [call["summary"] for call in server.calls("Notify")] == titles


@pytest.fixture
def bus_path():
    """A socket path for a bus, short enough for any machine's limit."""
    with tempfile.TemporaryDirectory(prefix="bus-") as folder:
        yield Path(folder) / "bus"


def test_a_bus_restarted_at_its_address_is_a_bus_afresh(session_bus, notification_server,
                                                        start_bridge, another_program, bus_path):
    # A user bus's address names only its socket: no guid tells one bus from the next.
    address = f"unix:path={bus_path}"
    session_bus(listen=address)
    server = notification_server(address)
    bridge = start_bridge(address)
    wait_until(bridge.state, "the start-up publication")
    bridge.hand_over(notify(title="ours"))
    [ours] = wait_until(lambda: server.calls("Notify"), "our notification")

    stop(session_bus.daemons[-1])
    server.stop()
    session_bus(listen=address)
    server = notification_server(address)
    # Connections in the same order as before, so that they get the same unique names again.
    version = bridge.state_version()
    bridge.hand_over({"action": "settings"})
    assert bridge.wait_for_state_after(version) == ALLOWED
    assert another_program(address, "notify", "another program's") == ours["id"]

    bridge.hand_over(notify(title="ours on the new bus"))
    [posted] = wait_until(lambda: server.calls("Notify")[1:], "our notification on the new bus")
    assert posted["replaces_id"] == 0
    # Closed by the service, as when the user dismisses it: the next one replaces nothing.
    another_program(address, "close", posted["id"])
    bridge.hand_over(notify(title="after it was closed"))
    [after] = wait_until(lambda: server.calls("Notify")[2:], "the notification after it")
    assert after["replaces_id"] == 0


@contextlib.contextmanager
def frozen(daemon):
    """DAEMON stopped, as a hung bus is: connections it has stay open and get no answer."""
    daemon.send_signal(signal.SIGSTOP)
    try:
        yield
    finally:
        daemon.send_signal(signal.SIGCONT)


@contextlib.contextmanager
def replaced_by_a_listener(daemon, path):
    """DAEMON gone and its socket taken by one that lets clients connect and never says a word,
    as a frozen daemon's socket does, or a socket-activated bus whose daemon never starts."""
    stop(daemon)
    path.unlink(missing_ok=True)
    with socket.socket(socket.AF_UNIX) as silent:
        silent.bind(str(path))
        silent.listen(64)
        yield


@pytest.mark.parametrize("silence", ["frozen", "replaced by a listener"])
def test_a_bus_that_never_answers_counts_as_none_and_holds_no_ending_back(
        session_bus, notification_server, start_bridge, bus_path, silence):
    address = f"unix:path={bus_path}"
    session_bus(listen=address)
    daemon = session_bus.daemons[-1]
    notification_server(address)
    bridge = start_bridge(address)
    assert wait_until(bridge.state, "the start-up publication") == ALLOWED

    with frozen(daemon) if silence == "frozen" else replaced_by_a_listener(daemon, bus_path):
        version = bridge.state_version()
        bridge.hand_over(notify(title="into the silence"))
        assert bridge.wait_for_state_after(version) == DENIED
        bridge.process.stdin.close()
        assert bridge.process.wait(5) == 0


def test_a_service_that_cannot_start_reads_denied_until_one_is_there(
        session_bus, notification_server, start_bridge, tmp_path):
    # As a desktop's notification daemon does on a bus without a display.
    services = tmp_path / "services"
    services.mkdir()
    (services / "org.freedesktop.Notifications.service").write_text(
        "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/bin/false\n")
    address = session_bus(services)
    bridge = start_bridge(address)
    assert wait_until(bridge.state, "the start-up publication") == ALLOWED

    bridge.hand_over(notify(title="lost"))
    wait_until(lambda: bridge.state() == DENIED, "the state after the failed start")
    version = bridge.state_version()
    bridge.hand_over({"action": "settings"})
    assert bridge.wait_for_state_after(version) == DENIED

    server = notification_server(address)
    version = bridge.state_version()
    bridge.hand_over(notify(title="posted"))
    assert bridge.wait_for_state_after(version) == ALLOWED
    [posted] = wait_until(lambda: server.calls("Notify"), "the notification posted")
    assert posted["summary"] == "posted"
