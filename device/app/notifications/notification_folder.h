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

// Renames FROM to TO in one step, replacing whatever TO names, a file or a link; QFile's and
// QTemporaryFile's renames refuse to replace an existing name. False when it failed.
bool renameReplacing(const QString &from, const QString &to);

// Renames FROM to TO in one step if nothing is named TO; false when it failed, also where the
// file system cannot rename in that way.
bool renameWithoutReplacing(const QString &from, const QString &to);

} // namespace quillmere
