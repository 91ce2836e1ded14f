// Morvane through its exports, as the program calls it: a catalogue in the current directory,
// readers' files in made-up trees and a home of their own, and the options it leaves.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Config.h"
#include "FirstRun.h"
#include "HostsFile.h"
#include "Morvane.h"
#include "ProfileFile.h"
#include "ReaderHome.h"

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

class MorvaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        PrepareFirstRun();
        SetOptions([](TOptionsData& options) {
            AssignField(options.LocalAddress, TOptionsData::MaxAddress, "parlowen.local");
            AssignField(options.LocalPort, TOptionsData::MaxPort, "1119");
            AssignField(options.HostAddress, TOptionsData::MaxAddress, "kept.example.org");
            options.ConnectionType = ctManual;
        });
    }

    template <typename TChange>
    static void SetOptions(TChange change) {
        TOptionsData options = TOptionsData::Zero();
        TNNTPConfig config;
        config.ReadOptions(options);
        change(options);
        config.WriteOptions(options);
    }
    static TOptionsData Options() {
        TOptionsData options = TOptionsData::Zero();
        TNNTPConfig().ReadOptions(options);
        return options;
    }
    void Catalogue(const QByteArray& text) { Home.File("Settings.Dat", text); }
    QString File(const QString& name, const QByteArray& text) { return Home.File(name, text); }
    static QByteArray Contents(const QString& path) { return TReaderHome::Contents(path); }
    static QString ReaderValue(const QString& key, const QString& name) {
        TRegistry registry(HKEY_CURRENT_USER);
        registry.OpenKey(key, false);
        return registry.ValueExists(name) ? registry.ReadString(name) : QStringLiteral("<none>");
    }
    static TRegDataType ReaderType(const QString& key, const QString& name) {
        TRegistry registry(HKEY_CURRENT_USER);
        registry.OpenKey(key, false);
        return registry.GetDataType(name);
    }

    TReaderHome Home;
    QTemporaryDir& Work = Home.Work;
};

TEST_F(MorvaneTest, ListsTheReadersFoundInCatalogueOrder) {
    Catalogue(
        "Registered\nUnregistered\nNo Path\nFile Reader\nPath Reader\nNo File Name\n"
        "[Settings]\n"
        "[Registered]\nType=Registry\nPath=Software\\Reader One\n"
        "[Unregistered]\nType=Registry\nPath=Software\\Nobody\n"
        "[No Path]\nType=Registry\nPath=\n"
        "[File Reader]\nType=IniFile\nIniFileName=reader.ini\n"
        "[Path Reader]\nType=TextFile\nIniFileName=~/.reader*rc\n"
        "[No File Name]\nType=TextFile\n");
    TRegistry(HKEY_CURRENT_USER).OpenKey("\\Software\\Reader One", true);
    File("drive/some/where/reader.ini", "");
    File("home/.readerrc", "");
    EXPECT_EQ(GetReadersList(), QStringList({"Registered", "File Reader", "Path Reader"}));
    EXPECT_EQ(GetIniFiles("Path Reader"), QStringList{Work.filePath("home/.readerrc")});
    EXPECT_EQ(GetIniFiles("File Reader"),
              QStringList{Work.filePath("drive/some/where/reader.ini")});
    EXPECT_TRUE(GetExeFiles("File Reader").isEmpty());  // no ExeName: nothing searched
    EXPECT_EQ(GetReaderType("Registered"), "Registry");
    EXPECT_EQ(GetReaderType("Not In The Catalogue"), "Error");

    Catalogue("[Settings]\nRegistered\n[Registered]\nType=Registry\nPath=Software\\Reader One\n");
    EXPECT_TRUE(GetReadersList().isEmpty());
}

TEST_F(MorvaneTest, AMissingCatalogueIsAnErrorThatNamesIt) {
    try {
        GetReadersList();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("Settings.Dat")) << e.what();
    }
    EXPECT_EQ(GetReaderType("Anything"), "Error");
    EXPECT_TRUE(GetIniFiles("Anything").isEmpty());
}

