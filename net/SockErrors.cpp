/*
 * Turns error numbers into message text and maps platform errno and getaddrinfo results onto the
 * Windows Sockets numbering, so one set of texts serves every report. A single static table holds
 * both the Windows Sockets error texts and the layer's own message codes. ErrorText looks a code
 * up there, and SockErrorMessage fills a message pattern with an error's number and text.
 * RaiseSockError throws that result as ESockError. The mapping functions run first on raw platform
 * results, so that what they return can be looked up in the same table.
 */
#include "SockErrors.h"

#include <netdb.h>

#include <cerrno>
#include <unordered_map>

namespace {

// The table is a function-local static, so it is built once, on the first call; C++ makes that
// initialisation thread-safe. It is only read afterwards and is returned by reference.
const std::unordered_map<int, const char*>& MessageTable() {
    static const std::unordered_map<int, const char*> table = {
        {0, "No Error"},
        {10004, "Interrupted system call"},
        {10009, "Bad file number"},
        {10013, "Permission denied"},
        {10014, "Bad address"},
        {10022, "Invalid argument"},
        {10024, "Too many open files"},
        {10035, "Operation would block"},
        {10036, "Operation now in progress"},
        {10037, "Operation, already in progress"},
        {10038, "Socket operation on non-socket"},
        {10039, "Destination address required"},
        {10040, "Message too long"},
        {10041, "Protocol wrong type for socket"},
        {10042, "Bad protocol option"},
        {10043, "Protocol not supported"},
        {10044, "Socket type not supported"},
        {10045, "Operation not supported on socket"},
        {10046, "Protocol family not supported"},
        {10047, "Address family not supported by protocol family"},
        {10048, "Address already in use"},
        {10049, "Can't assign requested address"},
        {10050, "Network is down"},
        {10051, "Network is unreachable"},
        {10052, "Net dropped connection or reset"},
        {10053, "Software caused connection abort"},
        {10054, "Connection reset by peer"},
        {10055, "No buffer space available"},
        {10056, "Socket is already connected"},
        {10057, "Socket is not connected"},
        {10058, "Can't send after socket shutdown"},
        {10059, "Too many references, can't splice"},
        {10060, "Connection timed out"},
        {10061, "Connection refused"},
        {10062, "Too many levels of symbolic links"},
        {10063, "File name too long"},
        {10064, "Host is down"},
        {10065, "No Route to Host"},
        {10066, "Directory not empty"},
        {10067, "Too many processes"},
        {10068, "Too many users"},
        {10069, "Disc Quota Exceeded"},
        {10070, "Stale NFS file handle"},
        {10071, "Too many levels of remote in path"},
        {10091, "Network SubSystem is unavailable"},
        {10092, "WINSOCK DLL Version out of range"},
        {10093, "Successful WSASTARTUP not yet performed"},
        {10101, "Socket Disconnected"},
        {11001, "Host not found"},
        {11002, "Non-Authoritative Host not found"},
        {11003, "Non-Recoverable errors: FORMERR, REFUSED, NOTIMP"},
        {11004, "Valid name, no data record of requested type"},
        {20001, "Error %d (%s) finding address for host"},
        {20002, "Error %d (%s) calling WSAAsyncGetHostByAddr"},
        {20003, "Error %d (%s) calling WSAAsyncGetHostByName"},
        {20004, "Error %d (%s) calling WSAAsyncGetServByName"},
        {20005, "Error %d (%s) calling WSAAsyncGetServByPort"},
        {20006, "Error %d (%s) finding host for address"},
        {20007, "Error %d (%s) Binding Socket"},
        {20008, "Error %d (%s) connecting"},
        {20009, "Error %d (%s) creating new socket"},
        {20010, "Error %d (%s) calling getpeername"},
        {20011, "Error %d (%s) calling getsockname"},
        {20012, "Error %d (%s) getting # of bytes in Receive Buffer"},
        {20013, "Error %d (%s) listining"},
        {20014, "Error %d (%s) recieving"},
        {20015, "Error %d (%s) sending"},
        {20016, "Error %d (%s) starting up WinSock"},
        {20017, "No address specified"},
        {20018, "Socket not open"},
        {20019, "Can't do reverse lookup on address 0.0.0.0"},
        {20020, "Socket Already opened"},
        {20021, "Datagram exceeds Winsock's max UDP packet size"},
        {20022, "Winsock DLL Already Loaded, Cannot change name"},
        {20023, "Invalid type for a Stream socket"},
        {20024, "Invalid type for a Datagram socket"},
        {20025, "Error %d (%s) peeking"},
    };
    return table;
}

}  // namespace

// Zero is answered with an empty string before the table is consulted. SockErrorMessage takes that
// emptiness to mean that no message code was given.
QString ErrorText(int code) {
    if (code == 0) {
        return {};
    }
    const auto& table = MessageTable();
    const auto found = table.find(code);
    if (found == table.end()) {
        // A code with no entry, such as 42, gives "Unknown Error 42" rather than an empty string,
        // so callers can tell it apart from 0.
        return QStringLiteral("Unknown Error %1").arg(code);
    }
    // The table's texts are plain ASCII byte strings, so a Latin-1 conversion reproduces them
    // exactly.
    return QString::fromLatin1(found->second);
}

