// Writes a posted article into the queue of posts awaiting upload.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Writes the text as "Send" + yyhhnnss + ".news" in the program directory, with a suffix
// ("-2", "-3" ...) between the time and the extension when that name is taken: a queued post is
// never replaced. The text goes to a name that does not end in ".news" first and is renamed
// once it is whole on disk, so the upload job never sees half a post. The file is the user's
// alone (0600), as unsent posts may not be meant for everyone yet. Returns the file's path;
// raises std::runtime_error when it cannot be written.
QString WriteQueueFile(const QByteArray& text,
                       const QDateTime& completed = QDateTime::currentDateTime());

// Deletes the unfinished posts that writers killed while writing left behind: the program
// directory's ".partial" files whose writing process has ended, or that are older than an hour
// (by then the process number may serve another program). A post being written by a live
// process is left alone, so this is safe beside a running server. Returns how many went.
int RemoveLeftOverPartials();