TEST_F(MorvaneTest, TheRegistryProcedureSwapsServerAndConnection) {
    Catalogue(
        "Reader\n[Settings]\n[Reader]\nType=Registry\nPath=Software\\Reader\n"
        "Settings=Host,Connection,Number,Word,Deeper\n"
        "Host=Server Name\nConnection=Dial Entry\nNumber=Port;;119\nWord=Mode;;reader\n"
        "Deeper=Server Name;\\Accounts\\News\n");
    struct Case {
        const char* What;
        QString OldDialEntry;  // empty: none stored
        TConnectionType Expected;
    } cases[] = {{"no dial-up entry", {}, ctLAN}, {"a dial-up entry", "Mobile", ctDialUp}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TRegistry reader(HKEY_CURRENT_USER);
        reader.DeleteKey("\\Software\\Reader");
        reader.OpenKey("\\Software\\Reader", true);
        reader.WriteString("Server Name", "news.provider.example");
        if (!c.OldDialEntry.isEmpty()) {
            reader.WriteString("Dial Entry", c.OldDialEntry);
        }
        reader.CloseKey();
        SetOptions([](TOptionsData& options) { AssignField(options.RasEntry, 256, ""); });

        ConfigureReader("Reader", {});
        EXPECT_EQ(ReaderValue("\\Software\\Reader", "Server Name"), "parlowen.local");
        EXPECT_EQ(ReaderValue("\\Software\\Reader", "Dial Entry"), "");
        EXPECT_EQ(ReaderType("\\Software\\Reader", "Port"), TRegDataType::rdInteger);
        EXPECT_EQ(ReaderValue("\\Software\\Reader", "Mode"), "reader");
        // A name of no meaning is written empty, in the key with the sub-key's path.
        EXPECT_EQ(ReaderValue("\\Software\\Reader\\Accounts\\News", "Server Name"), "");
        const TOptionsData options = Options();
        EXPECT_EQ(FieldText(options.HostAddress), "news.provider.example");
        EXPECT_EQ(FieldText(options.RasEntry), c.OldDialEntry);
        EXPECT_EQ(options.ConnectionType, c.Expected);
    }
}

TEST_F(MorvaneTest, TheProfileProcedureChangesTheAccountsKeysAndAddsTheOnesItLacks) {
    Catalogue(
        "Mail\n[Settings]\n[Mail]\nType=IniFile\nSettings=Host,Flag\n"
        "Host=nntp_server;Account: 1\nFlag=use_nntp;Account: 1;1\n");
    const QString withSection =
        File("mail/accountrc", "[Account: 1]\nnntp_server=" + QByteArray(60, 'n') + "\nx=y\n");
    ConfigureReader("Mail", withSection);
    EXPECT_EQ(Contents(withSection), "[Account: 1]\nnntp_server=parlowen.local\nx=y\nuse_nntp=1\n");
    EXPECT_EQ(FieldText(Options().HostAddress), QString(50, u'n'));  // cut to 50
    EXPECT_EQ(Options().ConnectionType, ctLAN);

    // The account has its server but not its port: the port is added, so the reader does not
    // keep asking its standard port of a server that listens on another.
    Catalogue(
        "Mail\n[Settings]\n[Mail]\nType=IniFile\nSettings=Host,Port\n"
        "Host=nntp_server;Account: 1\nPort=nntp_port;Account: 1\n");
    const QString withoutPort = File("mail/other", "[Account: 1]\nnntp_server=news.isp\n");
    ConfigureReader("Mail", withoutPort);
    EXPECT_EQ(Contents(withoutPort), "[Account: 1]\nnntp_server=parlowen.local\nnntp_port=1119\n");
    EXPECT_EQ(FieldText(Options().HostAddress), "news.isp");
    EXPECT_EQ(FieldText(Options().HostPort), "119");
}

// Nothing pointed at Parlowen is an error, and the reader's files stay as they were.
TEST_F(MorvaneTest, AReaderThatCannotBeConfiguredIsAnErrorAndKeepsItsFile) {
    ASSERT_TRUE(QFile::copy(QStringLiteral(MORVANE_CATALOGUE), Work.filePath("Settings.Dat")));
    struct Case {
        const char* What;
        const char* Reader;
        const char* File;
        QByteArray Before;  // empty: no file there
        const char* Named;  // what the message names
    } cases[] = {
        {"a mistyped profile file", "Claws Mail", "home/.claws-mail/acountrc", {}, "acountrc"},
        {"a mistyped text file", "Neomutt", "home/.neomutrc", {}, ".neomutrc"},
        {"a profile without the news account", "Claws Mail", "home/.claws-mail/accountrc",
         "[Account: 1]\naccount_name=Mail\nsmtp_server=mail.example\n\n[Account: 2]\n"
         "nntp_server=news.provider.example\n",
         "nntp_server"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const QString path = Work.filePath(c.File);
        QFile::remove(path);
        if (!c.Before.isEmpty()) {
            File(c.File, c.Before);
        }
        try {
            ConfigureReader(c.Reader, path);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(c.Named)) << e.what();
        }
        EXPECT_EQ(QFile::exists(path), !c.Before.isEmpty());
        EXPECT_EQ(Contents(path), c.Before);
        EXPECT_EQ(FieldText(Options().HostAddress), "kept.example.org");
    }
}

