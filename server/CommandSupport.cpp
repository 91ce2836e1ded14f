/*
 * Helpers the reader commands share: finding the selected group's number in the store, writing
 * article heads, bodies and listing lines into a reply buffer, and reading message-ids, article
 * numbers, ranges and news dates from command arguments. The number readers clamp or refuse rather
 * than overflow, except SignedArticleNumber, which throws. ParseDate serves both ParseNewsDateTime
 * and ParseCreationDate, each passing a today that FullYear uses to place two-digit years.
 * TListingLine writes through a raw pointer into room sized up front, so its callers must size
 * that room for everything they write.
 */
#include "CommandSupport.h"

#include <QtGlobal>
#include <algorithm>
#include <charconv>
#include <cstring>

#include "ConnectInfo.h"
#include "EngineError.h"

namespace {

// An empty text counts as not digits, so ArticleNumber("") and ParseDate("") both fail.
bool AllDigits(const QByteArray& text) {
    if (text.isEmpty()) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// Asked-for dates lie in the past, so a two-digit year never means one still to come.
int FullYear(int twoDigits, const QDate& today) {
    const int now = today.year();
    // Example with today in 2024: now % 100 is 24 and century is 2000, so 24 gives 2024 and 25
    // gives 1925.
    const int century = now - now % 100;
    return twoDigits <= now % 100 ? century + twoDigits : century - 100 + twoDigits;
}

QDate ParseDate(const QByteArray& text, const QDate& today) {
    // Only six or eight digits pass; "240931" passes here and then fails in QDate, which is
    // invalid for 31 September.
    if (!AllDigits(text) || (text.size() != 6 && text.size() != 8)) {
        return {};
    }
    const int year =
        text.size() == 8 ? text.left(4).toInt() : FullYear(text.left(2).toInt(), today);
    // The last four digits are month then day whatever the year's width, so "20240105" gives
    // 2024-01-05.
    const QByteArray rest = text.right(4);
    return QDate(year, rest.left(2).toInt(), rest.right(2).toInt());
}

}  // namespace

TReaderStore* SelectedStore(TConnectInfo& session) {
    if (session.CurrentGroup.trimmed().isEmpty()) {
        return nullptr;
    }
    TReaderStore& store = session.Store();
    // A zero number means not yet looked up, or cleared by DropStore; the group is then found
    // again by name, and a name the store does not know yields null.
    if (session.CurrentGroupNo == 0) {
        TGroup group;
        if (store.FindGroup(group, session.CurrentGroup)) {
            session.CurrentGroupNo = group.GroupNo;
        }
    }
    return session.CurrentGroupNo == 0 ? nullptr : &store;
}

std::span<const TArticleHeader> ArticleHeaders() {
    return ArticleHeaderFields;
}

const TArticleHeader* FindHeader(const QByteArray& name) {
    for (const TArticleHeader& header : ArticleHeaderFields) {
        if (qstricmp(header.Name, name.constData()) == 0) {
            return &header;
        }
    }
    return nullptr;
}

namespace {

void Append(QByteArray& out, std::string_view text) {
    out.append(text.data(), static_cast<qsizetype>(text.size()));
}

// Text as newsreaders get it: its last line ended, so the end line "." stands on its own.
void AppendWithLineEnd(QByteArray& out, std::string_view text) {
    Append(out, text);
    // Empty text gets no line end, and text ending in a bare LF still gets a CR LF added.
    if (!text.empty() && !text.ends_with("\r\n")) {
        out.append("\r\n", 2);
    }
}

}  // namespace

void AppendHead(QByteArray& out, const TReaderStore::TArticleView& article) {
    if (article.HasHeaderBlock) {
        AppendWithLineEnd(out, article.HeaderBlock);  // every header as it came, MIME ones too
        return;
    }
    for (const TArticleHeader& header : ArticleHeaderFields) {
        // Field is a pointer to member, so each header reads its own field; headers with blank
        // values are left out, and the order is that of ArticleHeaderFields.
        const QByteArray& value = article.Fields->*header.Field;
        if (!value.trimmed().isEmpty()) {
            out.append(header.Name);
            out.append(": ", 2);
            out.append(value);
            out.append("\r\n", 2);
        }
    }
}

void AppendBody(QByteArray& out, const TReaderStore::TArticleView& article) {
    if (article.HasHeaderBlock) {
        AppendWithLineEnd(out, article.Body);
        out.append(".\r\n", 3);
        return;
    }
    // Stored before header blocks were kept, and served as it always was.
    out.append("\r\n", 2);
    // A body as read back from an article stored before header blocks were kept.
    Append(out, TrimmedStoreText(article.Body));
    // The article thus ends with an empty line before the end line "."; the leading CR LF above is
    // the empty line between head and body.
    out.append("\r\n\r\n.\r\n", 7);
}

TListingLine::TListingLine(QByteArray& out, size_t longest) : FOut(out), FStart(out.size()) {
    // The buffer grows to the longest form at once and the writers below never check room, so
    // longest must cover every byte written through this line.
    FOut.resize(FStart + static_cast<qsizetype>(longest));
    FCursor = FOut.data() + FStart;
}

void TListingLine::Finish() {
    if (FCursor != nullptr) {
        // Cuts the buffer back to where the cursor stopped; the null cursor makes a second call,
        // such as the destructor's after End, do nothing.
        FOut.resize(FCursor - FOut.constData());  // gives the unused room back
        FCursor = nullptr;
    }
}

TListingLine& TListingLine::Value(std::string_view value) {
    const char* from = value.data();
    const char* const end = from + value.size();
    while (from < end) {
        // Most values hold none of the three: the whole of them is one copy.
        const char* special = end;
        // Each search covers only the bytes before the best hit so far, so after the three
        // searches special is the earliest CR, LF or TAB.
        for (const char c : {'\r', '\n', '\t'}) {
            if (const void* found = std::memchr(from, c, static_cast<size_t>(special - from))) {
                special = static_cast<const char*>(found);
            }
        }
        std::memcpy(FCursor, from, static_cast<size_t>(special - from));
        FCursor += special - from;
        if (special == end) {
            break;
        }
        // Example: "a\tb" gives "a b", and "x\r\n y" gives "x y" as the CR and LF vanish and the
        // folding space stays.
        if (*special == '\t') {
            *FCursor++ = ' ';
        }  // a CR or LF is left out: a folded line goes on after its line break
        from = special + 1;
    }
    return *this;
}

TListingLine& TListingLine::Number(int64_t number) {
    // Twenty bytes hold any int64, the longest being -9223372036854775808, so to_chars cannot run
    // out of room here.
    FCursor = std::to_chars(FCursor, FCursor + NumberRoom, number).ptr;
    return *this;
}

TListingLine& TListingLine::Separator(char separator) {
    *FCursor++ = separator;
    return *this;
}

void TListingLine::End() {
    *FCursor++ = '\r';
    *FCursor++ = '\n';
    Finish();
}

bool IsMessageId(const QByteArray& argument) {
    // Only the angle brackets are checked, so "<>" counts as a message-id.
    return argument.size() >= 2 && argument.startsWith('<') && argument.endsWith('>');
}

qint64 ArticleNumber(const QByteArray& text) {
    if (!AllDigits(text)) {
        return -1;
    }
    qint64 number = 0;
    for (const char c : text) {
        // Clamping at each digit keeps the product from overflowing: twenty nines end as
        // BeyondArticleNumbers, and leading zeros fall away, "007" reading as 7.
        number = std::min(number * 10 + (c - '0'), BeyondArticleNumbers);
    }
    return number;
}

bool SignedArticleNumber(const QByteArray& text, qint64& number) {
    // start skips one sign; a lone sign or an empty text fails the size check below.
    const qsizetype start = !text.isEmpty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (text.size() <= start || !AllDigits(text.mid(start))) {
        return false;
    }
    // A '+' is skipped here because from_chars takes a '-' but not a '+'; "+5" reads as 5 and "-5"
    // as -5.
    const char* first = text.constData() + (text[0] == '+' ? 1 : 0);
    const char* last = text.constData() + text.size();
    long long value = 0;
    if (const auto [end, error] = std::from_chars(first, last, value);
        error != std::errc() || end != last) {
        throw EEngineError("Expression error: number out of range: " + text.toStdString());
    }
    number = value;
    return true;
}

bool ParseRange(const QByteArray& text, int groupLast, qint64& low, qint64& high) {
    const qsizetype dash = text.indexOf('-');
    // Example: "-9" has an empty low part, which ArticleNumber reads as -1, so the range is
    // refused.
    low = ArticleNumber(dash < 0 ? text : text.left(dash));
    if (low < 0) {
        return false;
    }
    if (dash < 0) {
        high = low;
        return true;
    }
    const QByteArray last = text.mid(dash + 1);
    // An open end runs to groupLast but never below low: "10-" with groupLast 7 gives 10 to 10.
    high = last.isEmpty() ? std::max<qint64>(groupLast, low) : ArticleNumber(last);
    return high >= 0;
}

QDateTime ParseNewsDateTime(const QByteArray& date, const QByteArray& time, bool gmt, QDate today) {
    if (!today.isValid()) {
        today = gmt ? QDateTime::currentDateTimeUtc().date() : QDate::currentDate();
    }
    const QDate day = ParseDate(date, today);
    if (!day.isValid() || !AllDigits(time) || time.size() != 6) {
        return {};
    }
    const QTime at(time.left(2).toInt(), time.mid(2, 2).toInt(), time.right(2).toInt());
    // Fields out of range, such as "246000", make QTime invalid and so the whole result invalid.
    if (!at.isValid()) {
        return {};
    }
    return QDateTime(day, at, gmt ? Qt::UTC : Qt::LocalTime);
}

QDate ParseCreationDate(const QString& text) {
    return ParseDate(text.trimmed().toLatin1(), QDate::currentDate());
}
