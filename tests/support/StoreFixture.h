// A store in the test's own home, prepared as on a first start, and helpers that fill it.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FirstRun.h"
#include "MaintenanceServer.h"
#include "QueryServer.h"
#include "Sqlite.h"

inline TArticle MakeArticle(const QByteArray& messageId, const QByteArray& body = "body") {
    TArticle article;
    article.ArticleFrom = "Some Body <somebody@example.org>";
    article.DateCreate = "01/03/2026";
    article.TimeCreate = "12:00:00";
    article.DateTimeCreate = "Sun, 01 Mar 2026 12:00:00 +0000";
    article.Subject = "Subject of " + messageId;
    article.MessageId = messageId;
    article.Newsgroups = "comp.lang.c";
    article.Path = "news.example.org!not-for-mail";
    article.Lines = "1";
    article.MessageText = body;
    return article;
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { PrepareFirstRun(); }

    // Adds groups "group.1" ... and returns nothing; their numbers are 1, 2, ... on a clean store.
    void AddGroups(int count) {
        TMaintenanceServer store;
        for (int i = 1; i <= count; ++i) {
            ASSERT_TRUE(
                store.AddNewsGroup({QStringLiteral("group.%1").arg(i), QStringLiteral("260301"),
                                    QString(), QString(), QStringLiteral("y")}));
        }
    }

    void StoreArticles(int groupNo, int count, const QByteArray& prefix = "a") {
        TMaintenanceServer store;
        for (int i = 1; i <= count; ++i) {
            ASSERT_TRUE(store.StoreArticle(
                MakeArticle("<" + prefix + QByteArray::number(i) + "@example.org>"), groupNo));
        }
    }

    // Runs SQL straight on the store file, as damage from outside would.
    static void Damage(const char* sql) {
        TSqliteDatabase db(ProgramDirectory() + QStringLiteral("Store.db"));
        db.Exec(sql);
    }
};