// Message 0 falls back to the error's own text: (10061, 0) gives "Connection refused", and (0, 0)
// gives an empty string. An unknown message code gives "Unknown Error <m>", which has no
// placeholder and is returned as it is.
QString SockErrorMessage(int error, int message) {
    const QString pattern = ErrorText(message);
    if (pattern.isEmpty()) {
        return ErrorText(error);
    }
    // The test ignores case, so "%D" or "%S" also counts as a placeholder. Plain texts such as the
    // one for 20017 are returned without the error being inserted.
    if (!pattern.contains(QStringLiteral("%d"), Qt::CaseInsensitive) &&
        !pattern.contains(QStringLiteral("%s"), Qt::CaseInsensitive)) {
        return pattern;
    }
    // Each placeholder takes the argument of its own kind, whatever their order.
    QString result;
    // Trace of (10061, 20008): "Error %d (%s) connecting" becomes "Error 10061 (Connection
    // refused) connecting". A '%' followed by any other character, or at the very end, is copied
    // unchanged. With error 0 the %s part is empty, giving "Error 0 () connecting".
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('%') && i + 1 < pattern.size()) {
            const QChar kind = pattern[i + 1].toLower();
            if (kind == QLatin1Char('d')) {
                result += QString::number(error);
                ++i;
                continue;
            }
            if (kind == QLatin1Char('s')) {
                result += ErrorText(error);
                ++i;
                continue;
            }
        }
        result += c;
    }
    return result;
}

void RaiseSockError(int error, int message) {
    // The function is declared [[noreturn]], so every path must throw; callers may rely on control
    // never coming back.
    throw ESockError(SockErrorMessage(error, message));
}

// Several errno values collapse onto one number: EACCES and EPERM both give 10013, EMFILE and
// ENFILE give 10024, ENOBUFS and ENOMEM give 10055, and ESHUTDOWN and EPIPE give 10058.
int WinsockErrorFromErrno(int error) {
    switch (error) {
        case 0:
            return 0;
        case EINTR:
            return 10004;
        case EBADF:
            return 10009;
        case EACCES:
        case EPERM:
            return 10013;
        case EFAULT:
            return 10014;
        case EINVAL:
            return 10022;
        case EMFILE:
        case ENFILE:
            return 10024;
        // Would-block is reported as EAGAIN; where the platform defines EWOULDBLOCK as the same
        // value, it lands here too.
        case EAGAIN:
            return 10035;
        case EINPROGRESS:
            return 10036;
        case EALREADY:
            return 10037;
        case ENOTSOCK:
            return 10038;
        case EDESTADDRREQ:
            return 10039;
        case EMSGSIZE:
            return 10040;
        case EPROTOTYPE:
            return 10041;
        case ENOPROTOOPT:
            return 10042;
        case EPROTONOSUPPORT:
            return 10043;
        case ESOCKTNOSUPPORT:
            return 10044;
        case EOPNOTSUPP:
            return 10045;
        case EPFNOSUPPORT:
            return 10046;
        case EAFNOSUPPORT:
            return 10047;
        case EADDRINUSE:
            return 10048;
        case EADDRNOTAVAIL:
            return 10049;
        case ENETDOWN:
            return 10050;
        case ENETUNREACH:
            return 10051;
        case ENETRESET:
            return 10052;
        case ECONNABORTED:
            return 10053;
        case ECONNRESET:
            return 10054;
        case ENOBUFS:
        case ENOMEM:
            return 10055;
        case EISCONN:
            return 10056;
        case ENOTCONN:
            return 10057;
        case ESHUTDOWN:
        case EPIPE:
            return 10058;  // writing to a connection whose other end has gone
        case ETOOMANYREFS:
            return 10059;
        case ETIMEDOUT:
            return 10060;
        case ECONNREFUSED:
            return 10061;
        case ELOOP:
            return 10062;
        case ENAMETOOLONG:
            return 10063;
        case EHOSTDOWN:
            return 10064;
        case EHOSTUNREACH:
            return 10065;
        case ENOTEMPTY:
            return 10066;
        case EUSERS:
            return 10068;
        case EDQUOT:
            return 10069;
        case ESTALE:
            return 10070;
        case EREMOTE:
            return 10071;
        default:
            // Unmapped values pass through unchanged. ErrorText then shows them as "Unknown Error
            // <n>" unless the table happens to hold that number.
            return error;
    }
}

// Converts getaddrinfo's EAI_ codes, which are not errno values. The caller supplies errno
// separately because only EAI_SYSTEM needs it, and it has to be captured right after the failing
// call.
int WinsockErrorFromAddrInfo(int result, int systemError) {
    switch (result) {
        case 0:
            return 0;
        case EAI_NONAME:
            return WSAHOST_NOT_FOUND;
        case EAI_AGAIN:
            return WSATRY_AGAIN;
        case EAI_NODATA:
        case EAI_ADDRFAMILY:
            return WSANO_DATA;
        case EAI_MEMORY:
            return WSAENOBUFS;
        case EAI_FAMILY:
            return 10047;
        case EAI_SOCKTYPE:
            return 10044;
        // An unknown service is reported like a name with no record of the requested type.
        case EAI_SERVICE:
            return WSANO_DATA;
        case EAI_SYSTEM:
            return WinsockErrorFromErrno(systemError);
        // Every other EAI_ result, including ones this switch does not name, is treated as a
        // non-recoverable failure.
        default:
            return WSANO_RECOVERY;
    }
}

int LastSocketError() {
    // errno is read directly, so this must be called before anything else that could overwrite it.
    return WinsockErrorFromErrno(errno);
}
