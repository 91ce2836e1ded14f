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

// The headers the store keeps, in the order an article shows them.
std::span<const TArticleHeader> ArticleHeaders();
// The header of that name in any letter case, or null.
const TArticleHeader* FindHeader(const QByteArray& name);

// The header lines of an article, and its body as it follows the empty line, "." included.
// An article stored with its header block gets that and its body as they came, byte for byte;
// an older one headers made from its fields and its body between two empty lines.
QByteArray HeadText(const TArticleFields& article);
QByteArray BodyText(const TArticleFields& article);

// A value as overview and header lines carry it: folded lines joined, TAB as a space, no CR
// or LF left.
QByteArray LineValue(const QByteArray& value);

bool IsMessageId(const QByteArray& argument);

// One past the highest article number there can be (RFC 3977 ends them at 2^31 - 1).
constexpr qint64 BeyondArticleNumbers = qint64{1} << 31;

// Digits as an article number; a bigger number than any article can have, however many digits,
// reads as BeyondArticleNumbers, so it finds nothing rather than failing. -1 when the text is
// not all digits.
qint64 ArticleNumber(const QByteArray& text);

// An article range, "n", "n-" (to the group's end) or "n-m"; false when it is not one. Huge
// numbers read as in ArticleNumber.
bool ParseRange(const QByteArray& text, int groupLast, qint64& low, qint64& high);

// "yymmdd" or "yyyymmdd" and "hhmmss", in UTC with "GMT", else local time. An invalid
// date-time when the texts are not one. A two-digit year is in the century of today's year when
// it is not past this year's last two digits, else in the century before (RFC 3977 7.3.2);
// today is taken in the zone the date is given in unless given.
QDateTime ParseNewsDateTime(const QByteArray& date, const QByteArray& time, bool gmt,
                            QDate today = {});

// A group's creation date as the upstream list gave it ("yymmdd", or "yyyymmdd"); a two-digit
// year is read as in ParseNewsDateTime.
QDate ParseCreationDate(const QString& text);
