"""The test notification service, slow to answer: a second for each capability query and
each notification, as a busy desktop's service can be.

    slow_notification_server.py LOG [CAPABILITY...]
"""
import time

import dbus.service

import notification_server
from notification_server import INTERFACE

DELAY_SECONDS = 1.0


class SlowNotifications(notification_server.Notifications):
    @dbus.service.method(INTERFACE, in_signature="", out_signature="as")
    def GetCapabilities(self):
        time.sleep(DELAY_SECONDS)
        return super().GetCapabilities()

    @dbus.service.method(INTERFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        time.sleep(DELAY_SECONDS)
        return super().Notify(app_name, replaces_id, app_icon, summary, body, actions, hints,
                              timeout)


if __name__ == "__main__":
    notification_server.main(SlowNotifications)
