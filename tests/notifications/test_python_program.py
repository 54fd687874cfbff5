"""The Python program's side of the bridge: posting a notification and showing the state."""
import json

import pytest

import _reelwright
from bridge_helpers import host_script, user_namespaces_work, wait_until, without_inotify
from bundle_runs import PROGRAM


def test_the_program_posts_a_download_notification(session_bus, notification_server,
                                                   start_bridge):
    address = session_bus()
    server = notification_server(address, capabilities=("body",))
    posting = """
import notifications
notifications.post_download_notification("Remux finished", "clip.mp4 <is> ready")
"""
    bridge = start_bridge(address, host_script(extra=posting))
    [call] = wait_until(lambda: server.calls("Notify"), "the posted notification")
    assert (call["summary"], call["body"]) == ("Remux finished", "clip.mp4 <is> ready")
    # Neither the program's partial file nor the bridge's auxiliary files stay behind.
    wait_until(lambda: [path.name for path in bridge.folder.iterdir()] == ["notifications-state.json"],
               "the folder to hold the state file alone")


@pytest.mark.parametrize("service, state", [(True, "allowed"), (False, "denied")])
def test_the_program_shows_the_state_and_quits_by_itself(session_bus, notification_server,
                                                         start_bridge, service, state):
    address = session_bus()
    if service:
        notification_server(address)
    bridge = start_bridge(address, PROGRAM.read_text(encoding="utf-8"))
    # Left open: the program ends by itself.
    output, _ = bridge.process.communicate(timeout=20)
    assert bridge.process.returncode == 0
    assert f"Notifications: {state}\n" in output


def test_the_program_announces_a_finished_remux_before_it_quits(session_bus, notification_server,
                                                                start_bridge):
    address = session_bus()
    server = notification_server(address)
    bridge = start_bridge(address, PROGRAM.read_text(encoding="utf-8"))
    output, _ = bridge.process.communicate(timeout=30)
    assert bridge.process.returncode == 0
    assert "packets written to" in output
    [call] = server.calls("Notify")
    assert (call["summary"], call["body"]) == ("Download finished", "sample.mp4 is ready to play")
    assert [path.name for path in bridge.folder.iterdir()] == ["notifications-state.json"]


def test_the_program_waits_for_a_slow_service_to_take_its_notification(
        session_bus, notification_server, start_bridge):
    address = session_bus()
    # A second for each capability query and each notification, as a busy desktop's service can.
    server = notification_server(address, delay=1)
    bridge = start_bridge(address, PROGRAM.read_text(encoding="utf-8"))
    output, _ = bridge.process.communicate(timeout=60)
    assert bridge.process.returncode == 0
    assert "did not answer" not in output
    [call] = server.calls("Notify")
    assert call["body"] == "sample.mp4 is ready to play"


def test_the_program_says_so_when_the_bridge_never_answers(session_bus, notification_server,
                                                           start_bridge, tmp_path):
    # A folder in the state file's place: no publication of the bridge can land.
    (tmp_path / "cache" / "QuillmereNotifications" / "notifications-state.json").mkdir(
        parents=True)
    address = session_bus()
    notification_server(address)
    bridge = start_bridge(address, PROGRAM.read_text(encoding="utf-8"))
    output, _ = bridge.process.communicate(timeout=60)
    assert bridge.process.returncode == 0
    assert "packets written to" in output
    assert "The notification bridge did not answer within 10 s\n" in output


@pytest.mark.skipif(not user_namespaces_work(), reason="needs user namespaces")
@pytest.mark.parametrize("limit", ["max_inotify_instances", "max_inotify_watches"],
                         ids=["no instance", "no watch"])
def test_the_program_says_so_when_it_cannot_follow_the_bridge(session_bus, notification_server,
                                                              start_bridge, limit):
    address = session_bus()
    notification_server(address)
    bridge = start_bridge(address, PROGRAM.read_text(encoding="utf-8"), without_inotify(limit))
    output, _ = bridge.process.communicate(timeout=60)
    assert bridge.process.returncode == 0
    assert "packets written to" in output
    assert output.count("Notifications: cannot follow the bridge (") == 1
    assert "did not answer" not in output


def test_the_program_does_its_work_when_its_output_goes_away(session_bus, notification_server,
                                                             start_bridge, tmp_path):
    address = session_bus()
    server = notification_server(address)
    bridge = start_bridge(address, PROGRAM.read_text(encoding="utf-8"))
    # As `Quillmere | head -n 1` does: one line read, then the pipe closed.
    assert bridge.process.stdout.readline()
    bridge.process.stdout.close()
    assert bridge.process.wait(30) == 0
    [call] = server.calls("Notify")
    assert call["body"] == "sample.mp4 is ready to play"
    report = json.loads(_reelwright.apple_probe(str(tmp_path / "cache/Quillmere/sample.mp4")))
    assert report["playable"] is True
    assert report["decoded_samples"] == {"vide": True, "soun": True}
