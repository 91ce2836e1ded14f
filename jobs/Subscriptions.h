// Marking groups of the group list by name, as the command line does; the subscription dialog
// marks rows of its views instead.
#pragma once

#include <QString>
#include <QStringList>

class TFat;

struct TSubscriptionChange {
    QStringList Unknown;    // named but not in the list: then nothing was marked
    QStringList Changed;    // marked or unmarked by this change
    QStringList Unchanged;  // were so already
};

// Marks every group of the list that bears one of the names, or clears its mark; all or nothing:
// when a name is not in the list, the list is left as it was. The view shows all names after.
TSubscriptionChange ChangeSubscriptions(TFat& list, const QStringList& names, bool subscribe);
