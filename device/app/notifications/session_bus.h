// The bridge's own connection to the D-Bus session bus.
#pragma once

#include <QDBusConnection>

namespace quillmere {

// The connection, made again when the bus has dropped it: the bus ends a connection that sends
// a message over its size limit, and the session bus connection that Qt shares is never made
// again once lost. Each connection made has a name of its own, so that a caller can tell a
// connection made again from the one it knew, also where the new one has the old unique name
// (as on a bus restarted at the same address). Disconnected when there is no session bus, or
// when it does not answer within a few seconds. Any thread.
QDBusConnection sessionBus();

} // namespace quillmere
