// TNNTPFilter: the client that decides from a group's overview alone which articles to fetch.
// It takes over the client's OnDataOutput, runs every overview line of an XOVER reply through
// the user's rules as the line arrives and leaves the accepted article numbers in
// ArticleNumbers; every other reply piece goes on to OnFilteredDataOutput unchanged.
//
// Only the accepted numbers and at most one unfinished line are kept, never the overview
// itself: a group of a hundred thousand articles costs no more memory than a small one beyond
// its numbers. So the end-of-XOVER notice no longer carries the overview text.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "NNTPClient.h"

// One overview line. Fields 5 and 6 (message-id and references) are not kept.
struct TXOverRecord {
    QByteArray Number;
    QByteArray Subject;
    QByteArray From;
    QByteArray Date;
    QByteArray MessageID;
    QByteArray References;
    QByteArray Bytes;
    QByteArray Lines;
};

// Cuts an overview line (without its line end) into its record; absent fields are empty.
TXOverRecord ParseOverviewLine(const QByteArray& line);

// The day an overview date names ("Sun, 01 Mar 2026 12:00:00 +0000", or without the weekday);
// nothing when it cannot be read. The month must be one of the three-letter English names; a
// two-digit year lies in the current century.
std::optional<QDate> OverviewDate(const QByteArray& date);

class TNNTPFilter : public TNNTPClient {
public:
    explicit TNNTPFilter(QObject* owner = nullptr);
    ~TNNTPFilter() override;

    // When false, words and the compared fields are upper-cased before matching. Set it before
    // the words.
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool value) { FCaseSensitive = value; }
    // Discards articles whose overview line count is greater; 0 is no limit.
    int MaxArticleLines() const { return FMaxArticleLines; }
    void SetMaxArticleLines(int value) { FMaxArticleLines = value; }
    // Blank-separated words, each matched as a whole word (not inside a longer one) anywhere in
    // the subject or author. A blank text leaves no such test.
    QString DiscardContaining() const { return FDiscardContaining; }
    void SetDiscardContaining(const QString& value);
    // Blank-separated words of which the subject or author must hold one as a whole word; a blank
    // text means no such test.
    QString DiscardNotContaining() const { return FDiscardNotContaining; }
    void SetDiscardNotContaining(const QString& value);
    // Discards articles dated more than this many days before today; 0 is no limit.
    int DiscardOlderThan() const { return FDiscardOlderThan; }
    void SetDiscardOlderThan(int value) { FDiscardOlderThan = value; }
    // Kept for the owner; no rule reads them.
    int MaxArticlesPerGroup() const { return FMaxArticlesPerGroup; }
    void SetMaxArticlesPerGroup(int value) { FMaxArticlesPerGroup = value; }
    int MaxArticlesTotal() const { return FMaxArticlesTotal; }
    void SetMaxArticlesTotal(int value) { FMaxArticlesTotal = value; }
    bool FilterArticleBody() const { return FFilterArticleBody; }
    void SetFilterArticleBody(bool value) { FFilterArticleBody = value; }
    bool Soundex() const { return FSoundex; }
    void SetSoundex(bool value) { FSoundex = value; }
    // When false every overview line is accepted.
    bool FilteringEnabled() const { return FFilteringEnabled; }
    void SetFilteringEnabled(bool value) { FFilteringEnabled = value; }

    // Every reply piece that is not part of an XOVER reply, unchanged; and once at the end of each
    // XOVER reply, Stage 2 with CommandState ssXover and an empty Text, ArticleNumbers complete.
    TDataOutput OnFilteredDataOutput;

    // An overview line longer than this is cut here: it still names its article, and a server
    // that never ends a line cannot make the filter buffer without bound.
    static constexpr qsizetype MaxOverviewLine = 64 * 1024;

    // The article numbers accepted from the last XOVER reply, in overview order.
    std::vector<int>& ArticleNumbers() { return FArticleNumbers; }
    const std::vector<int>& ArticleNumbers() const { return FArticleNumbers; }

    // The word lists as the setters built them.
    const QStringList& ExcludeWords() const { return FExcludeWords; }
    const QStringList& IncludeWords() const { return FIncludeWords; }

    // The four rules, in the order they are run; each answers whether to discard.
    bool OlderThanTest(const TXOverRecord& record) const;
    bool ContainingTest(const TXOverRecord& record) const;
    bool NotContainingTest(const TXOverRecord& record) const;
    bool TooLongTest(const TXOverRecord& record) const;
    // True when the record's article is to be fetched.
    bool Accepts(const TXOverRecord& record) const;

private:
    // Owners use OnFilteredDataOutput; this one is the filter's own.
    using TNNTPClient::OnDataOutput;

    void HandleDataOutput(TDocOutput& DocOutput);
    void TakeOverview(QByteArrayView data);
    void TakeOverviewLine(QByteArrayView line);
    QString Compared(const QByteArray& field) const;
    // The words of the text, upper-cased unless CaseSensitive; stores the text they came from.
    QStringList BuildWords(const QString& value, QString& stored) const;

    bool FCaseSensitive = false;
    int FMaxArticleLines = 0;
    QString FDiscardContaining;
    QString FDiscardNotContaining;
    int FDiscardOlderThan = 0;
    int FMaxArticlesPerGroup = 0;
    int FMaxArticlesTotal = 0;
    bool FFilterArticleBody = false;
    bool FSoundex = false;
    bool FFilteringEnabled = false;

    QStringList FExcludeWords;
    QStringList FIncludeWords;
    QByteArray FPartialLine;  // the overview line still without its line end
    bool FLineCut = false;    // the partial line reached MaxOverviewLine
    std::vector<int> FArticleNumbers;
};
