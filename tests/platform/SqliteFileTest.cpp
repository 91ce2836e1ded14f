#include <gtest/gtest.h>

#include <QFile>
#include <functional>

#include "ProgramHome.h"
#include "Sqlite.h"

namespace {

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A database of some hundred pages, closed, so everything is in the file itself.
void MakeDatabase(const QString& path) {
    TSqliteDatabase db(path);
    db.Exec("CREATE TABLE article(recno INTEGER PRIMARY KEY, text TEXT NOT NULL)");
    db.Exec("CREATE TABLE setting(name TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID");
    db.Exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
        "INSERT INTO article SELECT i, printf('%0200d', i) FROM n");
}

}  // namespace

TEST(SqliteFile, DamageIsFoundInTheHeaderAndAtTheEdgesWithoutTouchingTheFile) {
    const QString path = ProgramHome() + QStringLiteral("Check.db");
    struct TCase {
        const char* What;
        std::function<void()> Arrange;
        QString Damage;
    } cases[] = {
        {"no file", [] {}, QString()},
        {"an empty file", [&] { WriteAll(path, {}); }, QString()},
        {"a whole database", [&] { MakeDatabase(path); }, QString()},
        {"garbage over its header",
         [&] {
             MakeDatabase(path);
             QByteArray bytes = ReadAll(path);
             bytes.replace(0, 100, QByteArray(100, 'x'));
             WriteAll(path, bytes);
         },
         QStringLiteral("file is not a database")},
        {"a file cut to half its length",
         [&] {
             MakeDatabase(path);
             WriteAll(path, ReadAll(path).left(ReadAll(path).size() / 2));
         },
         QStringLiteral("database disk image is malformed")},
        {"a text file", [&] { WriteAll(path, QByteArray(4096, '\n')); },
         QStringLiteral("file is not a database")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        for (const char* suffix : {"", "-wal", "-shm"}) {
            QFile::remove(path + QLatin1String(suffix));
        }
        c.Arrange();
        const QByteArray before = ReadAll(path);
        EXPECT_EQ(SqliteFileDamage(path), c.Damage);
        EXPECT_EQ(ReadAll(path), before);
    }
}
