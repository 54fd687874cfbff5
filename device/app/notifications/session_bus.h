// The bridge's own connection to the D-Bus session bus.
#pragma once

#include <QDBusConnection>

namespace quillmere {

// The connection, made again when the bus has dropped it: the bus ends a connection that sends
// a message over its size limit, and the session bus connection that Qt shares is never made
// again once lost. Disconnected when there is no session bus. Any thread.
QDBusConnection sessionBus();

} // namespace quillmere
