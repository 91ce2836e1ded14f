// --expire[=DAYS] and --keep-articles=DAYS: deleting old articles without a screen, and how many
// days articles are kept, which each download applies after it.
#pragma once

#include <QString>

// "Deleted 12 articles stored more than 30 days ago."
QString ExpiredInWords(int deleted, int days);
// "Articles kept: 30 days", or "Articles kept: for ever" for 0.
QString KeepDaysInWords(int days);

// DAYS as a verb takes it: a whole number from `least` to MaxKeepDays. Raises EStartOptions
// naming the verb otherwise.
int ParseDays(const char* verb, const QString& text, int least);

// Deletes the articles stored more than DAYS days ago (without DAYS: the stored number; none
// while articles are kept for ever) and says how many went.
int RunExpireVerb(const QString& value);
// Stores DAYS as the days articles are kept (0: for ever) and says what is stored.
int RunKeepArticlesVerb(const QString& value);
