// --fetch: the download of new articles for the subscribed groups, without windows.
#pragma once

// Returns 0 when the download is done and 1 when it stopped.
int RunFetchVerb();

// True when an upstream news server is set; otherwise says how to set one, on standard error.
bool UpstreamIsSet();
