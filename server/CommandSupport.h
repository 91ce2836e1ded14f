// What the families of reader commands share: the session's selected group, the article
// headers the store keeps, how values are put on the wire, and how arguments are read.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <span>

#include "Articles.h"

class TConnectInfo;
class TQueryServer;

// The session's store view with its current group selected, or null when it has none.
TQueryServer* SelectedStore(TConnectInfo& session);

struct TArticleHeader {
    const char* Name;
    QByteArray TArticleFields::*Field;
};

// The headers the store keeps, in the order an article shows them.
std::span<const TArticleHeader> ArticleHeaders();
// The header of that name in any letter case, or null.
const TArticleHeader* FindHeader(const QByteArray& name);

// The header lines of an article, and its body as it follows the empty line, "." included.
QByteArray HeadText(const TArticleFields& article);
QByteArray BodyText(const TArticleFields& article);

// A value as overview and header lines carry it: folded lines joined, TAB as a space, no CR
// or LF left.
QByteArray LineValue(const QByteArray& value);

bool IsMessageId(const QByteArray& argument);

// An article range, "n", "n-" (to the group's end) or "n-m"; false when it is not one.
bool ParseRange(const QByteArray& text, int groupLast, int& low, int& high);

// "yymmdd" or "yyyymmdd" and "hhmmss", in UTC with "GMT", else local time. An invalid
// date-time when the texts are not one.
QDateTime ParseNewsDateTime(const QByteArray& date, const QByteArray& time, bool gmt);

// A group's creation date as the upstream list gave it ("yymmdd", or "yyyymmdd").
QDate ParseCreationDate(const QString& text);
