// The options record, stored byte for byte as the registry value "Options Data" and shared with
// the reader-setup library: its layout is a file format and never changes.
#pragma once

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>

enum TConnectionType : uint8_t {
    ctNone = 0,  // nothing has set it yet; treated like any value other than ctDialUp
    ctManual = 1,
    ctLAN = 2,
    ctDialUp = 3,
};

struct TOptionsData {
    static constexpr int Size = 460;
    // Most characters a writer stores in each text field; the field keeps room for the zero.
    static constexpr int MaxRasEntry = 256;
    static constexpr int MaxPort = 19;
    static constexpr int MaxAddress = 60;

    uint8_t ConnectionType;
    char RasEntry[258];
    char LocalPort[21];
    char LocalAddress[62];
    char HostPort[21];
    char HostAddress[62];
    uint8_t Alignment1[3];
    int32_t DialRetries;
    int32_t SocketTimeOut;
    uint8_t ShowTaskIcon;
    uint8_t Alignment2[3];
    int32_t Reserved1;
    uint8_t Reserved2;
    uint8_t FilterEnabled;
    uint8_t Alignment3[2];
    int32_t FilterMaxLines;
    int32_t FilterMaxDays;
    int32_t ArticleLimit;

    using TBytes = std::array<uint8_t, Size>;

    // All fields zero, as a record that was never stored.
    static TOptionsData Zero();

    // Little-endian bytes of the stored layout; gaps and reserved bytes are written as 0.
    TBytes Serialize() const;
    // Reads up to Size bytes (a shorter stored record leaves the rest zero). A text field that
    // lacks its zero is cut at the field's end, so no reader ever runs past it.
    static TOptionsData Deserialize(const uint8_t* bytes, size_t size);
};

static_assert(offsetof(TOptionsData, ConnectionType) == 0);
static_assert(offsetof(TOptionsData, RasEntry) == 1);
static_assert(offsetof(TOptionsData, LocalPort) == 259);
static_assert(offsetof(TOptionsData, LocalAddress) == 280);
static_assert(offsetof(TOptionsData, HostPort) == 342);
static_assert(offsetof(TOptionsData, HostAddress) == 363);
static_assert(offsetof(TOptionsData, Alignment1) == 425);
static_assert(offsetof(TOptionsData, DialRetries) == 428);
static_assert(offsetof(TOptionsData, SocketTimeOut) == 432);
static_assert(offsetof(TOptionsData, ShowTaskIcon) == 436);
static_assert(offsetof(TOptionsData, Alignment2) == 437);
static_assert(offsetof(TOptionsData, Reserved1) == 440);
static_assert(offsetof(TOptionsData, Reserved2) == 444);
static_assert(offsetof(TOptionsData, FilterEnabled) == 445);
static_assert(offsetof(TOptionsData, Alignment3) == 446);
static_assert(offsetof(TOptionsData, FilterMaxLines) == 448);
static_assert(offsetof(TOptionsData, FilterMaxDays) == 452);
static_assert(offsetof(TOptionsData, ArticleLimit) == 456);
static_assert(sizeof(TOptionsData) == TOptionsData::Size);

// The text of a fixed field, up to its first zero or its end.
template <size_t N>
QString FieldText(const char (&field)[N]) {
    size_t length = 0;
    while (length < N && field[length] != '\0') {
        ++length;
    }
    return QString::fromUtf8(field, static_cast<qsizetype>(length));
}

// Stores at most maxChars bytes of UTF-8 (never splitting a character) and zero-fills the rest.
void AssignField(char* field, size_t fieldSize, int maxChars, const QString& text);

template <size_t N>
void AssignField(char (&field)[N], int maxChars, const QString& text) {
    static_assert(N >= 2);
    AssignField(field, N, maxChars, text);
}
