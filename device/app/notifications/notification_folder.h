// The folder through which the Python program and the notification bridge exchange their two
// files. Its path is formed afresh at every use.
#pragma once

#include <QString>

namespace quillmere {

// "QuillmereNotifications" in the user's caches directory; empty when there is no caches
// directory.
QString notificationFolder();

// FILE_NAME inside the notification folder; empty when there is no caches directory.
QString notificationFile(const QString &fileName);

} // namespace quillmere
