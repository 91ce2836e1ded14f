// A store directory in the test's own home, an engine context set up as the store sets up its
// own, and helpers that write articles the way the store does.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <memory>
#include <string>
#include <vector>

#include "Engine.h"
#include "ProgramHome.h"
#include "Schema.h"

struct TContextCloser {
    void operator()(TEngineContext* context) const { code4initUndoP(context); }
};
using TContextPtr = std::unique_ptr<TEngineContext, TContextCloser>;

inline std::string StoreDirectory() {
    const QString directory = ProgramHome() + QStringLiteral("store/");
    QDir().mkpath(directory);
    return directory.toStdString();
}

inline TContextPtr NewContext() {
    TContextPtr context(code4initP());
    code4autoOpen(context.get(), 0);
    code4errTagName(context.get(), 1);
    return context;
}

inline TDataFile* Open(TEngineContext* context, const std::string& table) {
    return d4open(context, (StoreDirectory() + table).c_str());
}

struct TArticleRow {
    int Group;
    int Number;
    std::string MessageId;
    std::string Date = "01/03/2026";  // dd/mm/yyyy, as the receiver stores it
    std::string Body = "body";
};

inline void AppendArticle(TDataFile* article, const TArticleRow& row) {
    d4appendStart(article, 0);
    f4assignLong(d4field(article, "GroupNo"), row.Group);
    f4assignLong(d4field(article, "ArticleNo"), row.Number);
    f4assign(d4field(article, "MessageId"), row.MessageId.c_str());
    f4assign(d4field(article, "DateCreate"), row.Date.c_str());
    f4memoAssign(d4field(article, "MessageTex"), row.Body.c_str());
    d4append(article);
    d4unlock(article);
}

// "group:number" of every record the relation visits, in order.
inline std::vector<std::string> Visit(TDataFile* data, const char* filter,
                                      const char* sort = nullptr) {
    TRelation* relation = relate4init(data);
    relate4querySet(relation, filter);
    if (sort != nullptr) {
        relate4sortSet(relation, sort);
    }
    std::vector<std::string> visited;
    TField* group = d4field(data, "GROUPNO");
    TField* number = d4field(data, "ARTICLENO");
    for (int rc = relate4top(relation); rc == r4Success; rc = relate4skip(relation, 1)) {
        visited.push_back(std::to_string(f4int(group)) + ":" + std::to_string(f4int(number)));
    }
    relate4free(relation, 0);
    return visited;
}

class EngineTest : public ::testing::Test {
protected:
    TContextPtr Context = NewContext();
};
