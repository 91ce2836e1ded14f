#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "Registry.h"

namespace {

const QString Product = QStringLiteral("software\\Tarvelle\\Parlowen");

QString MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ERegistryException& e) {
        return e.Message;
    }
    return QStringLiteral("<no exception>");
}

}  // namespace

TEST(Registry, OpenKeyCreatesOnlyWhenAllowedAndMakesEveryParent) {
    TRegistry registry(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(registry.OpenKey(Product, false));
    EXPECT_FALSE(registry.HasCurrentKey());

    ASSERT_TRUE(registry.OpenKey(Product, true));
    EXPECT_EQ(registry.CurrentPath(), Product);
    registry.CloseKey();
    EXPECT_TRUE(registry.KeyExists(QStringLiteral("software")));
    EXPECT_TRUE(registry.KeyExists(QStringLiteral("\\software\\Tarvelle\\")));
}

TEST(Registry, KeysAndValueNamesIgnoreLetterCase) {
    {
        TRegistry writer(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(writer.OpenKey(Product, true));
        writer.WriteString(QStringLiteral("NewsReaderExe"), QStringLiteral("/usr/bin/tin"));
    }
    TRegistry reader(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reader.OpenKey(QStringLiteral("SOFTWARE\\tarvelle\\PARLOWEN"), false));
    EXPECT_EQ(reader.ReadString(QStringLiteral("newsreaderexe")), QStringLiteral("/usr/bin/tin"));

    // Writing under another spelling replaces the value rather than adding a second one.
    reader.WriteString(QStringLiteral("NEWSREADEREXE"), QStringLiteral("/usr/bin/slrn"));
    EXPECT_EQ(reader.ReadString(QStringLiteral("NewsReaderExe")), QStringLiteral("/usr/bin/slrn"));
}

TEST(Registry, RelativePathsOpenBelowTheCurrentKey) {
    TRegistry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("software"), true));
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("microsoft\\windows"), true));
    EXPECT_EQ(registry.CurrentPath(), QStringLiteral("software\\microsoft\\windows"));
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("\\software"), false));
    EXPECT_EQ(registry.CurrentPath(), QStringLiteral("software"));
}

