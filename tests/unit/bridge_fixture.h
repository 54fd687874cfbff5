// What every bridge test starts from: a caches directory of its own, with the notification
// folder in it, and a fresh scripted center.
#pragma once

#include "notification_folder.h"
#include "scripted_notification_center.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillmere {

// A test name for a parameter that carries a status.
template <typename Case>
std::string statusName(const ::testing::TestParamInfo<Case> &info)
{
    const AuthorizationStatus status = info.param.status;
    return (status < 0 ? "minus_" : "status_") + std::to_string(status < 0 ? -status : status);
}

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temporary.isValid());
        qputenv("XDG_CACHE_HOME", QFile::encodeName(temporary.filePath(QStringLiteral("cache"))));
        replaceScriptedCenter();
        center = scriptedCenter();
    }

    void makeFolder() { ASSERT_TRUE(QDir().mkpath(notificationFolder())); }

    static QString commandPath() { return notificationFile(QStringLiteral("notifications-request.json")); }
    static QString statePath() { return notificationFile(QStringLiteral("notifications-state.json")); }

    static void writeFile(const QString &path, const QByteArray &contents)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(contents), contents.size());
    }

    static void writeCommand(const QByteArray &contents) { writeFile(commandPath(), contents); }

    static std::optional<QByteArray> readState()
    {
        QFile file(statePath());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }

    QTemporaryDir temporary;
    std::shared_ptr<ScriptedNotificationCenter> center;
};

} // namespace quillmere
