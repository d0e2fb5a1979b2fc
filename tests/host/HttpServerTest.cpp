#include "host/HttpServer.h"

#include "support/HttpGet.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST(HttpServerTest, ServesItsPathsByGetOnlyOnAPortOfItsOwn)
{
    HttpServer lServer;
    std::atomic<int> liCalls{0};
    lServer.Handle("/metrics", [&liCalls] {
        ++liCalls;
        return HttpServer::Response{200, "text/plain; version=0.0.4", "x_total 1\n"};
    });
    std::string lError;
    ASSERT_TRUE(lServer.Start("127.0.0.1", 0, &lError)) << lError;
    ASSERT_NE(lServer.Port(), 0);

    struct Case {
        const char* mpszMethod;
        const char* mpszPath;
        int miStatus;
        const char* mpszBody;
    };
    const Case kCases[] = {
        {"GET", "/metrics", 200, "x_total 1\n"},
        {"GET", "/metrics?x=1", 200, "x_total 1\n"},
        {"HEAD", "/metrics", 200, ""},
        {"GET", "/nothing", 404, ""},
        {"POST", "/metrics", 405, "only GET\n"},
        {"PUT", "/metrics", 405, "only GET\n"},
        {"DELETE", "/metrics", 405, "only GET\n"},
    };
    for (const Case& lCase : kCases) {
        const HttpAnswer lAnswer = HttpRequest(lServer.Port(), lCase.mpszMethod, lCase.mpszPath);
        EXPECT_EQ(lAnswer.miStatus, lCase.miStatus) << lCase.mpszMethod << " " << lCase.mpszPath;
        EXPECT_EQ(lAnswer.mBody, lCase.mpszBody) << lCase.mpszMethod << " " << lCase.mpszPath;
    }
    // The handler runs for the GETs (and the HEAD) of its path only.
    EXPECT_EQ(liCalls.load(), 3);
    EXPECT_NE(HttpGet(lServer.Port(), "/metrics").mHeaders.find("Content-Type: text/plain; version=0.0.4"),
              std::string::npos);

    // Nothing answers once it has stopped.
    const int liPort = lServer.Port();
    lServer.Stop();
    EXPECT_EQ(HttpGet(liPort, "/metrics").miStatus, -1);
}

TEST(HttpServerTest, APortInUseOrAnAddressNotOfThisHostIsRefusedWithTheReason)
{
    HttpServer lFirst;
    std::string lError;
    ASSERT_TRUE(lFirst.Start("127.0.0.1", 0, &lError)) << lError;
    HttpServer lSecond;
    EXPECT_FALSE(lSecond.Start("127.0.0.1", lFirst.Port(), &lError));
    EXPECT_NE(lError.find("cannot listen on 127.0.0.1:" + std::to_string(lFirst.Port())), std::string::npos)
        << lError;
    HttpServer lThird;
    EXPECT_FALSE(lThird.Start("192.0.2.1", 0, &lError)); // a documentation address, never ours
}

// A request far beyond the bounds gets an error, and the server still
// answers the next client.
TEST(HttpServerTest, OversizedRequestsAreRefused)
{
    HttpServer lServer;
    lServer.Handle("/", [] { return HttpServer::Response{200, "text/plain", "ok"}; });
    std::string lError;
    ASSERT_TRUE(lServer.Start("127.0.0.1", 0, &lError)) << lError;
    const HttpAnswer lLong = HttpGet(lServer.Port(), "/" + std::string(20000, 'a'));
    EXPECT_GE(lLong.miStatus, 400);
    EXPECT_EQ(HttpGet(lServer.Port(), "/").mBody, "ok");
}

// A client that connects and says nothing holds a worker only until the
// idle time-out: with one worker, the next client is still answered.
TEST(HttpServerTest, AnIdleConnectionCannotHoldTheServer)
{
    HttpServer::Limits lLimits;
    lLimits.miuWorkers = 1;
    lLimits.miuQueued = 1;
    lLimits.miuIdleSeconds = 1;
    HttpServer lServer(lLimits);
    lServer.Handle("/", [] { return HttpServer::Response{200, "text/plain", "ok"}; });
    std::string lError;
    ASSERT_TRUE(lServer.Start("127.0.0.1", 0, &lError)) << lError;

    const int liIdle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in lAddress{};
    lAddress.sin_family = AF_INET;
    lAddress.sin_port = htons(lServer.Port());
    lAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(liIdle, reinterpret_cast<sockaddr*>(&lAddress), sizeof lAddress), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the worker takes it

    const auto lStart = std::chrono::steady_clock::now();
    EXPECT_EQ(HttpGet(lServer.Port(), "/").mBody, "ok");
    // Not before the silent one was given up.
    EXPECT_GE(std::chrono::steady_clock::now() - lStart, std::chrono::milliseconds(500));
    // And that one was closed: reading it ends.
    char lcByte = 0;
    EXPECT_EQ(recv(liIdle, &lcByte, 1, 0), 0);
    close(liIdle);
}
