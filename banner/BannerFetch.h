// The advertisement strip's run: fetches a banner page and its pictures on
// a worker and hands the result to a sink. Free of any GUI; the strip
// (app/AdBanner.h) implements the sink and decides what to show.
//
// Everything fetched is hostile input. The page is rebuilt within fixed
// bounds (banner::SanitisePage); at most kMaxPictures pictures are fetched,
// each capped in bytes, and only those the caller's check accepts are
// handed on. No fetch connects to this machine or its network, except to
// the advertisement server's own host.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "banner/BannerHtml.h"
#include "sys/Worker.h"

namespace banner {

constexpr std::size_t kMaxPageBytes = 1u << 20;
constexpr std::size_t kMaxPictureBytes = 512u << 10;
constexpr std::size_t kMaxPictures = 8;

struct FetchedBanner {
    std::string address;    // the address asked for
    bool ok = false;        // the page arrived (HTTP 2xx)
    long status = 0;        // the last HTTP status, 0 when none came
    std::string body;       // the page as it came
    std::string shownHtml;  // the page rebuilt as the view may show it
    std::vector<std::pair<std::string, std::string>> pictures;  // src as written, bytes that passed
};

class BannerSink {
public:
    virtual ~BannerSink() = default;
    // Once per run, from the run's thread, unless the run was stopped.
    virtual void Arrived(FetchedBanner fetched) = 0;
};

// True when a picture may be offered to the view; it may replace the bytes
// with the picture in the form the view is to be handed (the strip decodes
// it here, within its limits, and brings it to the size it is shown at, so
// that the view never decodes or scales a network picture on the GUI
// thread). `shownAs`: how each of the page's tags for it asks for it.
// Called on the run's thread, once per picture in page order.
using PictureCheck = std::function<bool(std::string& bytes, const std::vector<PictureSize>& shownAs)>;

// Fetches `address`, then its pictures. `bannerHost` is the advertisement
// server's host, the only local host a fetch may reach. Every wait is
// bounded (30 s per fetch) and a stop ends the run at once.
void RunBannerFetch(const std::string& address, const std::string& bannerHost, const PictureCheck& pictureOk,
                    const StopToken& stop, BannerSink& sink);

}  // namespace banner
