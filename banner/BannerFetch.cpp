#include "banner/BannerFetch.h"

#include "banner/BannerHtml.h"
#include "banner/WebAddress.h"
#include "sys/HttpFetch.h"

namespace banner {
namespace {
http::FetchOptions Options(const StopToken& stop, std::size_t cap, const std::string& trustedHost) {
    http::FetchOptions o;
    o.connectTimeoutMs = 10000;
    o.lowSpeedTimeSec = 15;
    o.totalTimeoutMs = 30000;
    o.maxBodyBytes = cap;
    o.stop = &stop;
    o.publicAddressesOnly = true;
    o.trustedHost = trustedHost;
    return o;
}
}  // namespace

void RunBannerFetch(const std::string& address, const std::string& bannerHost, const PictureCheck& pictureOk,
                    const StopToken& stop, BannerSink& sink) {
    FetchedBanner fetched;
    fetched.address = address;
    http::FetchResult page = http::FetchUrl(address, Options(stop, kMaxPageBytes, bannerHost));
    fetched.ok = page.ok;
    fetched.status = page.status;
    if (page.ok) {
        ShownPage shown = SanitisePage(page.body, kMaxPictures);
        fetched.shownHtml = std::move(shown.html);
        for (std::size_t i = 0; i < shown.pictures.size(); ++i) {
            if (stop.StopRequested()) break;
            const std::string& src = shown.pictures[i];
            const std::string url = ResolveAddress(address, src);
            if (url.empty()) continue;
            http::FetchResult picture = http::FetchUrl(url, Options(stop, kMaxPictureBytes, bannerHost));
            if (picture.ok && pictureOk && pictureOk(picture.body, shown.pictureSizes[i]))
                fetched.pictures.emplace_back(src, std::move(picture.body));
        }
    }
    fetched.body = std::move(page.body);
    if (stop.StopRequested()) return;
    sink.Arrived(std::move(fetched));
}

}  // namespace banner
