#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// A small HTTP server for monitoring: GET (and HEAD) of fixed paths, each
// answered by a handler, on threads of its own so the caller's loops never
// wait for a client. Bounded: a few worker threads, a short queue of
// accepted connections behind them (then the kernel's backlog), small
// request lines and headers, no request body, idle connections closed after
// a few seconds. Other methods get 405.
class HttpServer {
public:
    struct Response {
        int miStatus = 200;
        std::string mContentType = "text/plain; charset=utf-8";
        std::string mBody;
    };
    using Handler = std::function<Response()>;

    struct Limits {
        uint32_t miuWorkers = 4;        // connections served at once
        uint32_t miuQueued = 16;        // accepted connections waiting for a worker
        uint32_t miuIdleSeconds = 5;    // a silent connection is closed after this
        // A status page polling every second holds a worker: it gives it up
        // after this many requests and queues again behind the others.
        uint32_t miuRequestsPerConnection = 10;
    };

    HttpServer();
    explicit HttpServer(const Limits& aLimits);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Before Start. A handler runs on a worker thread.
    void Handle(const std::string& aPath, Handler aHandler);

    // Binds aHost:awPort (0: a port the kernel picks) and serves from a
    // thread of its own. False with the reason in *apError.
    bool Start(const std::string& aHost, uint16_t awPort, std::string* apError);
    // The port bound; 0 before Start.
    uint16_t Port() const;
    // Stops accepting, ends the connections and joins the threads.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> cpImpl;
};
