#include "StartChecks.h"

#include <QSet>
#include <exception>

#include "Config.h"
#include "Fat.h"
#include "QueueWriter.h"
#include "StoreTables.h"

QString MendGroupList() {
    const QString name = GroupListPath();
    const QString files = QStringLiteral("%1.Dat and %1.Fat").arg(name);
    TFat list;
    if (!list.Open(name)) {
        return QStringLiteral(
                   "Parlowen's group list, %1, cannot be read, so no groups are listed "
                   "or served. Check that Parlowen may read and write it.")
            .arg(files);
    }
    const QString damage = list.Damage();
    if (damage.isEmpty()) {
        return {};
    }
    const int kept = list.ViewCount();
    QSet<QString> listed;
    for (int row = 0; row < kept; ++row) {
        listed.insert(list.ViewName(row));
    }
    int added = 0;
    std::vector<int> toSubscribe;
    try {
        for (const TStoredGroup& group : StoredGroups()) {
            if (listed.contains(group.Name) || !list.Add(group.Name)) {
                continue;
            }
            listed.insert(group.Name);
            if (group.Subscribed) {
                toSubscribe.push_back(kept + added);
            }
            ++added;
        }
        list.SetFilter(QString());  // rows are stored positions again, the added ones last
        for (const int row : toSubscribe) {
            list.SubscribeView(row);
        }
        list.Save(name);
    } catch (const std::exception& e) {
        return QStringLiteral(
                   "Parlowen's group list, %1, is damaged (%2) and could not be rebuilt "
                   "from the article store: %3")
            .arg(files, damage, QString::fromUtf8(e.what()));
    }
    const QString keptGroups =
        kept == 1 ? QStringLiteral("1 group") : QStringLiteral("%1 groups").arg(kept);
    return QStringLiteral(
               "Parlowen's group list, %1, was damaged (%2), so it has been rebuilt: %3 "
               "kept from it and %4 taken back from the article store, %5 of those "
               "subscribed.")
        .arg(files, damage, keptGroups, QString::number(added),
             QString::number(toSubscribe.size()));
}

TStartFindings CheckProgramFiles() {
    RemoveLeftOverPartials();
    TStartFindings findings;
    findings.Damage = StoreDamage();
    if (!findings.Damage.isEmpty()) {
        return findings;
    }
    for (const QString& note : {TNNTPConfig().ReadOptionsSizeProblem(), MendGroupList()}) {
        if (!note.isEmpty()) {
            findings.Notes << note;
        }
    }
    return findings;
}
