#include "Subscriptions.h"

#include <QHash>
#include <vector>

#include "Fat.h"

TSubscriptionChange ChangeSubscriptions(TFat& list, const QStringList& names, bool subscribe) {
    list.SetFilter(QString());
    // One pass over the list, however many names: a big provider lists 150,000 groups.
    QHash<QString, std::vector<int>> rows;
    for (const QString& name : names) {
        rows.insert(name, {});
    }
    for (int row = 0; row < list.ViewCount(); ++row) {
        const auto found = rows.find(list.ViewName(row));
        if (found != rows.end()) {
            found->push_back(row);  // a list loaded twice into one file holds a name twice
        }
    }
    TSubscriptionChange change;
    for (const QString& name : names) {
        if (rows.value(name).empty() && !change.Unknown.contains(name)) {
            change.Unknown << name;
        }
    }
    if (!change.Unknown.isEmpty()) {
        return change;
    }
    for (const QString& name : names) {
        if (change.Changed.contains(name) || change.Unchanged.contains(name)) {
            continue;  // named twice
        }
        bool changed = false;
        for (const int row : rows.value(name)) {
            if (list.IsViewSubscribed(row) != subscribe) {
                subscribe ? list.SubscribeView(row) : list.UnsubscribeView(row);
                changed = true;
            }
        }
        (changed ? change.Changed : change.Unchanged) << name;
    }
    return change;
}
