// --upload: the queued posts sent to the upstream server, without windows; --sync: the upload,
// then the download.
#pragma once

// Returns 0 when every queued post reached the server, and 1 when the run stopped or a post stays
// in the queue.
int RunUploadVerb();
// Returns 0 when both did all they were asked to, else 1.
int RunSyncVerb();
