// What the families of reader commands share: the session's selected group, the article
// headers the store keeps, how values are put on the wire, and how arguments are read.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <span>
#include <string_view>

#include "Articles.h"
#include "ReaderStore.h"

class TConnectInfo;

// The session's store view when it has a current group, found again after the view was dropped;
// null when it has none.
TReaderStore* SelectedStore(TConnectInfo& session);

// The headers the store keeps, in the order an article shows them.
std::span<const TArticleHeader> ArticleHeaders();
// The header of that name in any letter case, or null.
const TArticleHeader* FindHeader(const QByteArray& name);

// The header lines of an article, and its body as it follows the empty line, "." included.
// An article stored with its header block gets that and its body as they came, byte for byte;
// an older one headers made from its fields and its body between two empty lines.
void AppendHead(QByteArray& out, const TReaderStore::TArticleView& article);
void AppendBody(QByteArray& out, const TReaderStore::TArticleView& article);

// One line of a listing (overview, header values, numbers), written straight into the reply
// queue: room for its longest form is made once, and what it did not take is given back.
class TListingLine {
public:
    // longest: the most bytes the line's values can take, separators and line end included.
    TListingLine(QByteArray& out, size_t longest);
    ~TListingLine() { Finish(); }
    TListingLine(const TListingLine&) = delete;
    TListingLine& operator=(const TListingLine&) = delete;

    // A value as overview and header lines carry it: folded lines joined, TAB as a space, no CR
    // or LF left.
    TListingLine& Value(std::string_view value);
    TListingLine& Number(int64_t number);
    TListingLine& Separator(char separator);
    // Ends the line with its CR LF.
    void End();

    // Room a number takes at most.
    static constexpr size_t NumberRoom = 20;

private:
    void Finish();

    QByteArray& FOut;
    qsizetype FStart;
    char* FCursor;
};

bool IsMessageId(const QByteArray& argument);

// One past the highest article number there can be (RFC 3977 ends them at 2^31 - 1).
constexpr qint64 BeyondArticleNumbers = qint64{1} << 31;

// Digits as an article number; a bigger number than any article can have, however many digits,
// reads as BeyondArticleNumbers, so it finds nothing rather than failing. -1 when the text is
// not all digits.
qint64 ArticleNumber(const QByteArray& text);

// A number with an optional sign, as the store has always read the article numbers it is asked
// for ("+5" is 5); false when the text is not one. Raises EEngineError when it does not fit in 64
// bits, as the store always did.
bool SignedArticleNumber(const QByteArray& text, qint64& number);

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
