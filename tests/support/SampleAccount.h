// An upstream account with every field set, and a comparison of two accounts field by field,
// for the tests of where the account is stored and how the user edits it.
#pragma once

#include <gtest/gtest.h>

#include "UpstreamAccount.h"

inline const QString SampleFingerprint = QStringLiteral(
    "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:"
    "FF");

inline TUpstreamAccount SampleAccount() {
    TUpstreamAccount account;
    account.TlsMode = TTlsMode::StartTls;
    account.UserName = QStringLiteral("reader");
    account.Password = QStringLiteral("s3cr3t Pässword");
    account.AcceptedFingerprint = SampleFingerprint;
    account.AllowPlainPassword = true;
    return account;
}

inline void ExpectSameAccount(const TUpstreamAccount& read, const TUpstreamAccount& written) {
    EXPECT_EQ(read.TlsMode, written.TlsMode);
    EXPECT_EQ(read.UserName, written.UserName);
    EXPECT_EQ(read.Password, written.Password);
    EXPECT_EQ(read.AcceptedFingerprint, written.AcceptedFingerprint);
    EXPECT_EQ(read.AllowPlainPassword, written.AllowPlainPassword);
}
