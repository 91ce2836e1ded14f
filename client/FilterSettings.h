// The download filter's settings: the two word files in the program's directory, the option
// fields of the filters dialog, and loading both into the filter before a download. The dialog
// itself only wires its controls to these functions.
#pragma once

#include <QString>
#include <QStringList>

#include "OptionsData.h"

class TNNTPFilter;

// Words whose articles are not fetched, and words one of which an article must carry.
inline constexpr char FilterExcludeFile[] = "FilterExclude.Dat";
inline constexpr char FilterIncludeFile[] = "FilterInclude.Dat";

// Where the program keeps a word file.
QString FilterFilePath(const char* fileName);

// The lines of a word file; false (and `lines` untouched) when it cannot be read.
bool ReadFilterWordFile(const QString& path, QStringList& lines);
// Writes the lines, each ended by CR LF; false when the file could not be written whole.
bool WriteFilterWordFile(const QString& path, const QStringList& lines);
// The first line of a word file, which is what a download uses; empty when the file is
// missing, empty or unreadable.
QString ReadFilterWords(const QString& path);

// Before a download: with filtering on, the words of both files (upper-cased, as the filter is
// made case-insensitive first) and the age and length limits; with filtering off, only that.
void LoadFilter(TNNTPFilter& filter, const TOptionsData& options);

// The filters dialog's fields, as its controls show them.
struct TFilterFields {
    bool EnableFiltering = false;      // cbEnableFiltering
    QString FilterLongerThan;          // txtFilterLongerThan
    QString FilterOlderThan;           // txtFilterOlderThan
    QStringList Ignore;                // memoIgnore
    QStringList Accept;                // memoAccept
    bool ArticleLimitChecked = false;  // cbArticleLimit
    QString ArticleLimit;              // txtArticleLimit
};

// When the dialog is activated: the stored options and the word files into the fields. A zero
// limit leaves its field as it was; a word file that cannot be read leaves its memo, and the
// memo read after it, as they were.
void ReadFilterFields(TFilterFields& fields);

// The field that holds a value the dialog cannot accept; it gets the focus.
enum class TFilterFieldError { ffeNone, ffeLongerThan, ffeOlderThan };

// What the user is told about a field at fault.
QString FilterFieldMessage(TFilterFieldError error);

struct TFilterSaveResult {
    TFilterFieldError Error = TFilterFieldError::ffeNone;  // when set, nothing was saved
    bool WordsSaved = true;  // false: the word files could not be written; the rest was saved
    QString WordsProblem;    // what to tell the user then
};

// When OK is pressed: checks the limits (a blank one keeps the stored value), writes the word
// files and the options. A limit that is not a whole number of at least 0 is named in the result
// and nothing is saved. An article limit that is no such number becomes 50. Shows nothing: the
// dialog tells the user.
TFilterSaveResult SaveFilterFields(TFilterFields& fields);
