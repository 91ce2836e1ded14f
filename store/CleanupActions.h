// The clean-up actions the user can take, each on a store object of its own. Only the caller
// asks for confirmation.
#pragma once

#include <QDate>

// Empties the store (groups, articles, attachments; group numbers restart at 1, while each
// group name's article numbers go on after the highest one handed out), the group list files
// and the reply queue. Returns how many queued replies could not be deleted. Raises
// EEngineError on a store error, std::runtime_error when the group list cannot be saved.
int PurgeAllData();

// Empties the articles and attachments; the groups and their numbers stay, and article numbers
// go on after the highest one handed out.
void PurgeArticles();

// Deletes every queued post. Returns how many could not be deleted.
int PurgeReplies();

// The most days articles may be kept for, so the oldest day is one the calendar has.
inline constexpr int MaxKeepDays = 36500;

// Deletes, in every group, the articles (with their attachments) stored more than `days` days
// before `today`: one stored exactly that many days ago stays. Returns how many went. Raises
// EEngineError on a store error.
int DeleteOldArticles(int days, const QDate& today = QDate::currentDate());
