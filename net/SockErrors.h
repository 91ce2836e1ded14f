// The socket layer's error vocabulary: the Windows Sockets error numbers the program speaks in,
// the layer's own message codes (20001 to 20025), their texts, and ESockError. The platform's
// errno values are mapped onto the Windows Sockets numbers so the same texts appear.
#pragma once

#include <QString>
#include <stdexcept>

// Windows Sockets error numbers used by the layer itself.
enum TWinsockError : int {
    WSAEINTR = 10004,
    WSAEBADF = 10009,
    WSAEACCES = 10013,
    WSAEFAULT = 10014,
    WSAEINVAL = 10022,
    WSAEMFILE = 10024,
    WSAEWOULDBLOCK = 10035,
    WSAEINPROGRESS = 10036,
    WSAEALREADY = 10037,
    WSAENOTSOCK = 10038,
    WSAEMSGSIZE = 10040,
    WSAEPROTONOSUPPORT = 10043,
    WSAEADDRINUSE = 10048,
    WSAEADDRNOTAVAIL = 10049,
    WSAECONNRESET = 10054,
    WSAENOBUFS = 10055,
    WSAEISCONN = 10056,
    WSAENOTCONN = 10057,
    WSAESHUTDOWN = 10058,
    WSAETIMEDOUT = 10060,
    WSAECONNREFUSED = 10061,
    WSANOTINITIALISED = 10093,
    WSAHOST_NOT_FOUND = 11001,
    WSATRY_AGAIN = 11002,
    WSANO_RECOVERY = 11003,
    WSANO_DATA = 11004,
};

// The layer's own message codes; most are patterns filled with a platform error.
enum TSockMessage : int {
    smFindingAddress = 20001,
    smAsyncGetHostByAddr = 20002,
    smAsyncGetHostByName = 20003,
    smAsyncGetServByName = 20004,
    smAsyncGetServByPort = 20005,
    smFindingHost = 20006,
    smBinding = 20007,
    smConnecting = 20008,
    smCreatingSocket = 20009,
    smGetPeerName = 20010,
    smGetSockName = 20011,
    smBytesAvailable = 20012,
    smListening = 20013,
    smReceiving = 20014,
    smSending = 20015,
    smStartingUp = 20016,
    smNoAddress = 20017,
    smNotOpen = 20018,
    smReverseLookupAny = 20019,
    smAlreadyOpened = 20020,
    smDatagramTooBig = 20021,
    smLibraryLoaded = 20022,
    smStreamType = 20023,
    smDatagramType = 20024,
    smPeeking = 20025,
};

// The text for a code; empty for 0; "Unknown Error <code>" for a code without a text.
QString ErrorText(int code);

// The message for platform error e reported under message code m: a pattern is filled with the
// number and its text ("Error 10061 (Connection refused) connecting"); a plain text stands as it
// is; no message text at all gives the platform error's own text.
QString SockErrorMessage(int error, int message);

class ESockError : public std::runtime_error {
public:
    explicit ESockError(const QString& message)
        : std::runtime_error(message.toStdString()), Message(message) {}
    const QString Message;
};

[[noreturn]] void RaiseSockError(int error, int message);

// errno → Windows Sockets number; a value without a counterpart is passed on as it is.
int WinsockErrorFromErrno(int error);
// A getaddrinfo result (with errno for EAI_SYSTEM) → Windows Sockets number.
int WinsockErrorFromAddrInfo(int result, int systemError);
// The current thread's errno, mapped.
int LastSocketError();
