#include <gtest/gtest.h>

#include <cstring>

#include "OptionsData.h"

namespace {

int32_t Int32At(const TOptionsData::TBytes& bytes, size_t offset) {
    return static_cast<int32_t>(uint32_t{bytes[offset]} | uint32_t{bytes[offset + 1]} << 8 |
                                uint32_t{bytes[offset + 2]} << 16 |
                                uint32_t{bytes[offset + 3]} << 24);
}

QString TextAt(const TOptionsData::TBytes& bytes, size_t offset) {
    return QString::fromUtf8(reinterpret_cast<const char*>(bytes.data() + offset));
}

}  // namespace

TEST(OptionsData, SerialisesEveryFieldAtItsOffsetLittleEndianWithGapsZero) {
    TOptionsData options = TOptionsData::Zero();
    options.ConnectionType = ctDialUp;
    AssignField(options.RasEntry, TOptionsData::MaxRasEntry, QStringLiteral("My ISP"));
    AssignField(options.LocalPort, TOptionsData::MaxPort, QStringLiteral("1119"));
    AssignField(options.LocalAddress, TOptionsData::MaxAddress, QStringLiteral("news.local"));
    AssignField(options.HostPort, TOptionsData::MaxPort, QStringLiteral("119"));
    AssignField(options.HostAddress, TOptionsData::MaxAddress, QStringLiteral("news.example.org"));
    options.DialRetries = 3;
    options.SocketTimeOut = 0x01020304;
    options.ShowTaskIcon = 1;
    options.Reserved1 = 77;  // never written
    options.Reserved2 = 9;   // never written
    options.FilterEnabled = 1;
    options.FilterMaxLines = 500;
    options.FilterMaxDays = -1;
    options.ArticleLimit = 50;
    std::memset(options.Alignment1, 0xAA, sizeof options.Alignment1);

    const TOptionsData::TBytes bytes = options.Serialize();
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(TextAt(bytes, 1), QStringLiteral("My ISP"));
    EXPECT_EQ(TextAt(bytes, 259), QStringLiteral("1119"));
    EXPECT_EQ(TextAt(bytes, 280), QStringLiteral("news.local"));
    EXPECT_EQ(TextAt(bytes, 342), QStringLiteral("119"));
    EXPECT_EQ(TextAt(bytes, 363), QStringLiteral("news.example.org"));
    EXPECT_EQ(Int32At(bytes, 428), 3);
    EXPECT_EQ(bytes[432], 0x04);  // little-endian
    EXPECT_EQ(bytes[435], 0x01);
    EXPECT_EQ(bytes[436], 1);
    EXPECT_EQ(bytes[445], 1);
    EXPECT_EQ(Int32At(bytes, 448), 500);
    EXPECT_EQ(Int32At(bytes, 452), -1);
    EXPECT_EQ(Int32At(bytes, 456), 50);
    for (size_t gap :
         {425u, 426u, 427u, 437u, 438u, 439u, 440u, 441u, 442u, 443u, 444u, 446u, 447u}) {
        EXPECT_EQ(bytes[gap], 0) << "byte " << gap;
    }

    const TOptionsData back = TOptionsData::Deserialize(bytes.data(), bytes.size());
    EXPECT_EQ(back.Serialize(), bytes);
}

TEST(OptionsData, TextFieldsWithoutTheirZeroAreCutAtTheFieldsEnd) {
    TOptionsData::TBytes foreign;
    foreign.fill('A');
    const TOptionsData options = TOptionsData::Deserialize(foreign.data(), foreign.size());
    EXPECT_EQ(FieldText(options.RasEntry).size(), 257);
    EXPECT_EQ(FieldText(options.LocalPort).size(), 20);
    EXPECT_EQ(FieldText(options.LocalAddress).size(), 61);
    EXPECT_EQ(FieldText(options.HostPort).size(), 20);
    EXPECT_EQ(FieldText(options.HostAddress).size(), 61);
    // And written back, every field carries its terminator.
    const TOptionsData::TBytes bytes = options.Serialize();
    for (size_t end : {258u, 279u, 341u, 362u, 424u}) {
        EXPECT_EQ(bytes[end], 0) << "byte " << end;
    }
}

TEST(OptionsData, WritersStoreAtMostTheFieldsLimitWithoutSplittingACharacter) {
    TOptionsData options = TOptionsData::Zero();
    struct Case {
        const char* field;
        char* target;
        size_t size;
        int limit;
    };
    const Case cases[] = {
        {"RasEntry", options.RasEntry, sizeof options.RasEntry, TOptionsData::MaxRasEntry},
        {"LocalPort", options.LocalPort, sizeof options.LocalPort, TOptionsData::MaxPort},
        {"LocalAddress", options.LocalAddress, sizeof options.LocalAddress,
         TOptionsData::MaxAddress},
        {"HostAddress", options.HostAddress, sizeof options.HostAddress, TOptionsData::MaxAddress},
    };
    for (const Case& c : cases) {
        AssignField(c.target, c.size, c.limit, QString(400, u'x'));
        EXPECT_EQ(std::strlen(c.target), static_cast<size_t>(c.limit)) << c.field;
    }
    // 59 ASCII characters then a two-byte character: the character does not fit in 60 bytes.
    AssignField(options.HostAddress, TOptionsData::MaxAddress,
                QString(59, u'a') + QStringLiteral("é"));
    EXPECT_EQ(FieldText(options.HostAddress), QString(59, u'a'));
}
