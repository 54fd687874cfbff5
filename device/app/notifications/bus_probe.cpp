#include "bus_probe.h"

#include <QDeadlineTimer>
#include <QFile>

#include <dbus/dbus.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace quillmere {

namespace {

struct ClosingConnection {
    void operator()(DBusConnection *connection) const
    {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};

struct UnrefMessage {
    void operator()(DBusMessage *message) const { dbus_message_unref(message); }
};

// An error that frees its message when it goes.
struct Error : DBusError {
    Error() { dbus_error_init(this); }
    ~Error() { dbus_error_free(this); }
    Error(const Error &) = delete;
    Error &operator=(const Error &) = delete;
};

int remainingMilliseconds(const QDeadlineTimer &deadline)
{
    return int(std::max<qint64>(deadline.remainingTime(), 0));
}

} // namespace

QByteArray sessionBusAddress()
{
    if (QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS"); !address.isEmpty())
        return address;
    if (const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR"); !runtime.isEmpty()) {
        const QByteArray path = runtime + "/bus";
        struct stat status;
        if (::lstat(path.constData(), &status) == 0 && S_ISSOCK(status.st_mode)
            && status.st_uid == ::getuid()) {
            const std::unique_ptr<char, decltype(&dbus_free)> escaped(
                dbus_address_escape_value(path.constData()), dbus_free);
            if (escaped)
                return "unix:path=" + QByteArray(escaped.get());
        }
    }
    return "autolaunch:";
}

// libdbus, and with it Qt's connection on Qt's own D-Bus thread, waits without any bound for a
// server that takes the connection and never answers the authentication: a frozen daemon, or a
// socket-activated bus whose daemon never starts. Qt would hold that thread, every later
// connection and the process's exit behind it. This client drives the authentication itself, in
// waits bounded by the deadline, so that Qt only ever connects to a bus that has just answered.
bool busAnswers(const QByteArray &address, std::chrono::milliseconds bound)
{
    const QDeadlineTimer deadline(bound);
    Error error;
    const std::unique_ptr<DBusConnection, ClosingConnection> connection(
        dbus_connection_open_private(address.constData(), &error));
    if (!connection)
        return false;
    while (!dbus_connection_get_is_authenticated(connection.get())) {
        if (!dbus_connection_get_is_connected(connection.get()) || deadline.hasExpired())
            return false;
        dbus_connection_read_write(connection.get(), remainingMilliseconds(deadline));
    }
    // Once authenticated, a call's timeout holds.
    const std::unique_ptr<DBusMessage, UnrefMessage> hello(dbus_message_new_method_call(
        DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello"));
    if (!hello)
        return false;
    const std::unique_ptr<DBusMessage, UnrefMessage> reply(dbus_connection_send_with_reply_and_block(
        connection.get(), hello.get(), std::max(remainingMilliseconds(deadline), 1), &error));
    return reply != nullptr;
}

} // namespace quillmere
