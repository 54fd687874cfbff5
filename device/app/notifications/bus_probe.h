// A look at the session bus before Qt connects to it.
#pragma once

#include <QByteArray>

#include <chrono>

namespace quillmere {

// The session bus's address, looked up as libdbus looks it up for a session bus connection:
// DBUS_SESSION_BUS_ADDRESS, else the user's bus in XDG_RUNTIME_DIR, else autolaunch.
QByteArray sessionBusAddress();

// Whether the bus at ADDRESS lets a client in and answers its first call within BOUND.
bool busAnswers(const QByteArray &address, std::chrono::milliseconds bound);

} // namespace quillmere