// The reader's old server becomes the upstream only when it is a server elsewhere: an empty one
// would leave Parlowen without its upstream, one on this machine would have it fetch from itself.
TEST_F(MorvaneTest, TheOldServerBecomesTheUpstreamOnlyWhenItIsAnotherMachine) {
    ASSERT_TRUE(QFile::copy(QStringLiteral(MORVANE_CATALOGUE), Work.filePath("Settings.Dat")));
    struct Case {
        const char* Reader;
        const char* File;
        QByteArray Before;
        const char* Host;  // the upstream afterwards
        const char* Port;
    } cases[] = {
        {"Neomutt", "home/.neomuttrc", "set news_server=\n", "kept.example.org", "563"},
        {"Neomutt", "home/.neomuttrc", "set news_server=\"\"\n", "kept.example.org", "563"},
        {"Neomutt", "home/.neomuttrc", "set news_server=localhost:1119\n", "kept.example.org",
         "563"},
        {"Neomutt", "home/.neomuttrc", "set news_server=news://me@LOCALHOST.:1119/\n",
         "kept.example.org", "563"},
        {"Neomutt", "home/.neomuttrc", "set news_server=127.0.0.1\n", "kept.example.org", "563"},
        {"Neomutt", "home/.neomuttrc", "set news_server=127.3.2.1:1119\n", "kept.example.org",
         "563"},
        {"Neomutt", "home/.neomuttrc", "set news_server=[::1]:1119\n", "kept.example.org", "563"},
        {"Neomutt", "home/.neomuttrc", "set news_server=::1\n", "kept.example.org", "563"},
        {"Neomutt", "home/.neomuttrc", "set news_server=[::ffff:127.0.0.1]\n", "kept.example.org",
         "563"},
        {"Neomutt", "home/.neomuttrc", "set news_server=news.localhost\n", "kept.example.org",
         "563"},
        // The local server's own name, which the hosts file points at this machine.
        {"Neomutt", "home/.neomuttrc", "set news_server=Parlowen.Local:1119\n", "kept.example.org",
         "563"},
        {"Alpine", "home/.pinerc", "nntp-server=\n", "kept.example.org", "563"},
        {"Alpine", "home/.pinerc", "nntp-server=localhost:1119\n", "kept.example.org", "563"},
        {"Claws Mail", "home/.claws-mail/accountrc",
         "[Account: 1]\nnntp_server=localhost\nnntp_port=1119\n", "kept.example.org", "563"},
        {"Claws Mail", "home/.claws-mail/accountrc", "[Account: 1]\nnntp_server=\nnntp_port=119\n",
         "kept.example.org", "563"},
        // Servers elsewhere are taken, with their ports; without one, the standard port.
        {"Neomutt", "home/.neomuttrc", "set news_server=news.other.example\n", "news.other.example",
         "119"},
        {"Neomutt", "home/.neomuttrc", "set news_server=\"news://me@news.other.example:8119/\"\n",
         "news.other.example", "8119"},
        {"Neomutt", "home/.neomuttrc", "set news_server=[2001:db8::1]:563\n", "2001:db8::1", "563"},
        {"Neomutt", "home/.neomuttrc", "set news_server=2001:db8::1\n", "2001:db8::1", "119"},
        {"Neomutt", "home/.neomuttrc", "set news_server=localhost.example.org\n",
         "localhost.example.org", "119"},
        {"Neomutt", "home/.neomuttrc", "set news_server=128.0.0.1\n", "128.0.0.1", "119"},
        {"Claws Mail", "home/.claws-mail/accountrc",
         "[Account: 1]\nnntp_server=news.other.example\nnntp_port=\n", "news.other.example", "119"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Before.toStdString());
        SetOptions([](TOptionsData& options) {
            AssignField(options.HostAddress, TOptionsData::MaxAddress, "kept.example.org");
            AssignField(options.HostPort, TOptionsData::MaxPort, "563");
        });
        const QString path = File(c.File, c.Before);
        ConfigureReader(c.Reader, path);
        EXPECT_TRUE(Contents(path).contains("parlowen.local")) << Contents(path).toStdString();
        EXPECT_EQ(FieldText(Options().HostAddress), c.Host);
        EXPECT_EQ(FieldText(Options().HostPort), c.Port);
    }

    // A reader set up twice keeps the upstream the first setup found.
    const QString twice = File("home/.neomuttrc", "set news_server=news://news.isp.example:563\n");
    ConfigureReader("Neomutt", twice);
    ConfigureReader("Neomutt", twice);
    EXPECT_EQ(FieldText(Options().HostAddress), "news.isp.example");
    EXPECT_EQ(FieldText(Options().HostPort), "563");
}

