// The banner's run without a window: what it hands its sink for a page with
// pictures, for a failed request, and that a stop ends it at once, against
// a real HTTP server on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "banner/BannerFetch.h"
#include "tests/support/HttpTestServer.h"

namespace {

struct RecordingSink : banner::BannerSink {
    void Arrived(banner::FetchedBanner f) override {
        ++calls;
        fetched = std::move(f);
    }
    int calls = 0;
    std::optional<banner::FetchedBanner> fetched;
};

// Pictures pass when their bytes say "good".
bool GoodOnly(std::string& bytes, const std::vector<banner::PictureSize>&) { return bytes == "good"; }

TEST(BannerFetch, HandsOverThePageAndOnlyThePicturesThatPass) {
    testsupport::HttpTestServer server;
    server.Set("/ads.php", {200, "<html><body><!-- tarvelo ads --><script>x()</script><img src=/a.png>"
                                 "<img src=/b.png width=40 height=20><img src=/missing.png>Buy"
                                 "<img src=/a.png height=30></body></html>"});
    server.Set("/a.png", {200, "good"});
    server.Set("/b.png", {200, "bad"});
    server.Set("/missing.png", {404, "good"});
    RecordingSink sink;
    // Each picture is checked once, with how every tag showing it asks for it.
    std::vector<std::pair<std::string, std::vector<banner::PictureSize>>> checked;
    banner::RunBannerFetch(
        server.Url("/ads.php"), "127.0.0.1",
        [&checked](std::string& bytes, const std::vector<banner::PictureSize>& shownAs) {
            checked.emplace_back(bytes, shownAs);
            return GoodOnly(bytes, shownAs);
        },
        StopToken(), sink);
    const int natural = banner::kNaturalSide;
    ASSERT_EQ(2u, checked.size());  // the missing picture never came
    EXPECT_EQ("good", checked[0].first);
    EXPECT_EQ((std::vector<banner::PictureSize>{{natural, natural}, {natural, 30}}), checked[0].second);
    EXPECT_EQ((std::vector<banner::PictureSize>{{40, 20}}), checked[1].second);
    ASSERT_EQ(1, sink.calls);
    const banner::FetchedBanner& f = *sink.fetched;
    EXPECT_TRUE(f.ok);
    EXPECT_EQ(200, f.status);
    EXPECT_EQ(server.Url("/ads.php"), f.address);
    EXPECT_NE(std::string::npos, f.body.find("<script>"));       // the page as it came, for the marker
    EXPECT_EQ(std::string::npos, f.shownHtml.find("script"));    // the view gets it rebuilt
    EXPECT_NE(std::string::npos, f.shownHtml.find("Buy"));
    ASSERT_EQ(1u, f.pictures.size());
    EXPECT_EQ("/a.png", f.pictures[0].first);
    EXPECT_EQ("good", f.pictures[0].second);
    EXPECT_EQ((std::vector<std::string>{"/ads.php", "/a.png", "/b.png", "/missing.png"}), server.Requests());
}

TEST(BannerFetch, AFailedRequestIsReportedWithItsStatusAndNoPictures) {
    testsupport::HttpTestServer server;
    server.Set("/ads.php", {503, "<html><body><img src=/a.png></body></html>"});
    server.Set("/a.png", {200, "good"});
    RecordingSink sink;
    banner::RunBannerFetch(server.Url("/ads.php"), "127.0.0.1", &GoodOnly, StopToken(), sink);
    ASSERT_EQ(1, sink.calls);
    EXPECT_FALSE(sink.fetched->ok);
    EXPECT_EQ(503, sink.fetched->status);
    EXPECT_TRUE(sink.fetched->pictures.empty());
    EXPECT_EQ((std::vector<std::string>{"/ads.php"}), server.Requests());
}

// A server that holds the request: the stop ends the run long before any
// of its time-outs, and the sink hears nothing.
TEST(BannerFetch, AStopEndsAHangingFetchWithoutAReport) {
    testsupport::HttpTestServer server;
    testsupport::HttpTestServer::Answer hang;
    hang.hang = true;
    server.Set("/ads.php", hang);
    StopToken stop;
    RecordingSink sink;
    std::thread run([&] { banner::RunBannerFetch(server.Url("/ads.php"), "127.0.0.1", &GoodOnly, stop, sink); });
    for (int i = 0; i < 500 && server.Requests().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(server.Requests().empty());
    const auto asked = std::chrono::steady_clock::now();
    stop.RequestStop();
    run.join();
    // Far below the fetch's own 30 s bound: the stop ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10));
    EXPECT_EQ(0, sink.calls);
}

}  // namespace
