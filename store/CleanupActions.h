// The three clean-up actions the user can take, each on a store object of its own. Only the
// caller asks for confirmation.
#pragma once

// Empties the store (groups, articles, attachments; group numbers restart at 1), the group list
// files and the reply queue. Raises EEngineError on a store error, std::runtime_error when the
// group list cannot be saved.
void PurgeAllData();

// Empties the articles and attachments; the groups and their numbers stay.
void PurgeArticles();

// Deletes every queued post. Returns how many could not be deleted.
int PurgeReplies();
