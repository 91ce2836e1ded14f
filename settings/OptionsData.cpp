#include "OptionsData.h"

#include <algorithm>
#include <cstring>

namespace {

void PutInt32(uint8_t* at, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(bits >> (8 * i));
    }
}

int32_t GetInt32(const uint8_t* at) {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        bits |= uint32_t{at[i]} << (8 * i);
    }
    return static_cast<int32_t>(bits);
}

template <size_t N>
void PutText(uint8_t* record, const char (&field)[N], size_t offset) {
    std::memcpy(record + offset, field, N);
    record[offset + N - 1] = 0;  // writers always leave the terminator
}

template <size_t N>
void GetText(const uint8_t* record, char (&field)[N], size_t offset) {
    std::memcpy(field, record + offset, N);
    field[N - 1] = '\0';  // a foreign record without its zero is cut at the field's end
}

}  // namespace

TOptionsData TOptionsData::Zero() {
    TOptionsData data;
    std::memset(&data, 0, sizeof data);
    return data;
}

TOptionsData::TBytes TOptionsData::Serialize() const {
    TBytes out{};
    uint8_t* r = out.data();
    r[offsetof(TOptionsData, ConnectionType)] = ConnectionType;
    PutText(r, RasEntry, offsetof(TOptionsData, RasEntry));
    PutText(r, LocalPort, offsetof(TOptionsData, LocalPort));
    PutText(r, LocalAddress, offsetof(TOptionsData, LocalAddress));
    PutText(r, HostPort, offsetof(TOptionsData, HostPort));
    PutText(r, HostAddress, offsetof(TOptionsData, HostAddress));
    PutInt32(r + offsetof(TOptionsData, DialRetries), DialRetries);
    PutInt32(r + offsetof(TOptionsData, SocketTimeOut), SocketTimeOut);
    r[offsetof(TOptionsData, ShowTaskIcon)] = ShowTaskIcon;
    r[offsetof(TOptionsData, FilterEnabled)] = FilterEnabled;
    PutInt32(r + offsetof(TOptionsData, FilterMaxLines), FilterMaxLines);
    PutInt32(r + offsetof(TOptionsData, FilterMaxDays), FilterMaxDays);
    PutInt32(r + offsetof(TOptionsData, ArticleLimit), ArticleLimit);
    return out;
}

TOptionsData TOptionsData::Deserialize(const uint8_t* bytes, size_t size) {
    TBytes full{};
    std::memcpy(full.data(), bytes, std::min(size, full.size()));
    const uint8_t* r = full.data();

    TOptionsData data = Zero();
    data.ConnectionType = r[offsetof(TOptionsData, ConnectionType)];
    GetText(r, data.RasEntry, offsetof(TOptionsData, RasEntry));
    GetText(r, data.LocalPort, offsetof(TOptionsData, LocalPort));
    GetText(r, data.LocalAddress, offsetof(TOptionsData, LocalAddress));
    GetText(r, data.HostPort, offsetof(TOptionsData, HostPort));
    GetText(r, data.HostAddress, offsetof(TOptionsData, HostAddress));
    data.DialRetries = GetInt32(r + offsetof(TOptionsData, DialRetries));
    data.SocketTimeOut = GetInt32(r + offsetof(TOptionsData, SocketTimeOut));
    data.ShowTaskIcon = r[offsetof(TOptionsData, ShowTaskIcon)];
    data.FilterEnabled = r[offsetof(TOptionsData, FilterEnabled)];
    data.FilterMaxLines = GetInt32(r + offsetof(TOptionsData, FilterMaxLines));
    data.FilterMaxDays = GetInt32(r + offsetof(TOptionsData, FilterMaxDays));
    data.ArticleLimit = GetInt32(r + offsetof(TOptionsData, ArticleLimit));
    return data;
}

void AssignField(char* field, size_t fieldSize, int maxChars, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const size_t limit = std::min<size_t>(static_cast<size_t>(maxChars), fieldSize - 1);
    size_t length = std::min<size_t>(static_cast<size_t>(utf8.size()), limit);
    // Back off continuation bytes so a multi-byte character is never split.
    while (length > 0 && length < static_cast<size_t>(utf8.size()) &&
           (static_cast<uint8_t>(utf8[static_cast<qsizetype>(length)]) & 0xC0) == 0x80) {
        --length;
    }
    std::memset(field, 0, fieldSize);
    std::memcpy(field, utf8.constData(), length);
}
