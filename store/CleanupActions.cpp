#include "CleanupActions.h"

#include "Fat.h"
#include "MaintenanceServer.h"
#include "ReplyQueue.h"

void PurgeAllData() {
    TMaintenanceServer().Purge(true);
    TFat groupList;
    groupList.Open(GroupListPath());
    groupList.Clear();
    groupList.Save(GroupListPath());
    DeleteReplyQueue();
}

void PurgeArticles() {
    TMaintenanceServer().Purge(false);
}

int PurgeReplies() {
    return DeleteReplyQueue();
}
