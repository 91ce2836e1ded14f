/*
 * Turns an XOVER reply, delivered in pieces, into the list of article numbers worth fetching. The
 * constructor installs HandleDataOutput as the client's OnDataOutput. That handler resets state at
 * stage 0 and feeds each stage-1 chunk to TakeOverview, which splits the chunk into lines and
 * holds an unfinished tail in FPartialLine. At the end it flushes that tail and passes on an
 * empty-text notice. Each line goes through ParseOverviewLine and ArticleNumber, then Accepts runs
 * the four discard tests over word lists that BuildWords prepares from the setters' text.
 */
#include "NNTPFilter.h"

#include <algorithm>
#include <array>
#include <limits>

namespace {

constexpr std::array<const char*, 12> MonthNames = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                    "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// Overview fields carry whatever character set the poster used: UTF-8 when it reads as such,
// else each byte as its own character.
QString FieldText(const QByteArray& field) {
    const QString text = QString::fromUtf8(field);
    // Valid UTF-8 gives a replacement character only if the bytes already held its UTF-8 encoding.
    // A replacement appearing otherwise means the bytes were not UTF-8, so they are read as
    // Latin-1, which maps every byte.
    if (text.contains(QChar::ReplacementCharacter) && !field.contains("\xEF\xBF\xBD")) {
        return QString::fromLatin1(field);
    }
    return text;
}

std::optional<int> Digits(const QByteArray& text) {
    // At most nine digits keeps the value within int (999999999 at most), so the sum below cannot
    // overflow. Empty text or any non-digit gives nothing.
    if (text.isEmpty() || text.size() > 9) {
        return std::nullopt;
    }
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

// A positive article number that fits the integers the store and the commands use.
std::optional<int> ArticleNumber(const QByteArray& text) {
    // The leading-digit check rejects a sign that toLongLong would accept. Ten characters admit
    // every int, and "2147483648" passes here only to fail the range check below. Zero is refused
    // too.
    if (text.isEmpty() || text.size() > 10 || text[0] < '0' || text[0] > '9') {
        return std::nullopt;
    }
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok || value <= 0 || value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

bool IsWordCharacter(QChar c) {
    return c.isLetterOrNumber();
}

// True when the word stands in the text as a word of its own, at its start, in its middle or at
// its end: no letter or digit joins it on a side where the word itself ends in one, so "spam"
// is not found in "spammer" while "re:" is found in "re:spam".
bool HoldsWord(const QString& text, const QString& word) {
    if (word.isEmpty()) {
        return false;
    }
    // A side is checked only where the word itself ends in a letter or digit, so a word edged with
    // punctuation, such as "re:", may touch anything on that side.
    const bool wordStart = IsWordCharacter(word.front());
    const bool wordEnd = IsWordCharacter(word.back());
    // Searching again from at + 1 tries every occurrence: in "spammer spam" the hit at 0 fails on
    // "m" after it, and the one at 8 succeeds.
    for (qsizetype at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) {
        const qsizetype end = at + word.size();
        const bool apartBefore = !wordStart || at == 0 || !IsWordCharacter(text[at - 1]);
        const bool apartAfter = !wordEnd || end == text.size() || !IsWordCharacter(text[end]);
        if (apartBefore && apartAfter) {
            return true;
        }
    }
    return false;
}

}  // namespace

TXOverRecord ParseOverviewLine(const QByteArray& line) {
    const QList<QByteArray> fields = line.split('\t');
    // Missing trailing fields read as empty, so a short line still yields a record.
    const auto field = [&fields](qsizetype index) {
        return index < fields.size() ? fields[index] : QByteArray();
    };
    TXOverRecord record;
    record.Number = field(0);
    record.Subject = field(1);
    record.From = field(2);
    record.Date = field(3);
    record.Bytes = field(6);
    record.Lines = field(7);  // any fields after the line count are extra and stay unread
    return record;
}

std::optional<QDate> OverviewDate(const QByteArray& date) {
    QByteArray text = date;
    // For "Sun, 01 Mar 2026 12:00:00 +0000", what follows the comma, simplified, gives "01", "Mar"
    // and "2026" as the first three parts. The time and zone are ignored.
    const qsizetype comma = text.indexOf(',');
    if (comma >= 0) {
        text = text.mid(comma + 1);  // the weekday
    }
    const QList<QByteArray> parts = text.simplified().split(' ');
    if (parts.size() < 3) {
        return std::nullopt;
    }
    const std::optional<int> day = Digits(parts[0]);
    // Upper-casing lets "mar" or "Mar" match the table.
    const QByteArray monthName = parts[1].toUpper();
    std::optional<int> year = Digits(parts[2]);
    int month = 0;
    for (size_t i = 0; i < MonthNames.size(); ++i) {
        if (monthName == MonthNames[i]) {
            month = static_cast<int>(i) + 1;
        }
    }
    if (!day || !year || month == 0) {
        return std::nullopt;
    }
    // A year of one or two digits goes into the current century: "26" read during 2025 becomes
    // 2000 + 26 = 2026.
    if (parts[2].size() <= 2) {
        *year += QDate::currentDate().year() / 100 * 100;
    }
    const QDate result(*year, month, *day);
    // Impossible days such as 31 Apr make QDate invalid and count as unreadable.
    if (!result.isValid()) {
        return std::nullopt;
    }
    return result;
}

TNNTPFilter::TNNTPFilter(QObject* owner) : TNNTPClient(owner) {
    // Owners hook OnFilteredDataOutput, which this handler feeds.
    OnDataOutput = [this](TDocOutput& DocOutput) { HandleDataOutput(DocOutput); };
}

TNNTPFilter::~TNNTPFilter() {
    OnFilteredDataOutput = nullptr;
}

void TNNTPFilter::SetDiscardContaining(const QString& value) {
    // A blank text ends the exclusion: an emptied word file must not leave last run's words on.
    FExcludeWords = BuildWords(value, FDiscardContaining);
}

void TNNTPFilter::SetDiscardNotContaining(const QString& value) {
    FIncludeWords = BuildWords(value, FDiscardNotContaining);
}

QStringList TNNTPFilter::BuildWords(const QString& value, QString& stored) const {
    // simplified() collapses whitespace to single blanks, so the split yields no empty words. The
    // case is folded with the FCaseSensitive in force now, so changing it later leaves these words
    // unchanged.
    const QString text = value.simplified();
    stored = FCaseSensitive ? text : text.toUpper();
    return stored.isEmpty() ? QStringList() : stored.split(u' ');
}

QString TNNTPFilter::Compared(const QByteArray& field) const {
    const QString text = FieldText(field);
    return FCaseSensitive ? text : text.toUpper();
}

bool TNNTPFilter::OlderThanTest(const TXOverRecord& record) const {
    // A limit of zero or less disables the test.
    if (FDiscardOlderThan <= 0) {
        return false;
    }
    const std::optional<QDate> day = OverviewDate(record.Date);
    if (!day) {
        return false;  // an unreadable date keeps the article
    }
    // With a limit of 7, an article 8 days old is discarded and one 7 days old is kept. A future
    // date gives a negative count and is kept.
    return day->daysTo(QDate::currentDate()) > FDiscardOlderThan;
}

bool TNNTPFilter::ContainingTest(const TXOverRecord& record) const {
    if (FExcludeWords.isEmpty()) {
        return false;
    }
    // Both fields are decoded and case-folded once per record, not once per word.
    const QString subject = Compared(record.Subject);
    const QString from = Compared(record.From);
    for (const QString& word : FExcludeWords) {
        if (HoldsWord(subject, word) || HoldsWord(from, word)) {
            return true;
        }
    }
    return false;
}

bool TNNTPFilter::NotContainingTest(const TXOverRecord& record) const {
    if (FIncludeWords.isEmpty()) {
        return false;
    }
    const QString subject = Compared(record.Subject);
    const QString from = Compared(record.From);
    for (const QString& word : FIncludeWords) {
        if (HoldsWord(subject, word) || HoldsWord(from, word)) {
            // One matching word in either field keeps the article.
            return false;
        }
    }
    return true;
}

bool TNNTPFilter::TooLongTest(const TXOverRecord& record) const {
    if (FMaxArticleLines <= 0) {
        return false;
    }
    bool ok = false;
    // trimmed() lets a count padded with blanks, or followed by a CR, still read.
    const int lines = record.Lines.trimmed().toInt(&ok);
    return ok && lines > FMaxArticleLines;  // an unreadable count keeps the article
}

bool TNNTPFilter::Accepts(const TXOverRecord& record) const {
    if (!FFilteringEnabled) {
        return true;
    }
    // All four tests run with no early exit; any one of them discards.
    const bool older = OlderThanTest(record);
    const bool containing = ContainingTest(record);
    const bool notContaining = NotContainingTest(record);
    const bool tooLong = TooLongTest(record);
    return !older && !containing && !notContaining && !tooLong;
}

void TNNTPFilter::HandleDataOutput(TDocOutput& DocOutput) {
    if (DocOutput.CommandState != ssXover) {
        if (OnFilteredDataOutput) {
            // The callback is copied first, so a handler that reassigns OnFilteredDataOutput does
            // not destroy the function while it runs.
            const TDataOutput call = OnFilteredDataOutput;
            call(DocOutput);
        }
        return;
    }
    switch (DocOutput.Stage) {
        case 0:
            // Stage 0 opens a new XOVER reply, so numbers and line state from the previous one go.
            FArticleNumbers.clear();
            FPartialLine.clear();
            FLineCut = false;
            return;
        case 1:
            TakeOverview(DocOutput.Text);
            return;
        default:
            if (!FPartialLine.isEmpty()) {
                TakeOverviewLine(FPartialLine);  // a last line without its line end
            }
            FPartialLine.clear();
            FLineCut = false;
            // The overview was consumed chunk by chunk, so the closing notice carries no text, and
            // ArticleNumbers is complete.
            DocOutput.Text.clear();
            if (OnFilteredDataOutput) {
                const TDataOutput call = OnFilteredDataOutput;
                call(DocOutput);
            }
            return;
    }
}

void TNNTPFilter::TakeOverview(QByteArrayView data) {
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = data.indexOf('\n', start);
        if (end < 0) {
            break;
        }
        const QByteArrayView rest = data.sliced(start, end - start);
        // A line wholly inside this chunk is handed on without copying. One begun in an earlier
        // chunk is completed in FPartialLine first.
        if (FPartialLine.isEmpty()) {
            TakeOverviewLine(rest);
        } else {
            // Once cut, the rest of the line up to its newline is skipped.
            if (!FLineCut) {
                FPartialLine.append(
                    rest.first(std::min(rest.size(), MaxOverviewLine - FPartialLine.size())));
            }
            TakeOverviewLine(FPartialLine);
            FPartialLine.clear();
            FLineCut = false;
        }
        start = end + 1;
    }
    // The tail waits for the next chunk. With 65,000 bytes held and a 1,000-byte tail, only 536
    // are appended, the buffer reaches 65,536, and FLineCut blocks further appends until the
    // newline.
    if (start < data.size() && !FLineCut) {
        const QByteArrayView rest = data.sliced(start);
        FPartialLine.append(
            rest.first(std::min(rest.size(), MaxOverviewLine - FPartialLine.size())));
        FLineCut = FPartialLine.size() >= MaxOverviewLine;
    }
}

void TNNTPFilter::TakeOverviewLine(QByteArrayView line) {
    // Splitting on the newline leaves a CRLF line's CR, which would otherwise stay on the last
    // field read.
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    const TXOverRecord record = ParseOverviewLine(line.toByteArray());
    // Not an article number (the end line ".", or a damaged line): nothing to fetch.
    const std::optional<int> number = ArticleNumber(record.Number.trimmed());
    if (number && Accepts(record)) {
        // Accepted numbers accumulate in overview order; the line itself is not kept.
        FArticleNumbers.push_back(*number);
    }
}
