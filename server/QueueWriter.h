// Writes a posted article into the queue of posts awaiting upload.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Writes the text as "Send" + yyhhnnss + ".news" in the program directory, with a suffix
// ("-2", "-3" ...) between the time and the extension when that name is taken: a queued post is
// never replaced. The text goes to a name that does not end in ".news" first and is renamed
// once it is whole on disk, so the upload job never sees half a post. Returns the file's path;
// raises std::runtime_error when it cannot be written.
QString WriteQueueFile(const QByteArray& text,
                       const QDateTime& completed = QDateTime::currentDateTime());
