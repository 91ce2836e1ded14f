#include "CleanupActions.h"

#include "Fat.h"
#include "MaintenanceServer.h"
#include "ReplyQueue.h"

int PurgeAllData() {
    TMaintenanceServer().Purge(true);
    TFat groupList;
    groupList.Open(GroupListPath());
    groupList.Clear();
    groupList.Save(GroupListPath());
    return DeleteReplyQueue();
}

void PurgeArticles() {
    TMaintenanceServer().Purge(false);
}

int PurgeReplies() {
    return DeleteReplyQueue();
}

int DeleteOldArticles(int days, const QDate& today) {
    return TMaintenanceServer().DeleteArticlesStoredBefore(today.addDays(-days));
}