TEST(Registry, TheTwoRootsAreSeparateTrees) {
    TRegistry machine(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(machine.OpenKey(Product, true));
    machine.WriteInteger(QStringLiteral("Value"), 7);

    TRegistry user(HKEY_CURRENT_USER);
    EXPECT_FALSE(user.KeyExists(Product));
    ASSERT_TRUE(user.OpenKey(Product, true));
    EXPECT_FALSE(user.ValueExists(QStringLiteral("Value")));
}

TEST(Registry, ValuesKeepTheirTypeAndSize) {
    TRegistry registry(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(Product, true));
    registry.WriteString(QStringLiteral("S"), QStringLiteral("héllo"));
    registry.WriteInteger(QStringLiteral("I"), -123456);
    const std::array<uint8_t, 5> blob{0, 1, 0, 255, 7};
    registry.WriteBinaryData(QStringLiteral("B"), blob.data(), blob.size());
    registry.WriteBinaryData(QStringLiteral("Empty"), nullptr, 0);

    TRegistry again(HKEY_LOCAL_MACHINE);  // a new connection sees what was committed
    ASSERT_TRUE(again.OpenKey(Product, false));
    EXPECT_EQ(again.ReadString(QStringLiteral("S")), QStringLiteral("héllo"));
    EXPECT_EQ(again.ReadInteger(QStringLiteral("I")), -123456);
    std::array<uint8_t, 8> buffer{};
    EXPECT_EQ(again.ReadBinaryData(QStringLiteral("B"), buffer.data(), buffer.size()), 5);
    EXPECT_TRUE(std::equal(blob.begin(), blob.end(), buffer.begin()));
    EXPECT_EQ(again.GetDataType(QStringLiteral("I")), TRegDataType::rdInteger);
    EXPECT_EQ(again.GetDataSize(QStringLiteral("I")), 4);
    EXPECT_EQ(again.GetDataType(QStringLiteral("Empty")), TRegDataType::rdBinary);
    EXPECT_EQ(again.GetDataSize(QStringLiteral("Empty")), 0);
    EXPECT_EQ(again.GetDataSize(QStringLiteral("Missing")), -1);
    EXPECT_EQ(again.GetDataType(QStringLiteral("Missing")), TRegDataType::rdUnknown);
}

TEST(Registry, ReadsOfMissingOrMistypedValuesFailWithTheValueName) {
    TRegistry registry(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(Product, true));
    registry.WriteString(QStringLiteral("Text"), QStringLiteral("x"));
    registry.WriteInteger(QStringLiteral("Number"), 1);
    const std::array<uint8_t, 16> sixteen{};
    registry.WriteBinaryData(QStringLiteral("Blob"), sixteen.data(), sixteen.size());
    std::array<uint8_t, 15> small{};

    struct Case {
        const char* what;
        std::function<void()> read;
        QString message;
    };
    const Case cases[] = {
        {"integer from a string", [&] { registry.ReadInteger(QStringLiteral("Text")); },
         QStringLiteral("Invalid data type for 'Text'")},
        {"string from an integer", [&] { registry.ReadString(QStringLiteral("Number")); },
         QStringLiteral("Invalid data type for 'Number'")},
        {"binary from an integer",
         [&] { registry.ReadBinaryData(QStringLiteral("Number"), small.data(), small.size()); },
         QStringLiteral("Invalid data type for 'Number'")},
        {"binary larger than the buffer",
         [&] { registry.ReadBinaryData(QStringLiteral("Blob"), small.data(), small.size()); },
         QStringLiteral("Invalid data type for 'Blob'")},
        {"missing integer", [&] { registry.ReadInteger(QStringLiteral("Absent")); },
         QStringLiteral("Failed to get data for 'Absent'")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MessageOf(c.read), c.message) << c.what;
    }
    EXPECT_EQ(registry.ReadString(QStringLiteral("Absent")), QString());
}

TEST(Registry, WritingUnderAKeyDeletedMeanwhileFailsWithTheValueName) {
    TRegistry holder(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(holder.OpenKey(Product, true));

    TRegistry other(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(other.DeleteKey(QStringLiteral("software\\Tarvelle")));

    EXPECT_EQ(MessageOf([&] { holder.WriteInteger(QStringLiteral("Initial Run"), 0); }),
              QStringLiteral("Failed to set data for 'Initial Run'"));
}

TEST(Registry, DeleteKeyTakesSubkeysAndValuesButNotSiblings) {
    TRegistry registry(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("a\\b\\c"), true));
    registry.WriteInteger(QStringLiteral("v"), 1);
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("\\a\\bb"), true));  // shares the prefix "a\b"
    registry.WriteInteger(QStringLiteral("v"), 2);
    registry.CloseKey();

    EXPECT_TRUE(registry.DeleteKey(QStringLiteral("A\\B")));
    EXPECT_FALSE(registry.KeyExists(QStringLiteral("a\\b")));
    EXPECT_FALSE(registry.KeyExists(QStringLiteral("a\\b\\c")));
    EXPECT_TRUE(registry.KeyExists(QStringLiteral("a\\bb")));
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("a\\b\\c"), true));
    EXPECT_FALSE(registry.ValueExists(QStringLiteral("v")));  // the recreated key starts empty
    EXPECT_FALSE(registry.DeleteKey(QStringLiteral("\\nothing")));
}

TEST(Registry, DeleteValueReportsWhetherItExisted) {
    TRegistry registry(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(Product, true));
    registry.WriteInteger(QStringLiteral("v"), 1);
    EXPECT_TRUE(registry.DeleteValue(QStringLiteral("V")));
    EXPECT_FALSE(registry.ValueExists(QStringLiteral("v")));
    EXPECT_FALSE(registry.DeleteValue(QStringLiteral("v")));
}
