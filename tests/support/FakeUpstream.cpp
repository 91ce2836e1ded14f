#include "FakeUpstream.h"

#include "ServerTls.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArrayList>
#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <stdexcept>

namespace {

const QByteArray EndLine = QByteArrayLiteral("\r\n.\r\n");

bool StartsWithNoCase(const QByteArray& text, const QByteArray& prefix) {
    return text.size() >= prefix.size() &&
           text.left(prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0;
}

// The value of a header, its continuation lines joined, as an overview field holds it.
QByteArray HeaderField(const QByteArray& head, const QByteArray& name) {
    const QList<QByteArray> lines = head.split('\n');
    QByteArray value;
    bool inside = false;
    for (QByteArray line : lines) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        if (inside && !line.isEmpty() && (line[0] == ' ' || line[0] == '\t')) {
            value += line;
            continue;
        }
        if (inside) {
            break;
        }
        if (StartsWithNoCase(line, name + ':')) {
            value = line.mid(name.size() + 1);
            inside = true;
        }
    }
    value.replace('\t', ' ');
    return value.trimmed();
}

uint32_t NextRandom(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

}  // namespace

// ---- TFakeReply -----------------------------------------------------------------------------

TFakeReply& TFakeReply::SplitAt(std::initializer_list<qsizetype> offsets) {
    Splits.insert(Splits.end(), offsets.begin(), offsets.end());
    std::sort(Splits.begin(), Splits.end());
    return *this;
}

TFakeReply& TFakeReply::SplitBefore(const QByteArray& text) {
    const qsizetype at = Data.lastIndexOf(text);
    if (at < 0) {
        throw std::logic_error("SplitBefore: text not in the reply");
    }
    return SplitAt({at});
}

TFakeReply& TFakeReply::Pause(int ms) {
    PauseMs = ms;
    return *this;
}

TFakeReply& TFakeReply::Delay(int ms) {
    DelayMs = ms;
    return *this;
}

TFakeReply& TFakeReply::ThenDrop() {
    Drop = true;
    return *this;
}

// ---- TFakeUpstream --------------------------------------------------------------------------

TFakeUpstream::TFakeUpstream(const QString& address)
    : FGreeting("200 fake news server ready - posting ok\r\n") {
    sockaddr_storage storage{};
    socklen_t length = 0;
    const QByteArray text = address.toLatin1();
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (inet_pton(AF_INET, text.constData(), &in->sin_addr) == 1) {
        in->sin_family = AF_INET;
        length = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, text.constData(), &in6->sin6_addr) == 1) {
        in6->sin6_family = AF_INET6;
        length = sizeof(sockaddr_in6);
    } else {
        throw std::runtime_error("the fake upstream server takes an IP address");
    }
    FListen = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    FWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    auto* any = reinterpret_cast<sockaddr*>(&storage);
    if (FListen < 0 || FWake < 0 || ::bind(FListen, any, length) < 0 || ::listen(FListen, 8) < 0 ||
        ::getsockname(FListen, any, &length) < 0) {
        if (FListen >= 0) {
            ::close(FListen);
        }
        if (FWake >= 0) {
            ::close(FWake);
        }
        throw std::runtime_error("the fake upstream server could not listen");
    }
    FPort = ntohs(storage.ss_family == AF_INET6 ? in6->sin6_port : in->sin_port);
    FThread = std::thread([this] { Run(); });
}

