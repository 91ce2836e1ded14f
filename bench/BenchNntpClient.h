// A lean NNTP client for the server benchmarks: one send per command line, replies read into one
// buffer and counted rather than kept, so that the client costs little next to the server it
// measures. Blocking, over loopback; every wait has a deadline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TBenchNntpClient {
public:
    struct TReply {
        int Code = 0;        // 0 when the connection failed or stayed silent
        size_t Lines = 0;    // of the multi-line block, when counted; its end line not included
        size_t Bytes = 0;    // of the multi-line block, its end line included
        std::string Status;  // the status line without its line end
    };

    TBenchNntpClient() = default;
    ~TBenchNntpClient();
    TBenchNntpClient(const TBenchNntpClient&) = delete;
    TBenchNntpClient& operator=(const TBenchNntpClient&) = delete;

    // Connects to 127.0.0.1 and reads the greeting; false when either fails.
    bool Connect(uint16_t port);
    void Close();

    // Sends the text exactly as given; false when the connection failed.
    bool Send(std::string_view text);
    // Reads one reply; when its status code is blockCode, the multi-line block that follows is
    // read to its end line, and its lines are counted when asked for.
    TReply Read(int blockCode, bool countLines = false);
    // Sends a command line (line end added) and reads its reply.
    TReply Command(std::string_view line, int blockCode = -1, bool countLines = false);

private:
    bool Fill();
    // The position of the next "\r\n" at or after from, reading more as needed; npos on failure.
    size_t FindLineEnd(size_t from);

    int FSocket = -1;
    std::vector<char> FBuffer;
    size_t FStart = 0;  // consumed up to here
    size_t FEnd = 0;    // filled up to here
};
