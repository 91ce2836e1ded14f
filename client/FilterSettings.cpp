/*
 * Reads and writes the download filter's settings: two word files of CR LF lines in the program's
 * directory, and the filter fields of the options record through TNNTPConfig. ReadFilterFields
 * fills the dialog's fields from both sources. SaveFilterFields checks the two limits before
 * anything is written, then writes both word files and then the options. LoadFilter gives a
 * TNNTPFilter the first line of each word file and the stored limits before a download.
 */
#include "FilterSettings.h"

#include <QFile>
#include <QSaveFile>
#include <exception>
#include <optional>

#include "Config.h"
#include "FirstRun.h"
#include "NNTPFilter.h"
#include "ProgramHome.h"

namespace {

// A whole number of at least 0, as the limits take it.
std::optional<int> Count(const QString& text) {
    bool ok = false;
    // Surrounding blanks are allowed: " 12 " gives 12. "", "1.5" and "-3" all give no value.
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok || value < 0) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

QString FilterFilePath(const char* fileName) {
    return ProgramDirectory() + QLatin1String(fileName);
}

bool ReadFilterWordFile(const QString& path, QStringList& lines) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return false;
    }
    QString text = QString::fromUtf8(bytes);
    // CR LF has to be replaced before a lone CR. The other order would turn "a\r\nb" into "a\n\nb"
    // and add an empty line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    // Only one final line end is dropped, so "a\r\nb\r\n" gives two lines. An empty file gives no
    // lines rather than one empty line.
    if (text.endsWith(u'\n')) {
        text.chop(1);
    }
    lines = text.isEmpty() ? QStringList() : text.split(u'\n');
    return true;
}

bool WriteFilterWordFile(const QString& path, const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += line.toUtf8() + "\r\n";
    }
    // The user's own words: private, like everything else in the home.
    try {
        // If the private file cannot be created, false comes back before anything is written.
        CreatePrivateFile(path);
    } catch (const std::exception&) {
        return false;
    }
    // Written aside and put in place whole, so a failure never leaves half a word list.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

QString ReadFilterWords(const QString& path) {
    QStringList lines;
    if (!ReadFilterWordFile(path, lines) || lines.isEmpty()) {
        return {};
    }
    return lines.first();
}

void LoadFilter(TNNTPFilter& filter, const TOptionsData& options) {
    // With filtering off, the words and limits already in the filter are left as they are.
    if (options.FilterEnabled == 0) {
        filter.SetFilteringEnabled(false);
        return;
    }
    const QString exclude = ReadFilterWords(FilterFilePath(FilterExcludeFile));
    const QString include = ReadFilterWords(FilterFilePath(FilterIncludeFile));
    // Case-insensitivity is set before the words are handed over.
    filter.SetCaseSensitive(false);
    filter.SetFilteringEnabled(true);
    filter.SetDiscardContaining(exclude);
    filter.SetDiscardNotContaining(include);
    filter.SetDiscardOlderThan(options.FilterMaxDays);
    filter.SetMaxArticleLines(options.FilterMaxLines);
}

void ReadFilterFields(TFilterFields& fields) {
    TOptionsData options = TOptionsData::Zero();
    TNNTPConfig().ReadOptions(options);
    fields.EnableFiltering = options.FilterEnabled != 0;
    if (options.FilterMaxDays != 0) {
        fields.FilterOlderThan = QString::number(options.FilterMaxDays);
    }
    if (options.FilterMaxLines != 0) {
        fields.FilterLongerThan = QString::number(options.FilterMaxLines);
    }
    // The accept list is read only when the ignore list could be read.
    if (ReadFilterWordFile(FilterFilePath(FilterExcludeFile), fields.Ignore)) {
        ReadFilterWordFile(FilterFilePath(FilterIncludeFile), fields.Accept);
    }
    fields.ArticleLimitChecked = options.ArticleLimit != 0;
    if (fields.ArticleLimitChecked) {
        fields.ArticleLimit = QString::number(options.ArticleLimit);
    }
}

QString FilterFieldMessage(TFilterFieldError error) {
    switch (error) {
        case TFilterFieldError::ffeNone:
            break;
        case TFilterFieldError::ffeLongerThan:
            return QStringLiteral(
                "Parlowen could not accept a filter. Please check the longer than field.");
        case TFilterFieldError::ffeOlderThan:
            return QStringLiteral(
                "Parlowen could not accept a filter. Please check the days old field.");
    }
    return {};
}

TFilterSaveResult SaveFilterFields(TFilterFields& fields) {
    TFilterSaveResult result;
    TOptionsData options = TOptionsData::Zero();
    // The stored record is read first, so the options this dialog does not show are written back
    // unchanged, and a blank limit keeps its stored value.
    TNNTPConfig().ReadOptions(options);
    options.FilterEnabled = fields.EnableFiltering ? 1 : 0;

    // Longer-than is checked first, so when both limits are bad the error names it. Either error
    // returns before any file or option is written.
    if (!fields.FilterLongerThan.trimmed().isEmpty()) {
        const std::optional<int> lines = Count(fields.FilterLongerThan);
        if (!lines) {
            result.Error = TFilterFieldError::ffeLongerThan;
            return result;
        }
        options.FilterMaxLines = *lines;
    }
    if (!fields.FilterOlderThan.trimmed().isEmpty()) {
        const std::optional<int> days = Count(fields.FilterOlderThan);
        if (!days) {
            result.Error = TFilterFieldError::ffeOlderThan;
            return result;
        }
        options.FilterMaxDays = *days;
    }

    const QString excludePath = FilterFilePath(FilterExcludeFile);
    const QString includePath = FilterFilePath(FilterIncludeFile);
    // Because of &&, the include file is not written when the exclude file fails.
    result.WordsSaved = WriteFilterWordFile(excludePath, fields.Ignore) &&
                        WriteFilterWordFile(includePath, fields.Accept);
    if (!result.WordsSaved) {
        // The words would silently stay as they were; the user has to know.
        result.WordsProblem =
            QStringLiteral("Parlowen could not save the filter words to %1 and %2.")
                .arg(excludePath, includePath);
    }

    if (fields.ArticleLimitChecked) {
        // When the box is checked, "abc" or "-3" resets the field to "50" and stores 50. When it
        // is unchecked, 0 is stored whatever the field holds.
        const std::optional<int> limit = Count(fields.ArticleLimit);
        if (!limit) {
            fields.ArticleLimit = QStringLiteral("50");
        }
        options.ArticleLimit = limit.value_or(50);
    } else {
        options.ArticleLimit = 0;
    }
    // The options are written even when the word files failed.
    TNNTPConfig().WriteOptions(options);
    return result;
}