TEST_F(MorvaneTest, TheTextProcedureKeepsTheLabelAndTakesTheValueFromItsColumn) {
    Catalogue("Text\n[Settings]\n[Text]\nType=TextFile\nSettings=Host\nHost=NNTPServer\n");
    // 21 characters of label, the old value from column 22: 30 characters in all.
    const QByteArray line = "NNTPServer           news.isp1";
    ASSERT_EQ(line.size(), 30);
    const QString path = File("reader.txt", "first line\n" + line + "\nlast\n");
    ConfigureReader("Text", path);
    EXPECT_EQ(Contents(path), "first line\nNNTPServer           parlowen.local\nlast\n");
    EXPECT_EQ(FieldText(Options().HostAddress), "news.isp1");

    // The last line, without a line end, and CR LF lines elsewhere stay as they were.
    const QString crlf = File("crlf.txt", "a\r\nNNTPServer           news.isp2");
    ConfigureReader("Text", crlf);
    EXPECT_EQ(Contents(crlf), "a\r\nNNTPServer           parlowen.local");
    EXPECT_EQ(FieldText(Options().HostAddress), "news.isp2");

    EXPECT_THROW(ConfigureReader("Text", Work.filePath("missing.txt")), std::runtime_error);
}

// The readers' own line forms, in files of any encoding: only the server's value changes, every
// other byte stays, and a file without the line gets one.
TEST_F(MorvaneTest, TheTextProcedureChangesOnlyTheServersValue) {
    ASSERT_TRUE(QFile::copy(QStringLiteral(MORVANE_CATALOGUE), Work.filePath("Settings.Dat")));
    struct Case {
        const char* What;
        const char* Reader;
        const char* File;
        QByteArray Before;
        QByteArray After;
        const char* Host;  // the upstream afterwards
    } cases[] = {
        {"Latin-1 and broken UTF-8 elsewhere", "Neomutt", "home/.neomuttrc",
         "set realname=\"Ren\xe9\"\nset news_server=news.isp.example\n# \xff\xfe\xc3\n",
         "set realname=\"Ren\xe9\"\nset news_server=parlowen.local:1119\n# \xff\xfe\xc3\n",
         "news.isp.example"},
        {"Latin-1 in the same line's comment", "Neomutt", "home/.neomuttrc",
         "set news_server=\"news://news.isp.example:563\"  # Ren\xe9\r\n",
         "set news_server=\"parlowen.local:1119\"  # Ren\xe9\r\n", "news.isp.example"},
        {"blanks around the equals sign", "Neomutt", "home/.neomuttrc",
         "set news_server = \"news.isp.example\"\n", "set news_server = \"parlowen.local:1119\"\n",
         "news.isp.example"},
        {"tabs, single quotes and a second command", "Neomutt", "home/.neomuttrc",
         "set\tnews_server\t=\t'news.isp.example'; set sort=date\n",
         "set\tnews_server\t=\t'parlowen.local:1119'; set sort=date\n", "news.isp.example"},
        {"the last of repeated lines counts", "Neomutt", "home/.neomuttrc",
         "set news_server=first.example\nset news_server=news.isp.example\n",
         "set news_server=parlowen.local:1119\nset news_server=parlowen.local:1119\n",
         "news.isp.example"},
        {"no such line: added", "Neomutt", "home/.neomuttrc",
         "set realname=\"Ren\xe9\"\nset news_server_extra=x\n",
         "set realname=\"Ren\xe9\"\nset news_server_extra=x\nset news_server=parlowen.local:1119\n",
         "kept.example.org"},
        {"no such line and no last line end", "Neomutt", "home/.neomuttrc",
         "set realname=\"Ren\xe9\"\r\nset sort=date",
         "set realname=\"Ren\xe9\"\r\nset sort=date\r\nset news_server=parlowen.local:1119\r\n",
         "kept.example.org"},
        {"an empty file", "Alpine", "home/.pinerc", "", "nntp-server=parlowen.local:1119\n",
         "kept.example.org"},
        {"a list of servers: the first one counts", "Alpine", "home/.pinerc",
         "nntp-server=news.isp.example,news.other.example\n", "nntp-server=parlowen.local:1119\n",
         "news.isp.example"},
        {"Alpine's own form", "Alpine", "home/.pinerc",
         "personal-name=Ren\xe9\nnntp-server=news.isp.example\n",
         "personal-name=Ren\xe9\nnntp-server=parlowen.local:1119\n", "news.isp.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        SetOptions([](TOptionsData& options) {
            AssignField(options.HostAddress, TOptionsData::MaxAddress, "kept.example.org");
        });
        const QString path = File(c.File, c.Before);
        ConfigureReader(c.Reader, path);
        EXPECT_EQ(Contents(path), c.After);
        EXPECT_EQ(FieldText(Options().HostAddress), c.Host);
    }
}

