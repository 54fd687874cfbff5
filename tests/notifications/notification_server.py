"""A notification service for the tests, run by Debian's Python with dbus-python.

It owns org.freedesktop.Notifications on the session bus of DBUS_SESSION_BUS_ADDRESS, answers
like a desktop's notification service and appends every call it receives to a log, one JSON
object per line, with the caller's unique name as "sender". It prints "ready" once it owns the
name. With --delay, GetCapabilities and Notify take that many seconds to answer, as a busy
desktop's service can, and the service answers nothing else meanwhile.

    notification_server.py [--delay=SECONDS] LOG [CAPABILITY...]
"""
import argparse
import json
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

INTERFACE = "org.freedesktop.Notifications"


class Notifications(dbus.service.Object):
    def __init__(self, bus, log, capabilities, delay):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self._log = log
        self._capabilities = capabilities
        self._delay = delay
        self._last_id = 0

    def _record(self, **call):
        self._log.write(json.dumps(call) + "\n")
        self._log.flush()

    @dbus.service.method(INTERFACE, in_signature="", out_signature="as", sender_keyword="sender")
    def GetCapabilities(self, sender):
        self._record(method="GetCapabilities", sender=sender)
        time.sleep(self._delay)
        return self._capabilities

    @dbus.service.method(INTERFACE, in_signature="susssasa{sv}i", out_signature="u",
                         sender_keyword="sender")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout,
               sender):
        if not replaces_id:
            self._last_id += 1
        notification_id = replaces_id or self._last_id
        self._record(method="Notify", app_name=str(app_name), replaces_id=int(replaces_id),
                     summary=str(summary), body=str(body), actions=[str(a) for a in actions],
                     hints={str(k): str(v) for k, v in hints.items()}, timeout=int(timeout),
                     id=notification_id, sender=sender)
        time.sleep(self._delay)
        return notification_id

    @dbus.service.method(INTERFACE, in_signature="u", out_signature="", sender_keyword="sender")
    def CloseNotification(self, notification_id, sender):
        self._record(method="CloseNotification", id=int(notification_id), sender=sender)
        self.NotificationClosed(notification_id, 3)

    @dbus.service.method(INTERFACE, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("test notification server", "Quillmere tests", "1", "1.2")

    @dbus.service.signal(INTERFACE, signature="uu")
    def NotificationClosed(self, notification_id, reason):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--delay", type=float, default=0)
    parser.add_argument("log")
    parser.add_argument("capabilities", nargs="*")
    arguments = parser.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    with open(arguments.log, "a", encoding="utf-8") as log:
        service = Notifications(bus, log, arguments.capabilities, arguments.delay)
        name = dbus.service.BusName(INTERFACE, bus, do_not_queue=True)
        print("ready", flush=True)
        GLib.MainLoop().run()
        del name, service


if __name__ == "__main__":
    main()
