// The store engine's two hot paths: storing downloaded articles one transaction at a time, and
// listing a large group's articles in number order (what selecting a group costs).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>
#include <string>

#include "Engine.h"

namespace {

struct TBenchStore {
    QTemporaryDir Home;
    std::string Directory;
    TEngineContext* Context;
    TDataFile* Article;

    // The directory path ends in a slash, so "ARTICLE" appended to it names a file inside the
    // temporary directory.
    TBenchStore() {
        Directory = (Home.path() + QStringLiteral("/")).toStdString();
        Context = code4initP();
        code4autoOpen(Context, 0);
        Article = d4open(Context, (Directory + "ARTICLE").c_str());
    }
    // The member QTemporaryDir is destroyed after this body runs, so the engine is undone before
    // its files are removed.
    ~TBenchStore() { code4initUndoP(Context); }

    // Each call writes one whole record, from appendStart to unlock, so each iteration of
    // BM_AppendArticleWith2KBody pays the full cost of one article.
    void Append(int group, int number, const std::string& body) {
        const std::string id = "<" + std::to_string(number) + ".bench@example.org>";
        d4appendStart(Article, 0);
        f4assignLong(d4field(Article, "GroupNo"), group);
        f4assignLong(d4field(Article, "ArticleNo"), number);
        f4assign(d4field(Article, "ArticleFro"), "Some Body <somebody@example.org>");
        f4assign(d4field(Article, "DateCreate"), "12/12/2026");
        f4assign(d4field(Article, "TimeCreate"), "16:49:34");
        f4assign(d4field(Article, "DateTimeCr"), "Sat, 12 Dec 2026 16:49:34 +0000");
        f4assign(d4field(Article, "Subject"), "Re: a subject line of ordinary length for a thread");
        f4assign(d4field(Article, "MessageId"), id.c_str());
        f4assign(d4field(Article, "Reference"), "<1.bench@example.org> <2.bench@example.org>");
        f4assign(d4field(Article, "Lines"), "40");
        f4memoAssign(d4field(Article, "MessageTex"), body.c_str());
        f4memoAssign(d4field(Article, "Path"), "news.example.org!not-for-mail");
        f4memoAssign(d4field(Article, "Newsgroups"), "comp.lang.c");
        d4append(Article);
        d4unlock(Article);
    }
};

void BM_AppendArticleWith2KBody(benchmark::State& state) {
    TBenchStore store;
    const std::string body(2048, 'x');
    int number = 0;
    for (auto _ : state) {
        store.Append(1, ++number, body);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendArticleWith2KBody)->Unit(benchmark::kMicrosecond);

void BM_GroupArticleListAt100k(benchmark::State& state) {
    TBenchStore store;
    const std::string body(2048, 'x');
    const int articles = static_cast<int>(state.range(0));
    // With 100000 this stores group 1's articles 1 to 100000, plus group 2's articles 1 to 10000
    // after every tenth one: 110,000 records, so the query must skip the other group's records.
    for (int n = 1; n <= articles; ++n) {
        store.Append(1, n, body);
        if (n % 10 == 0) {
            store.Append(2, n / 10, body);  // another group's articles in between
        }
    }
    for (auto _ : state) {
        // The relation is built, queried, sorted and freed inside each iteration, so setting up
        // the selection is part of what is timed.
        TRelation* relation = relate4init(store.Article);
        relate4querySet(relation, "(GROUPNO = 1).AND.(DATECREATE>=STOD(\"\"))");
        relate4sortSet(relation, "ARTICLE->ARTICLENO");
        TField* number = d4field(store.Article, "ARTICLENO");
        TField* messageId = d4field(store.Article, "MESSAGEID");
        long sum = 0;
        size_t idBytes = 0;
        // The article number and the Message-ID length are added up so that the reads cannot be
        // optimised away.
        for (int rc = relate4top(relation); rc == r4Success; rc = relate4skip(relation, 1)) {
            sum += f4int(number);
            idBytes += std::string(f4str(messageId)).size();
        }
        relate4free(relation, 0);
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(idBytes);
    }
    // Items count only group 1's articles: 5 iterations × 100000 = 500,000.
    state.SetItemsProcessed(state.iterations() * articles);
}
// The iteration count is fixed at 5 because each pass walks 100,000 records.
BENCHMARK(BM_GroupArticleListAt100k)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
