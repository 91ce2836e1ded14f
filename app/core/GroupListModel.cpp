#include "GroupListModel.h"

#include <algorithm>

#include "Fat.h"

TGroupListModel::TGroupListModel(const TFat& groupList, QObject* parent)
    : QAbstractListModel(parent), FGroupList(groupList) {}

void TGroupListModel::SetRowCount(int count) {
    beginResetModel();
    FRowCount = std::max(count, 0);
    endResetModel();
}

int TGroupListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : FRowCount;
}

QVariant TGroupListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= FRowCount) {
        return {};
    }
    return FGroupList.SubscribedName(index.row());
}

QVariant TGroupListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        return QStringLiteral("  Scheduled Groups");
    }
    return {};
}
