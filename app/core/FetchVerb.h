// --fetch: the download of new articles for the subscribed groups, without windows.
#pragma once

class TDownloadJob;

// Returns 0 when the download is done and 1 when it stopped.
int RunFetchVerb();
// The same run with the caller's job, which it may cancel meanwhile (set ScheduledStart on it
// for a run the schedule started); prints as --fetch does.
int FetchAndReport(TDownloadJob& job);

// True when an upstream news server is set; otherwise says how to set one, on standard error.
bool UpstreamIsSet();
