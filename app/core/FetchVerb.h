// --fetch: the download of new articles for the subscribed groups, without windows.
#pragma once

// Returns 0 when the download is done and 1 when it stopped.
int RunFetchVerb();
