// The queue of posts waiting for upload: files named "*.news" in the program directory, written
// by the local server and sent and deleted by the upload job.
#pragma once

#include <QStringList>

// Full paths of the queued posts, in name order.
QStringList ReplyQueueFiles();

// Deletes every queued post; one that cannot be deleted stays and the others still go.
// Returns how many could not be deleted.
int DeleteReplyQueue();
