// The HTTP server of the tests and benches, on a loopback address
// (127.0.0.1 unless told), plain or TLS with a certificate made for it.
// Answers each path from a table (404 for the rest), counts connections and
// requests, and can trickle a body, send one without a length, or hold a
// request open without answering. Every connection has a thread of its own;
// all of them end when the server is destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Listener.h"

namespace testsupport {

class HttpTestServer {
public:
    struct Answer {
        Answer() = default;
        Answer(int s, std::string b) : status(s), body(std::move(b)) {}
        int status = 200;
        std::string body;
        std::string headers;     // more header lines, each ending in "\r\n"
        int repeat = 1;          // the body is sent this many times
        bool lengthKnown = true; // false: no Content-Length, the close ends the body
        int trickleMs = 0;       // >0: the body goes one byte at a time, this far apart
        bool hang = false;       // read the request, never answer
        int delayMs = 0;         // >0: held back this long before the answer
    };
    static Answer Page(std::string body) { return Answer(200, std::move(body)); }
    static Answer Redirect(const std::string& location, int status = 302);

    struct Options {
        std::string address = "127.0.0.1";
        bool tls = false;  // https, with a self-signed certificate for address (see CaFile)
    };
    HttpTestServer();
    explicit HttpTestServer(Options options);
    explicit HttpTestServer(const std::string& address);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    bool ok() const { return ok_; }
    uint16_t port() const { return listener_.port(); }
    // "http://address:port" + path (https with tls).
    std::string Url(const std::string& path) const;
    // With tls: the PEM file of the server's certificate, for a client to trust.
    const std::string& CaFile() const { return caFile_; }

    void Set(const std::string& path, Answer answer);
    // The paths asked, in order.
    std::vector<std::string> Requests();
    int Requests(const std::string& path);
    int Connections() const { return connections_.load(); }

private:
    struct Tls;
    struct Connection;
    void Accept();
    void Serve(int fd);

    Options options_;
    Listener listener_;
    bool ok_ = false;
    std::string dir_, caFile_;
    std::unique_ptr<Tls> tls_;
    std::atomic<bool> quit_{false};
    std::atomic<int> connections_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::map<std::string, Answer> answers_;
    std::vector<std::string> requests_;
};

}  // namespace testsupport
