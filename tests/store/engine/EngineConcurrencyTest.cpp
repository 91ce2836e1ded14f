#include <atomic>
#include <thread>

#include "EngineFixture.h"

// The local server reads while a download writes: neither may see "database is locked", and
// the reader must only ever see whole records in order.
TEST(EngineConcurrency, AReaderAndAWriterInTwoThreadsThroughTenThousandAppends) {
    constexpr int Appends = 10000;
    StoreDirectory();
    { NewContext(); }
    std::atomic<bool> writing{true};
    std::string writerError, readerError;
    int readerPasses = 0;

    std::thread writer([&] {
        try {
            TContextPtr context = NewContext();
            TDataFile* article = Open(context.get(), "ARTICLE");
            for (int n = 1; n <= Appends; ++n) {
                AppendArticle(article, {1, n, "<" + std::to_string(n) + "@x>", "01/03/2026",
                                        std::string(2000, static_cast<char>('a' + n % 26))});
            }
        } catch (const std::exception& e) {
            writerError = e.what();
        }
        writing = false;
    });
    std::thread reader([&] {
        try {
            size_t lastCount = 0;
            while (writing || readerPasses == 0) {
                TContextPtr context = NewContext();  // one per command, as the server does
                TDataFile* article = Open(context.get(), "ARTICLE");
                TRelation* relation = relate4init(article);
                relate4querySet(relation, "(GROUPNO = 1).AND.(DATECREATE>=STOD(\"\"))");
                relate4sortSet(relation, "ARTICLE->ARTICLENO");
                size_t count = 0;
                for (int rc = relate4top(relation); rc == r4Success;
                     rc = relate4skip(relation, 1)) {
                    const long number = f4int(d4field(article, "ArticleNo"));
                    ++count;
                    if (number != static_cast<long>(count) ||
                        f4str(d4field(article, "MessageId")) !=
                            "<" + std::to_string(number) + "@x>") {
                        throw std::runtime_error("record " + std::to_string(count) +
                                                 " is not whole");
                    }
                    if (count % 500 == 0) {  // now and then check a body too
                        const std::string body = f4memoStr(d4field(article, "MessageTex"));
                        if (body != std::string(2000, static_cast<char>('a' + number % 26))) {
                            throw std::runtime_error("torn body");
                        }
                    }
                }
                relate4free(relation, 0);
                if (count < lastCount) {
                    throw std::runtime_error("records went missing");
                }
                lastCount = count;
                ++readerPasses;
            }
        } catch (const std::exception& e) {
            readerError = e.what();
        }
    });
    writer.join();
    reader.join();
    EXPECT_EQ(writerError, "");
    EXPECT_EQ(readerError, "");
    EXPECT_GT(readerPasses, 0);

    TContextPtr context = NewContext();
    EXPECT_EQ(d4recCountDo(Open(context.get(), "ARTICLE")), Appends);
}
