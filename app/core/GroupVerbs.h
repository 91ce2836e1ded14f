// The group list from the command line: loading it, adding new groups, listing it and changing
// subscriptions, with the logic of the subscription dialog and the group list window.
#pragma once

#include <QString>

// --load-groups: empties the store and loads the server's whole list. 0 done, 1 stopped.
int RunLoadGroupsVerb();
// --new-groups: adds the groups created since the list was loaded. 0 done, 1 stopped.
int RunNewGroupsVerb();
// --groups[=PATTERN]: prints the names (those containing PATTERN), subscribed ones marked.
int RunGroupsVerb(const QString& pattern);
// --subscribe=NAME[,NAME...] and --unsubscribe=...: 0 done, 1 when a name is not in the list
// (nothing is changed then) or the list cannot be written. Raises EStartOptions for a value that
// names no group.
int RunSubscribeVerb(const QString& names);
int RunUnsubscribeVerb(const QString& names);
