// What the store keeps beside its articles so that serving them reads no more than it sends:
// the size of each body as newsreaders get it (the overview's byte count), and each group's
// number of articles (GROUP's count). A store of an earlier version has them counted once, when
// it is brought up to date.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class TSqliteDatabase;

// The size of a body as newsreaders get it: as stored when its article kept the header block,
// else without the blanks and control characters at either end, as it is read back.
size_t ServedBodySize(std::string_view body, bool hasHeaderBlock);

// The table of counts per group and the triggers on the article table that keep it, so that
// every writer keeps it right, raw SQL and earlier versions of the program included.
std::string ArticleCountSql();

// Counts the body of every article whose size is not known (BodyBytes < 0).
void CountBodySizes(TSqliteDatabase& db);

// Counts every group's articles afresh.
void CountGroupArticles(TSqliteDatabase& db);
