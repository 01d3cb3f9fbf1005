// The HTTP client against a small server inside the test and against
// its TLS form, all on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "sys/HttpFetch.h"
#include "sys/Worker.h"
#include "tests/support/HttpTestServer.h"

namespace {

using testsupport::HttpTestServer;

// The answers the fetches below ask for.
void Serve(HttpTestServer& server) {
    server.Set("/ok", HttpTestServer::Page("hello"));
    server.Set("/redirect", HttpTestServer::Redirect("/ok"));
    server.Set("/missing", {404, "nope"});
    server.Set("/to-file", HttpTestServer::Redirect("file:///etc/hostname"));
    // No length given: the body simply goes on until the client gives up.
    HttpTestServer::Answer big(200, std::string(65536, 'x'));
    big.repeat = 64;
    big.lengthKnown = false;
    server.Set("/big", big);
    HttpTestServer::Answer trickle(200, std::string(100, 't'));
    trickle.trickleMs = 200;
    server.Set("/trickle", trickle);
}

// A redirect of server to url, under a path of its own.
std::string RedirectTo(HttpTestServer& server, const std::string& url) {
    server.Set("/go?" + url, HttpTestServer::Redirect(url));
    return server.Url("/go?" + url);
}

TEST(HttpFetch, PlainAnswersRedirectsAndErrors) {
    HttpTestServer server;
    Serve(server);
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
    // A port nobody listens on.
    const uint16_t closed = testsupport::ClosedPort();
    ASSERT_NE(0, closed);
    http::FetchResult r = http::FetchUrl("http://127.0.0.1:" + std::to_string(closed) + "/");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(0, r.status);
    EXPECT_FALSE(r.error.empty());
}

TEST(HttpFetch, BodyLimitAndStopFlagEndTheTransfer) {
    HttpTestServer server;
    Serve(server);
    http::FetchOptions small;
    small.maxBodyBytes = 100000;
    http::FetchResult big = http::FetchUrl(server.Url("/big"), small);
    EXPECT_FALSE(big.ok);
    EXPECT_TRUE(big.tooLarge);
    EXPECT_LE(big.body.size(), small.maxBodyBytes);

    // The trickle would take 20 s; the stop comes after a few bytes.
    StopToken stop;
    http::FetchOptions stoppable;
    stoppable.stop = &stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        stop.RequestStop();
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

// A TLS server with a certificate made here: trusted only when the test
// hands its certificate to the client.
TEST(HttpFetch, HttpsIsVerified) {
    HttpTestServer server(HttpTestServer::Options{"127.0.0.1", true});
    ASSERT_TRUE(server.ok());
    server.Set("/page.html", HttpTestServer::Page("proxy list"));
    const std::string url = server.Url("/page.html");
    http::FetchOptions trusting;
    trusting.caFile = server.CaFile();
    http::FetchResult trusted = http::FetchUrl(url, trusting);
    http::FetchResult untrusted = http::FetchUrl(url);

    EXPECT_TRUE(trusted.ok) << trusted.error;
    EXPECT_EQ("proxy list", trusted.body);
    EXPECT_FALSE(untrusted.ok);
    EXPECT_EQ(0, untrusted.status);
    EXPECT_TRUE(untrusted.body.empty());
}

// The same fetches over IPv6: a server on ::1, plain and TLS, and a port
// of ::1 nobody listens on.
TEST(HttpFetch, ReachesIpv6Servers) {
    HttpTestServer plain("::1");
    HttpTestServer tls(HttpTestServer::Options{"::1", true});
    ASSERT_TRUE(plain.ok());
    ASSERT_TRUE(tls.ok());
    EXPECT_EQ(0u, plain.Url("/").find("http://[::1]:"));
    plain.Set("/ok", HttpTestServer::Page("six"));
    plain.Set("/redirect", HttpTestServer::Redirect("/ok"));
    tls.Set("/ok", HttpTestServer::Page("secure six"));
    http::FetchOptions trusting;
    trusting.caFile = tls.CaFile();
    struct Case {
        std::string url;
        const char* body;
    } cases[] = {
        {plain.Url("/ok"), "six"},
        {plain.Url("/redirect"), "six"},
        {tls.Url("/ok"), "secure six"},
    };
    for (const Case& c : cases) {
        http::FetchResult r = http::FetchUrl(c.url, trusting);
        EXPECT_TRUE(r.ok) << c.url << ": " << r.error;
        EXPECT_EQ(c.body, r.body) << c.url;
    }
    EXPECT_EQ(2, plain.Requests("/ok"));

    const uint16_t closed = testsupport::ClosedPort("::1");
    ASSERT_NE(0, closed);
    http::FetchResult refused = http::FetchUrl("http://[::1]:" + std::to_string(closed) + "/");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(0, refused.status);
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
    HttpTestServer server;  // on 127.0.0.1
    Serve(server);
    HttpTestServer other("127.0.0.99");
    ASSERT_TRUE(other.ok());
    other.Set("/", HttpTestServer::Page("local"));
    const std::string otherUrl = other.Url("/");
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
        {"a redirect to another loopback address", RedirectTo(server, otherUrl), trusted, false},
        {"a redirect to a name of this machine", RedirectTo(server, "http://localhost:" + port + "/"), trusted, false},
        {"a redirect to the unspecified address", RedirectTo(server, "http://0.0.0.0:" + port + "/"), trusted, false},
        {"a redirect to IPv6 loopback", RedirectTo(server, "http://[::1]:" + port + "/"), trusted, false},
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
    http::FetchResult followed = http::FetchUrl(RedirectTo(server, otherUrl));
    EXPECT_TRUE(followed.ok) << followed.error;
    EXPECT_EQ("local", followed.body);
    EXPECT_EQ(1, other.Connections());
}

}  // namespace
