#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>

#include "SockErrors.h"

TEST(SockErrors, MessagesFillTheLayersPatternWithTheErrorNumberAndItsText) {
    struct TCase {
        int Error;
        int Message;
        const char* Expected;
    };
    const TCase cases[] = {
        {10061, smConnecting, "Error 10061 (Connection refused) connecting"},
        {10048, smBinding, "Error 10048 (Address already in use) Binding Socket"},
        {10060, smFindingAddress, "Error 10060 (Connection timed out) finding address for host"},
        {10035, smListening, "Error 10035 (Operation would block) listining"},
        {12345, smSending, "Error 12345 (Unknown Error 12345) sending"},
        // A message without placeholders stands as it is.
        {10061, smNoAddress, "No address specified"},
        {0, smNotOpen, "Socket not open"},
        {10093, WSANOTINITIALISED, "Successful WSASTARTUP not yet performed"},
        // No message code: the error's own text.
        {10054, 0, "Connection reset by peer"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(SockErrorMessage(c.Error, c.Message), QString::fromLatin1(c.Expected))
            << c.Error << " / " << c.Message;
    }
}

TEST(SockErrors, ErrorTextIsEmptyForZeroAndNamesCodesWithoutAText) {
    EXPECT_EQ(ErrorText(0), QString());
    EXPECT_EQ(ErrorText(11003), QStringLiteral("Non-Recoverable errors: FORMERR, REFUSED, NOTIMP"));
    EXPECT_EQ(ErrorText(20014), QStringLiteral("Error %d (%s) recieving"));
    EXPECT_EQ(ErrorText(10000), QStringLiteral("Unknown Error 10000"));
    EXPECT_EQ(ErrorText(-3), QStringLiteral("Unknown Error -3"));
}

TEST(SockErrors, PlatformErrorsBecomeTheWindowsSocketsNumbers) {
    const std::pair<int, int> fromErrno[] = {
        {ECONNREFUSED, 10061}, {EADDRINUSE, 10048},    {ETIMEDOUT, 10060},   {EACCES, 10013},
        {ECONNRESET, 10054},   {EAGAIN, 10035},        {EINPROGRESS, 10036}, {EPIPE, 10058},
        {EHOSTUNREACH, 10065}, {EADDRNOTAVAIL, 10049}, {EMFILE, 10024},      {0, 0},
    };
    for (const auto& [error, expected] : fromErrno) {
        EXPECT_EQ(WinsockErrorFromErrno(error), expected) << error;
    }
    const std::pair<int, int> fromResolver[] = {
        {EAI_NONAME, 11001}, {EAI_AGAIN, 11002}, {EAI_FAIL, 11003}, {EAI_NODATA, 11004}};
    for (const auto& [result, expected] : fromResolver) {
        EXPECT_EQ(WinsockErrorFromAddrInfo(result, 0), expected) << result;
    }
    EXPECT_EQ(WinsockErrorFromAddrInfo(EAI_SYSTEM, ECONNREFUSED), 10061);
}
