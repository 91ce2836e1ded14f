#pragma once

#include <QString>

// A group to add to the store, as the upstream server listed it.
struct TNewsGroup {
    QString GroupName;
    QString DateCreated;
    QString TimeZone;
    QString Distribution;
    QString Posting;
};

// A selected group: what the local server's GROUP reports and the download's state.
struct TGroup {
    int Count = 0;
    int First = 0;    // lowest local article number, 0 when there is none
    int Last = 0;     // highest local article number, 0 when there is none
    int GroupNo = 0;  // 0: no such group
    QString GroupName;
    QString Posting;
    QString LastDownload;
    int LastArticle = 0;  // upstream number of the last article downloaded
    QString DateCreated;  // as the upstream server's list gave it ("yymmdd")
};