TEST_F(MorvaneTest, AnUnknownReaderChangesNoReaderButStillSetsTheConnection) {
    Catalogue("[Settings]\n");
    SetOptions([](TOptionsData& options) { AssignField(options.RasEntry, 256, "Mobile"); });
    ConfigureReader("Nobody", {});
    EXPECT_EQ(Options().ConnectionType, ctDialUp);
    EXPECT_EQ(FieldText(Options().HostAddress), "kept.example.org");
    // The hosts line for the local server is kept as the options are written.
    EXPECT_TRUE(Contents(HostsFilePath()).contains("parlowen.local"));
}

// The shipped catalogue: each reader's own kind of file, written as that reader writes it.
TEST_F(MorvaneTest, EveryShippedReaderIsPointedAtTheLocalServer) {
    ASSERT_TRUE(QFile::copy(QStringLiteral(MORVANE_CATALOGUE), Work.filePath("Settings.Dat")));
    struct Case {
        const char* Reader;
        const char* File;
        QByteArray Before;
        QByteArray After;
        const char* OldHost;
        const char* OldPort;
    } cases[] = {
        {"Alpine", "home/.pinerc",
         "# Alpine configuration\npersonal-name=A Reader\nnntp-server=news.provider.example\n"
         "inbox-path=\n",
         "# Alpine configuration\npersonal-name=A Reader\nnntp-server=parlowen.local:1119\n"
         "inbox-path=\n",
         "news.provider.example", "119"},
        {"Neomutt", "home/.neomuttrc",
         "set realname=\"A Reader\"\nset news_server=news://news.provider.example:563\n",
         "set realname=\"A Reader\"\nset news_server=parlowen.local:1119\n",
         "news.provider.example", "563"},
        {"Claws Mail", "home/.claws-mail/accountrc",
         "[Account: 1]\naccount_name=News\nnntp_server=news.provider.example\nset_nntpport=0\n"
         "nntp_port=119\n",
         "[Account: 1]\naccount_name=News\nnntp_server=parlowen.local\nset_nntpport=1\n"
         "nntp_port=1119\n",
         "news.provider.example", "119"},
        {"Sylpheed", "home/.sylpheed-2.0/accountrc",
         "[Account: 1]\nnntp_server=news.other.example\nset_nntpport=1\nnntp_port=8119\n",
         "[Account: 1]\nnntp_server=parlowen.local\nset_nntpport=1\nnntp_port=1119\n",
         "news.other.example", "8119"},
    };
    QStringList readers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Reader);
        const QString path = File(c.File, c.Before);
        readers << c.Reader;
        EXPECT_EQ(GetIniFiles(c.Reader), QStringList{path});
        ConfigureReader(c.Reader, path);
        EXPECT_EQ(Contents(path), c.After);
        EXPECT_EQ(FieldText(Options().HostAddress), c.OldHost);
        EXPECT_EQ(FieldText(Options().HostPort), c.OldPort);
        EXPECT_EQ(Options().ConnectionType, ctLAN);
    }
    EXPECT_EQ(GetReadersList(), readers);
}

}  // namespace
