#include "host/HttpServer.h"

// Debian's library is built with its own limits (request line and headers
// 8 KiB each); its compile definitions come from pkg-config.
#include <httplib.h>

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The library's pool queues without bound; this one makes the accepting
// thread wait while the queue is full, so further clients wait in the
// kernel's backlog and then are refused there.
class BoundedPool final : public httplib::TaskQueue {
public:
    BoundedPool(uint32_t aiuWorkers, uint32_t aiuQueued) : ciuQueued(aiuQueued)
    {
        for (uint32_t i = 0; i < aiuWorkers; ++i) {
            cThreads.emplace_back([this] { Work(); });
        }
    }

    void enqueue(std::function<void()> aJob) override
    {
        std::unique_lock<std::mutex> lLock(cLock);
        cRoom.wait(lLock, [this] { return cJobs.size() < ciuQueued || cbShutdown; });
        cJobs.push_back(std::move(aJob));
        cWork.notify_one();
    }

    void shutdown() override
    {
        {
            std::lock_guard<std::mutex> lGuard(cLock);
            cbShutdown = true;
        }
        cWork.notify_all();
        cRoom.notify_all();
        for (std::thread& lThread : cThreads) {
            lThread.join();
        }
    }

private:
    void Work()
    {
        for (;;) {
            std::function<void()> lJob;
            {
                std::unique_lock<std::mutex> lLock(cLock);
                cWork.wait(lLock, [this] { return !cJobs.empty() || cbShutdown; });
                if (cJobs.empty()) {
                    return;
                }
                lJob = std::move(cJobs.front());
                cJobs.pop_front();
            }
            cRoom.notify_one();
            lJob();
        }
    }

    const uint32_t ciuQueued;
    std::mutex cLock;
    std::condition_variable cWork;
    std::condition_variable cRoom;
    std::deque<std::function<void()>> cJobs;
    std::vector<std::thread> cThreads;
    bool cbShutdown = false;
};

} // namespace

struct HttpServer::Impl {
    Limits mLimits;
    httplib::Server mServer;
    std::map<std::string, Handler> mHandlers;
    std::thread mThread;
    uint16_t mwPort = 0;
    std::atomic<bool> mbEnded{false};
};

HttpServer::HttpServer() : HttpServer(Limits{}) {}

HttpServer::HttpServer(const Limits& aLimits) : cpImpl(std::make_unique<Impl>())
{
    cpImpl->mLimits = aLimits;
}

HttpServer::~HttpServer()
{
    Stop();
}

void HttpServer::Handle(const std::string& aPath, Handler aHandler)
{
    cpImpl->mHandlers[aPath] = std::move(aHandler);
}

bool HttpServer::Start(const std::string& aHost, uint16_t awPort, std::string* apError)
{
    Impl& lImpl = *cpImpl;
    httplib::Server& lServer = lImpl.mServer;
    const Limits lLimits = lImpl.mLimits;
    lServer.new_task_queue = [lLimits] { return new BoundedPool(lLimits.miuWorkers, lLimits.miuQueued); };
    // The library's default adds SO_REUSEPORT, which would let a second
    // program share the port unnoticed.
    lServer.set_socket_options([](int aiSocket) {
        int liYes = 1;
        setsockopt(aiSocket, SOL_SOCKET, SO_REUSEADDR, &liYes, sizeof liYes);
    });
    lServer.set_payload_max_length(0);
    lServer.set_keep_alive_max_count(lLimits.miuRequestsPerConnection);
    lServer.set_keep_alive_timeout(lLimits.miuIdleSeconds);
    lServer.set_read_timeout(lLimits.miuIdleSeconds, 0);
    lServer.set_write_timeout(lLimits.miuIdleSeconds, 0);
    lServer.set_pre_routing_handler([](const httplib::Request& aRequest, httplib::Response& aResponse) {
        if (aRequest.method == "GET" || aRequest.method == "HEAD") {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        aResponse.status = 405;
        aResponse.set_header("Allow", "GET, HEAD");
        aResponse.set_content("only GET\n", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    });
    for (const auto& [lPath, lHandler] : lImpl.mHandlers) {
        Handler lCall = lHandler;
        lServer.Get(lPath, [lCall](const httplib::Request&, httplib::Response& aResponse) {
            Response lAnswer = lCall();
            aResponse.status = lAnswer.miStatus;
            aResponse.set_header("Cache-Control", "no-store");
            aResponse.set_content(std::move(lAnswer.mBody), lAnswer.mContentType.c_str());
        });
    }
    if (!lServer.bind_to_port(aHost, awPort)) {
        *apError = "cannot listen on " + aHost + ":" + std::to_string(awPort) + ": " + std::strerror(errno);
        return false;
    }
    // bind_to_port keeps the port it was given; ask the socket for 0.
    lImpl.mwPort = awPort;
    if (awPort == 0) {
        const int liPort = lServer.bind_to_any_port(aHost);
        if (liPort <= 0) {
            *apError = "cannot listen on " + aHost + ": " + std::strerror(errno);
            return false;
        }
        lImpl.mwPort = static_cast<uint16_t>(liPort);
    }
    lImpl.mThread = std::thread([&lImpl] {
        lImpl.mServer.listen_after_bind();
        lImpl.mbEnded = true;
    });
    // A stop before the loop runs would be lost, and the loop then wait in
    // accept for ever.
    while (!lServer.is_running() && !lImpl.mbEnded) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

uint16_t HttpServer::Port() const
{
    return cpImpl->mwPort;
}

void HttpServer::Stop()
{
    if (cpImpl->mThread.joinable()) {
        cpImpl->mServer.stop();
        cpImpl->mThread.join();
    }
}
