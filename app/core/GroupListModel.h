// The main window's list of scheduled groups: the subscribed names of its group list, as many
// rows as it is told, so a long list costs nothing until rows are drawn.
#pragma once

#include <QAbstractListModel>

class TFat;

class TGroupListModel : public QAbstractListModel {
public:
    explicit TGroupListModel(const TFat& groupList, QObject* parent = nullptr);

    // The list's row count; rows beyond the group list's subscribed names show nothing.
    void SetRowCount(int count);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    const TFat& FGroupList;
    int FRowCount = 0;
};
