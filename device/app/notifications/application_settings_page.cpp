/*
 * Hands the settings address to the desktop's URL opener; the cast also yields null when no
 * application object exists.
 */
#include "application_settings_page.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

namespace quillmere {

void openApplicationSettingsPage()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QDesktopServices::openUrl(QUrl(QStringLiteral("app-settings:")));
}

} // namespace quillmere
