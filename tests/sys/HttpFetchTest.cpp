// The HTTP client against a small server inside the test and against
// openssl's own TLS server, all on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "sys/HttpFetch.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/Shell.h"

namespace {

using testsupport::RunShell;

// Answers each request by its path; runs until destroyed.
class TinyHttpServer {
public:
    TinyHttpServer() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        EXPECT_EQ(0, bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a));
        EXPECT_EQ(0, listen(fd_, 16));
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~TinyHttpServer() {
        quit_ = true;
        thread_.join();
        close(fd_);
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    static void SendAll(int c, const std::string& s) {
        size_t off = 0;
        while (off < s.size()) {
            ssize_t n = send(c, s.data() + off, s.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return;
            off += static_cast<size_t>(n);
        }
    }
    void Serve() {
        while (!quit_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::string req;
            char buf[4096];
            while (req.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                req.append(buf, static_cast<size_t>(n));
            }
            std::string path = req.substr(4, req.find(' ', 4) - 4);
            Answer(c, path);
            close(c);
        }
    }
    void Answer(int c, const std::string& path) {
        if (path == "/ok") {
            SendAll(c, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
        } else if (path == "/redirect") {
            SendAll(c, "HTTP/1.1 302 Found\r\nLocation: /ok\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        } else if (path.compare(0, 4, "/go?") == 0) {  // a redirect to the rest of the path
            SendAll(c, "HTTP/1.1 302 Found\r\nLocation: " + path.substr(4) +
                           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        } else if (path == "/to-file") {
            SendAll(c, "HTTP/1.1 302 Found\r\nLocation: file:///etc/hostname\r\nContent-Length: 0\r\n"
                       "Connection: close\r\n\r\n");
        } else if (path == "/big") {
            // No length given: the body simply goes on until the client gives up.
            SendAll(c, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            std::string chunk(65536, 'x');
            for (int i = 0; i < 64 && !quit_; ++i) SendAll(c, chunk);
        } else if (path == "/trickle") {
            SendAll(c, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n");
            for (int i = 0; i < 100 && !quit_; ++i) {
                SendAll(c, "t");
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        } else {
            SendAll(c, "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\nConnection: close\r\n\r\nnope");
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

TEST(HttpFetch, PlainAnswersRedirectsAndErrors) {
    TinyHttpServer server;
    struct Case {
        const char* path;
        bool ok;
        long status;
        const char* body;
    } cases[] = {
        {"/ok", true, 200, "hello"},
        {"/redirect", true, 200, "hello"},
        {"/missing", false, 404, "nope"},
        {"/to-file", false, 302, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        http::FetchResult r = http::FetchUrl(server.Url(c.path));
        EXPECT_EQ(c.ok, r.ok);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.body, r.body);
        EXPECT_EQ(c.ok, r.error.empty()) << r.error;
    }
}

TEST(HttpFetch, RefusesOtherSchemesAndReportsUnreachableServers) {
    for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/", "gopher://127.0.0.1/", ""}) {
        http::FetchResult r = http::FetchUrl(url);
        EXPECT_FALSE(r.ok) << url;
        EXPECT_TRUE(r.body.empty()) << url;
        EXPECT_FALSE(r.error.empty()) << url;
    }
    // A port nobody listens on: bind one, note it, close it.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    http::FetchResult r = http::FetchUrl("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(0, r.status);
    EXPECT_FALSE(r.error.empty());
}

TEST(HttpFetch, BodyLimitAndStopFlagEndTheTransfer) {
    TinyHttpServer server;
    http::FetchOptions small;
    small.maxBodyBytes = 100000;
    http::FetchResult big = http::FetchUrl(server.Url("/big"), small);
    EXPECT_FALSE(big.ok);
    EXPECT_TRUE(big.tooLarge);
    EXPECT_LE(big.body.size(), small.maxBodyBytes);

    // The trickle would take 20 s; the stop comes after a few bytes.
    std::atomic<bool> stop{false};
    http::FetchOptions stoppable;
    stoppable.stop = &stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        stop = true;
    });
    http::FetchResult trickled = http::FetchUrl(server.Url("/trickle"), stoppable);
    stopper.join();
    EXPECT_FALSE(trickled.ok);
    EXPECT_TRUE(trickled.stopped);
    EXPECT_LT(trickled.body.size(), 100u);

    // The low-speed limit gives up on a server that sends too slowly.
    http::FetchOptions impatient;
    impatient.lowSpeedLimit = 1000;
    impatient.lowSpeedTimeSec = 1;
    http::FetchResult slow = http::FetchUrl(server.Url("/trickle"), impatient);
    EXPECT_FALSE(slow.ok);
    EXPECT_FALSE(slow.stopped);
    EXPECT_LT(slow.body.size(), 100u);
}

// openssl's TLS server with a certificate made here: trusted only when the
// test hands its certificate to the client.
TEST(HttpFetch, HttpsIsVerified) {
    char dirTemplate[] = "/tmp/tarvelo-https-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dirTemplate));
    std::string dir = dirTemplate;
    ASSERT_EQ(0, RunShell("cd " + dir +
                          " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 1"
                          " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1"
                          " && printf 'proxy list' > page.html"));
    int port = 0;
    {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        close(fd);
    }
    std::string ps = std::to_string(port);
    ASSERT_EQ(0, RunShell("cd " + dir + " && (openssl s_server -accept 127.0.0.1:" + ps +
                          " -cert cert.pem -key key.pem -WWW -quiet >/dev/null 2>&1 & echo $! > pid)"));
    std::string url = "https://127.0.0.1:" + ps + "/page.html";
    http::FetchResult trusted;
    http::SetCaFileForTests(dir + "/cert.pem");
    for (int i = 0; i < 50 && !trusted.ok; ++i) {  // until the server listens
        trusted = http::FetchUrl(url);
        if (!trusted.ok) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    http::SetCaFileForTests("");
    http::FetchResult untrusted = http::FetchUrl(url);
    RunShell("kill $(cat " + dir + "/pid); rm -rf " + dir);

    EXPECT_TRUE(trusted.ok) << trusted.error;
    EXPECT_EQ("proxy list", trusted.body);
    EXPECT_FALSE(untrusted.ok);
    EXPECT_EQ(0, untrusted.status);
    EXPECT_TRUE(untrusted.body.empty());
}

TEST(HttpFetch, LocalAddressesAreKnown) {
    struct Case {
        const char* literal;
        bool local;
    } cases[] = {
        {"127.0.0.1", true},        {"127.0.0.99", true},        {"127.255.255.255", true},
        {"0.0.0.0", true},          {"0.1.2.3", true},           {"10.0.0.1", true},
        {"10.255.255.255", true},   {"11.0.0.0", false},         {"9.255.255.255", false},
        {"172.15.255.255", false},  {"172.16.0.0", true},        {"172.31.255.255", true},
        {"172.32.0.0", false},      {"192.168.0.1", true},       {"192.169.0.1", false},
        {"192.167.255.255", false}, {"169.254.1.1", true},       {"169.253.1.1", false},
        {"8.8.8.8", false},         {"128.0.0.1", false},        {"::1", true},
        {"::", true},               {"fe80::1", true},           {"febf::1", true},
        {"fec0::1", true},          {"fc00::1", true},           {"fdff:ffff::1", true},
        {"fbff::1", false},         {"ff02::1", false},          {"2001:db8::1", false},
        {"::ffff:127.0.0.1", true}, {"::ffff:192.168.1.1", true}, {"::ffff:8.8.8.8", false},
        {"::2", false},             {"localhost", false},        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.local, http::IsLocalAddress(c.literal)) << c.literal;

    EXPECT_EQ("ads.example", http::HostOf("http://Ads.Example:8080/x?y"));
    EXPECT_EQ("127.0.0.1", http::HostOf("https://127.0.0.1/"));
    EXPECT_EQ("[::1]", http::HostOf("http://[::1]:80/"));
    EXPECT_EQ("", http::HostOf("not an address"));
}

// A fetch limited to public addresses never connects to this machine: not
// to a server it is pointed at, not after a redirect, not through a name;
// the trusted host is reached wherever it is. Judged by the servers: the
// refused one is never connected to.
TEST(HttpFetch, PublicOnlyFetchesNeverConnectToThisMachine) {
    TinyHttpServer server;  // on 127.0.0.1
    testsupport::LoopbackServer other("127.0.0.99", 0, [](int fd, testsupport::LoopbackServer& s) {
        s.ReadUntil(fd, "\r\n\r\n");
        s.SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nlocal");
    });
    ASSERT_TRUE(other.ok());
    const std::string otherUrl = "http://127.0.0.99:" + std::to_string(other.port()) + "/";
    const std::string port = std::to_string(other.port());

    http::FetchOptions untrusted;
    untrusted.publicAddressesOnly = true;
    http::FetchOptions trusted = untrusted;
    trusted.trustedHost = "127.0.0.1";

    struct Case {
        const char* name;
        std::string url;
        const http::FetchOptions& options;
        bool ok;
    } cases[] = {
        {"loopback, untrusted", server.Url("/ok"), untrusted, false},
        {"the trusted host", server.Url("/ok"), trusted, true},
        {"the trusted host's redirect on itself", server.Url("/redirect"), trusted, true},
        {"another loopback address", otherUrl, trusted, false},
        {"a redirect to another loopback address", server.Url("/go?" + otherUrl), trusted, false},
        {"a redirect to a name of this machine", server.Url("/go?http://localhost:" + port + "/"), trusted, false},
        {"a redirect to the unspecified address", server.Url("/go?http://0.0.0.0:" + port + "/"), trusted, false},
        {"a redirect to IPv6 loopback", server.Url("/go?http://[::1]:" + port + "/"), trusted, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        http::FetchResult r = http::FetchUrl(c.url, c.options);
        EXPECT_EQ(c.ok, r.ok) << r.error;
        EXPECT_EQ(!c.ok, r.refusedAddress) << r.error;
        if (!c.ok) {
            EXPECT_NE(std::string::npos, r.error.find("refused to connect")) << r.error;
        }
    }
    EXPECT_EQ(0, other.Connections());

    // Without the option (the Proxy Catcher's fetches) the redirect is followed.
    http::FetchResult followed = http::FetchUrl(server.Url("/go?" + otherUrl));
    EXPECT_TRUE(followed.ok) << followed.error;
    EXPECT_EQ("local", followed.body);
    EXPECT_EQ(1, other.Connections());
}

}  // namespace
