// Shared by the concurrency tests and the hive_hammer process: writes and reads values whose
// parts must always agree, so a torn or mixed value is detected.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <stdexcept>

#include "Registry.h"

namespace HiveHammer {

inline const QString Key = QStringLiteral("software\\Stress");
inline const QString BlobName = QStringLiteral("Blob");
inline const QString TextName = QStringLiteral("Text");

// Every byte of the blob and every character of the text carry the same stamp.
inline void WriteStamp(TRegistry& registry, uint8_t stamp) {
    std::array<uint8_t, 460> blob;
    blob.fill(stamp);
    registry.WriteBinaryData(BlobName, blob.data(), blob.size());
    registry.WriteString(TextName, QString(300, QChar(u'a' + stamp % 26)));
}

// Throws when a value read back is not whole.
inline void CheckWhole(TRegistry& registry) {
    std::array<uint8_t, 460> blob{};
    if (registry.ValueExists(BlobName)) {
        const int size = registry.ReadBinaryData(BlobName, blob.data(), blob.size());
        if (size != 460) {
            throw std::runtime_error("blob of wrong size");
        }
        for (uint8_t b : blob) {
            if (b != blob[0]) {
                throw std::runtime_error("torn blob");
            }
        }
    }
    const QString text = registry.ReadString(TextName);
    if (!text.isEmpty() && (text.size() != 300 || text.count(text[0]) != 300)) {
        throw std::runtime_error("torn text");
    }
}

// Alternates writes and reads through short-lived registry objects, as the settings do.
inline void Run(int iterations, uint8_t firstStamp) {
    for (int i = 0; i < iterations; ++i) {
        TRegistry registry(HKEY_LOCAL_MACHINE);
        if (!registry.OpenKey(Key, true)) {
            throw std::runtime_error("cannot open key");
        }
        WriteStamp(registry, static_cast<uint8_t>(firstStamp + i));
        CheckWhole(registry);
    }
}

}  // namespace HiveHammer
