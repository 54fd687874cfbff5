// Holds on the notification folder's files: an flock on the open file. Bridges of several
// applications may share the folder, and a bridge may be killed half way through its work; what
// a bridge holds, it is working on, and what nobody holds under one of the bridges' passing names
// was left behind by a bridge that is gone.
#pragma once

#include <QFile>
#include <QString>

#include <chrono>
#include <functional>

namespace quillmere {

// Opens PATH into FILE for reading, without waiting (a FIFO would otherwise hold the open until
// a writer came) and holds it. False when it cannot be opened, when another open file holds it,
// or when PATH names another file by the time it is held: whoever holds the file that the name
// still names is the one who may move or remove it.
bool holdFile(QFile &file, const QString &path);

// Whether FILE is the entry that PATH names now.
bool isStillNamed(const QFile &file, const QString &path);

// Calls CLEAR, while holding the entry, with the path of each entry of the notification folder
// whose name matches NAME_FILTER (a wildcard pattern), that nobody else holds and whose contents
// have not changed for QUIET_FOR. Links are passed over: no bridge makes one.
void clearLeftovers(const QString &nameFilter, std::chrono::seconds quietFor,
                    const std::function<void(const QString &path)> &clear);

} // namespace quillmere
