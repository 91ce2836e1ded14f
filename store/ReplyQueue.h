// The queue of posts waiting for upload: files named "*.news" in the program directory, written
// by the local server and sent and deleted by the upload job.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Full paths of the queued posts, oldest first (by the time they were written, then by name),
// so replies go out in the order they were written.
QStringList ReplyQueueFiles();

// Deletes every queued post; one that cannot be deleted stays and the others still go.
// Returns how many could not be deleted.
int DeleteReplyQueue();

// Writes the text to a new file that only the user may read (0600) and makes it durable.
// Raises std::runtime_error when it cannot, leaving no file behind.
void WritePrivateFile(const QString& path, const QByteArray& text);

// Replaces a queued post's text in one step: the new text is written beside it under a name that
// does not end in ".news" and renamed over it, so the upload job and a crash see either the old
// post or the new one, never half of one. The post keeps its place in the queue (its time).
// Raises std::runtime_error when it cannot; the old post is then left as it was.
void ReplaceQueuedPost(const QString& path, const QByteArray& text);