TFakeUpstream::~TFakeUpstream() {
    {
        const std::lock_guard<std::mutex> lock(FLock);
        FStop = true;
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(FWake, &one, sizeof one);
    FThread.join();
    ::close(FListen);
    ::close(FWake);
}

void TFakeUpstream::SetGreeting(TFakeReply reply) {
    const std::lock_guard<std::mutex> lock(FLock);
    FGreeting = std::move(reply);
}

void TFakeUpstream::AddGroup(const QByteArray& name, std::vector<TFakeArticle> articles, int first,
                             int last) {
    const std::lock_guard<std::mutex> lock(FLock);
    TGroupData& group = FGroups[name];
    for (TFakeArticle& article : articles) {
        group.Articles[article.Number] = std::move(article);
    }
    group.First = first;
    group.Last = last;
}

void TFakeUpstream::Script(const QByteArray& prefix, TFakeReply reply, int times) {
    const std::lock_guard<std::mutex> lock(FLock);
    FRules.push_back({prefix, std::move(reply), times});
}

void TFakeUpstream::SetChunking(int size, int pauseMs) {
    const std::lock_guard<std::mutex> lock(FLock);
    FChunkSize = size;
    FChunkPauseMs = pauseMs;
}

void TFakeUpstream::SetRandomSplits(uint32_t seed, int maxWrites) {
    const std::lock_guard<std::mutex> lock(FLock);
    FRandomSeed = seed;
    FRandomWrites = maxWrites;
}

void TFakeUpstream::SetAnswerDelay(int ms) {
    const std::lock_guard<std::mutex> lock(FLock);
    FAnswerDelayMs = ms;
}

void TFakeUpstream::SetStatusLineApart(bool apart) {
    const std::lock_guard<std::mutex> lock(FLock);
    FStatusLineApart = apart;
}

void TFakeUpstream::SetNagle(bool on) {
    const std::lock_guard<std::mutex> lock(FLock);
    FNagle = on;
}

void TFakeUpstream::DropAfterAnswers(int count) {
    const std::lock_guard<std::mutex> lock(FLock);
    FDropAfterAnswers = count;
}

std::vector<QByteArray> TFakeUpstream::Commands() const {
    const std::lock_guard<std::mutex> lock(FLock);
    return FCommands;
}

std::vector<QByteArray> TFakeUpstream::Posts() const {
    const std::lock_guard<std::mutex> lock(FLock);
    return FPosts;
}

int TFakeUpstream::Connections() const {
    const std::lock_guard<std::mutex> lock(FLock);
    return FConnections;
}

bool TFakeUpstream::Stopping() const {
    const std::lock_guard<std::mutex> lock(FLock);
    return FStop;
}

QByteArray TFakeUpstream::DotStuffed(const QByteArray& text) {
    QByteArray result;
    result.reserve(text.size() + text.size() / 64);
    qsizetype start = 0;
    while (start < text.size()) {
        if (text[start] == '.') {
            result += '.';
        }
        const qsizetype end = text.indexOf('\n', start);
        const qsizetype next = end < 0 ? text.size() : end + 1;
        result += text.sliced(start, next - start);
        start = next;
    }
    return result;
}

QByteArray TFakeUpstream::OverviewLine(const TFakeArticle& article) {
    if (!article.Overview.isEmpty()) {
        return article.Overview;
    }
    const QByteArray bytes = QByteArray::number(article.Head.size() + 2 + article.Body.size());
    const QByteArray lines = QByteArray::number(article.Body.count('\n'));
    return QByteArray::number(article.Number) + '\t' + HeaderField(article.Head, "Subject") + '\t' +
           HeaderField(article.Head, "From") + '\t' + HeaderField(article.Head, "Date") + '\t' +
           HeaderField(article.Head, "Message-ID") + '\t' +
           HeaderField(article.Head, "References") + '\t' + bytes + '\t' + lines;
}

// ---- The server thread ----------------------------------------------------------------------

void TFakeUpstream::Run() {
    while (!Stopping()) {
        pollfd ready[2] = {{FListen, POLLIN, 0}, {FWake, POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0 || (ready[1].revents & POLLIN) != 0) {
            continue;  // interrupted, or asked to stop
        }
        const int connection = ::accept4(FListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection < 0) {
            continue;
        }
        bool nagle = false;
        {
            const std::lock_guard<std::mutex> lock(FLock);
            ++FConnections;
            nagle = FNagle;
        }
        if (!nagle) {
            const int on = 1;
            ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        }
        Serve(connection);
        ::close(connection);
    }
}

void TFakeUpstream::Serve(int connection) {
    FCurrentGroup.clear();
    FReceivingArticle = false;
    FAnswered = 0;
    FTls.reset();
    FStartTlsNext = false;
    FSignedIn = false;
    FGivenUser.clear();
    TFakeTls mode = TFakeTls::Off;
    {
        const std::lock_guard<std::mutex> lock(FLock);
        mode = FTlsMode;
    }
    if (mode == TFakeTls::Tls && !StartTls(connection)) {
        return;
    }
    TFakeReply greeting;
    {
        const std::lock_guard<std::mutex> lock(FLock);
        greeting = FGreeting;
        FRandom = FRandomSeed;
    }
    if (!greeting.Data.isEmpty() && !Send(connection, greeting, true)) {
        return;
    }
    if (greeting.Drop) {
        return;
    }
    QByteArray input;
    while (!Stopping()) {
        if (!FTls || !FTls->Pending()) {
            pollfd ready[2] = {{connection, POLLIN, 0}, {FWake, POLLIN, 0}};
            if (::poll(ready, 2, -1) < 0) {
                continue;
            }
            if ((ready[1].revents & POLLIN) != 0) {
                return;
            }
        }
        char buffer[65536];
        const ssize_t got = Recv(connection, buffer, sizeof buffer);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
            return;  // the client has gone
        }
        if (got > 0) {
            input.append(buffer, got);
            if (!HandleInput(connection, input)) {
                return;
            }
        }
    }
}

bool TFakeUpstream::HandleInput(int connection, QByteArray& input) {
    for (;;) {
        if (FReceivingArticle) {
            // Only the new bytes are searched: a big article would make this quadratic.
            qsizetype end = input.startsWith(".\r\n")
                                ? 0
                                : input.indexOf(EndLine, std::max<qsizetype>(0, FArticleScan - 4));
            if (end < 0) {
                FArticleScan = input.size();
                return true;
            }
            FArticleScan = 0;
            end += input.startsWith(".\r\n") ? 3 : EndLine.size();
            const QByteArray article = input.left(end);
            {
                const std::lock_guard<std::mutex> lock(FLock);
                FPosts.push_back(article);
            }
            input.remove(0, end);
            FReceivingArticle = false;
            const bool answered = Answer(connection, "<article>");
            if (!FLastReply.startsWith('4') && !FLastReply.startsWith('5')) {
                // Taken, or never answered: either way the server may hold it now.
                const std::lock_guard<std::mutex> lock(FLock);
                // An article of a header only has no empty line: all of it is the header.
                const qsizetype blank = article.indexOf("\r\n\r\n");
                FHeldIds.insert(
                    HeaderField(blank < 0 ? article : article.left(blank), "Message-ID"));
            }
            if (!answered) {
                return false;
            }
            continue;
        }
        const qsizetype end = input.indexOf('\n');
        if (end < 0) {
            return true;
        }
        QByteArray command = input.left(end);
        input.remove(0, end + 1);
        if (command.endsWith('\r')) {
            command.chop(1);
        }
        {
            const std::lock_guard<std::mutex> lock(FLock);
            FCommands.push_back(command);
        }
        if (!Answer(connection, command)) {
            return false;
        }
        if (FStartTlsNext) {
            FStartTlsNext = false;
            input.clear();  // plain text sent before the handshake must not count
            if (!StartTls(connection)) {
                return false;
            }
        }
    }
}

ssize_t TFakeUpstream::Recv(int connection, char* buffer, size_t size) {
    return FTls ? FTls->Recv(buffer, size) : ::recv(connection, buffer, size, 0);
}

bool TFakeUpstream::StartTls(int connection) {
    QByteArray certificate;
    QByteArray key;
    {
        const std::lock_guard<std::mutex> lock(FLock);
        certificate = FCertificatePem;
        key = FKeyPem;
    }
    FTls = std::make_unique<TServerTls>(connection, FWake, certificate, key);
    return FTls->Handshake();
}

void TFakeUpstream::SetTls(TFakeTls mode, const QByteArray& certificatePem,
                           const QByteArray& keyPem) {
    const std::lock_guard<std::mutex> lock(FLock);
    FTlsMode = mode;
    FCertificatePem = certificatePem;
    FKeyPem = keyPem;
}

void TFakeUpstream::RequireSignIn(const QByteArray& user, const QByteArray& password) {
    const std::lock_guard<std::mutex> lock(FLock);
    FUser = user;
    FPassword = password;
}

bool TFakeUpstream::PasswordSeenInPlain() const {
    const std::lock_guard<std::mutex> lock(FLock);
    return FPasswordInPlain;
}

QByteArray TFakeUpstream::Capabilities() const {
    QByteArray reply = "101 Capability list:\r\nVERSION 2\r\nREADER\r\nPOST\r\n";
    if (FTlsMode == TFakeTls::StartTls && !FTls) {
        reply += "STARTTLS\r\n";
    }
    if (!FUser.isEmpty() && !FSignedIn) {
        reply += "AUTHINFO USER\r\n";
    }
    return reply + ".\r\n";
}

// The built-in answers to AUTHINFO; called with the lock held.
QByteArray TFakeUpstream::SignIn(const QByteArray& verb, const QByteArray& argument) {
    if (FSignedIn) {
        return "502 already signed in\r\n";
    }
    if (verb == "USER") {
        FGivenUser = argument;
        return "381 password required\r\n";
    }
    if (verb == "PASS") {
        if (!FTls) {
            FPasswordInPlain = true;
        }
        if (FGivenUser.isEmpty()) {
            return "482 authentication commands issued out of sequence\r\n";
        }
        if (FGivenUser == FUser && argument == FPassword) {
            FSignedIn = true;
            return "281 authentication accepted\r\n";
        }
        return "481 authentication failed\r\n";
    }
    return "501 unknown AUTHINFO variant\r\n";
}

bool TFakeUpstream::Answer(int connection, const QByteArray& command) {
    std::optional<TFakeReply> scripted;
    {
        const std::lock_guard<std::mutex> lock(FLock);
        for (auto rule = FRules.begin(); rule != FRules.end(); ++rule) {
            if (StartsWithNoCase(command, rule->Prefix)) {
                scripted = rule->Reply;
                if (rule->Remaining > 0 && --rule->Remaining == 0) {
                    FRules.erase(rule);
                }
                break;
            }
        }
    }
    const TFakeReply reply = scripted ? *scripted : BuiltIn(command);
    FLastReply = reply.Data;
    if (StartsWithNoCase(command, "POST") && reply.Data.startsWith("340")) {
        FReceivingArticle = true;
        FArticleScan = 0;
    }
    if (!Send(connection, reply, !scripted)) {
        return false;
    }
    int dropAfter = 0;
    {
        const std::lock_guard<std::mutex> lock(FLock);
        dropAfter = FDropAfterAnswers;
    }
    ++FAnswered;
    if (dropAfter > 0 && FAnswered >= dropAfter) {
        return false;
    }
    return !reply.Drop && !StartsWithNoCase(command, "QUIT");
}

TFakeReply TFakeUpstream::BuiltIn(const QByteArray& command) {
    const QList<QByteArray> words = command.simplified().split(' ');
    const QByteArray verb = words.value(0).toUpper();
    const QByteArray argument = words.value(1);
    const std::lock_guard<std::mutex> lock(FLock);

    if (verb == "CAPABILITIES") {
        return Capabilities();
    }
    if (verb == "STARTTLS") {
        if (FTlsMode != TFakeTls::StartTls || FTls) {
            return "502 STARTTLS not possible now\r\n";
        }
        FStartTlsNext = true;
        return "382 continue with TLS negotiation\r\n";
    }
    if (verb == "AUTHINFO") {
        return SignIn(argument.toUpper(), words.value(2));
    }
    if (!FUser.isEmpty() && !FSignedIn && verb != "QUIT" && verb != "<ARTICLE>") {
        return "480 authentication required\r\n";
    }
    if (verb == "<ARTICLE>") {
        return "240 article posted ok\r\n";
    }
    if (verb == "POST") {
        return "340 send article to be posted. End with <CR-LF>.<CR-LF>\r\n";
    }
    if (verb == "QUIT") {
        return "205 closing connection\r\n";
    }
    if (verb == "STAT") {
        // By identifier only: whether an article was posted here or is held in a group.
        if (argument.isEmpty()) {
            return "430 no such article\r\n";
        }
        if (FHeldIds.contains(argument)) {
            return "223 0 " + argument + "\r\n";
        }
        for (const auto& [name, group] : FGroups) {
            for (const auto& [number, article] : group.Articles) {
                if (HeaderField(article.Head, "Message-ID") == argument) {
                    return "223 0 " + argument + "\r\n";
                }
            }
        }
        return "430 no such article\r\n";
    }
    if (verb == "LIST") {
        QByteArray reply = "215 list of newsgroups follows\r\n";
        for (const auto& [name, group] : FGroups) {
            const int last = group.Articles.empty() ? 0 : group.Articles.rbegin()->first;
            const int first = group.Articles.empty() ? 0 : group.Articles.begin()->first;
            reply +=
                name + ' ' + QByteArray::number(last) + ' ' + QByteArray::number(first) + " y\r\n";
        }
        return reply + ".\r\n";
    }
    if (verb == "NEWGROUPS") {
        return "231 list of new newsgroups follows\r\n.\r\n";
    }
    if (verb == "GROUP") {
        const auto group = FGroups.find(argument);
        if (group == FGroups.end()) {
            return "411 no such news group\r\n";
        }
        FCurrentGroup = argument;
        const auto& articles = group->second.Articles;
        const int first = group->second.First != 0 ? group->second.First
                          : articles.empty()       ? 0
                                                   : articles.begin()->first;
        const int last = group->second.Last != 0 ? group->second.Last
                         : articles.empty()      ? 0
                                                 : articles.rbegin()->first;
        return "211 " + QByteArray::number(static_cast<qsizetype>(articles.size())) + ' ' +
               QByteArray::number(first) + ' ' + QByteArray::number(last) + ' ' + argument + "\r\n";
    }
    if (verb == "XOVER" || verb == "HEAD" || verb == "BODY") {
        const auto group = FGroups.find(FCurrentGroup);
        if (group == FGroups.end()) {
            return "412 no newsgroup selected\r\n";
        }
        const auto& articles = group->second.Articles;
        if (verb == "XOVER") {
            const qsizetype dash = argument.indexOf('-');
            const int low = (dash < 0 ? argument : argument.left(dash)).toInt();
            const int high = dash < 0                           ? low
                             : argument.mid(dash + 1).isEmpty() ? std::numeric_limits<int>::max()
                                                                : argument.mid(dash + 1).toInt();
            QByteArray reply = "224 overview information follows\r\n";
            for (auto it = articles.lower_bound(low); it != articles.end() && it->first <= high;
                 ++it) {
                reply += OverviewLine(it->second) + "\r\n";
            }
            return reply + ".\r\n";
        }
        const auto article = articles.find(argument.toInt());
        if (article == articles.end()) {
            return "423 no such article number in this group\r\n";
        }
        const QByteArray id = HeaderField(article->second.Head, "Message-ID");
        if (verb == "HEAD") {
            return "221 " + argument + ' ' + id + " head\r\n" + DotStuffed(article->second.Head) +
                   ".\r\n";
        }
        return "222 " + argument + ' ' + id + " body\r\n" + DotStuffed(article->second.Body) +
               ".\r\n";
    }
    return "500 command not recognized\r\n";
}

bool TFakeUpstream::Send(int connection, const TFakeReply& reply, bool builtIn) {
    int delay = reply.DelayMs;
    int pause = reply.PauseMs;
    std::vector<qsizetype> splits = reply.Splits;
    {
        const std::lock_guard<std::mutex> lock(FLock);
        delay += FAnswerDelayMs;
        if (builtIn && splits.empty()) {
            if (FChunkSize > 0) {
                for (qsizetype at = FChunkSize; at < reply.Data.size(); at += FChunkSize) {
                    splits.push_back(at);
                }
                pause = std::max(pause, FChunkPauseMs);
            } else if (FRandomWrites > 1 && reply.Data.size() > 1) {
                const uint32_t cuts = NextRandom(FRandom) % static_cast<uint32_t>(FRandomWrites);
                for (uint32_t i = 0; i < cuts; ++i) {
                    splits.push_back(
                        1 + static_cast<qsizetype>(NextRandom(FRandom) %
                                                   static_cast<uint32_t>(reply.Data.size() - 1)));
                }
                // The end line split "\r\n" | ".\r\n" is the cut most worth making.
                if (reply.Data.endsWith(EndLine) && NextRandom(FRandom) % 4 == 0) {
                    splits.push_back(reply.Data.size() - 3);
                }
                std::sort(splits.begin(), splits.end());
            }
        }
        const qsizetype statusEnd = reply.Data.indexOf("\r\n") + 2;
        if (builtIn && FStatusLineApart && statusEnd > 1 && statusEnd < reply.Data.size()) {
            splits.insert(std::lower_bound(splits.begin(), splits.end(), statusEnd), statusEnd);
        }
    }
    if (delay > 0 && !Sleep(delay)) {
        return false;
    }
    qsizetype start = 0;
    splits.push_back(reply.Data.size());
    for (const qsizetype split : splits) {
        const qsizetype end = std::clamp(split, start, reply.Data.size());
        if (end == start) {
            continue;
        }
        if (start > 0 && pause > 0 && !Sleep(pause)) {
            return false;
        }
        if (!SendAll(connection, reply.Data.constData() + start, end - start)) {
            return false;
        }
        start = end;
    }
    return true;
}

bool TFakeUpstream::SendAll(int connection, const char* data, qsizetype size) {
    if (FTls) {
        return FTls->SendAll(data, static_cast<size_t>(size));
    }
    qsizetype sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(connection, data + sent, static_cast<size_t>(size - sent),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        pollfd ready[2] = {{connection, POLLOUT, 0}, {FWake, POLLIN, 0}};
        ::poll(ready, 2, -1);
        if ((ready[1].revents & POLLIN) != 0) {
            return false;
        }
    }
    return true;
}

bool TFakeUpstream::Sleep(int ms) {
    pollfd wake{FWake, POLLIN, 0};
    return ::poll(&wake, 1, ms) == 0;
}
