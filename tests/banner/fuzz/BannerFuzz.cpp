// libFuzzer target for what the advertisement strip reads from the network:
// the banner page rebuilt for the view, the sizes pictures claim and the
// scans a JPEG holds.
// Besides surviving any input, the rebuilt page must stay within its bounds,
// hold no markup it did not write, and come through a second rebuild
// unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "banner/BannerHtml.h"
#include "banner/PictureHeaders.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

bool IsVoid(const std::string& name) { return name == "br" || name == "img" || name == "hr"; }

// Elements of the rebuilt page open inside each other at most kMaxDepth
// deep, counted as the view pairs start and end tags.
void CheckStructure(const std::string& html) {
    std::vector<std::string> open;
    std::size_t elements = 0;
    for (std::size_t p = html.find('<'); p != std::string::npos; p = html.find('<', p + 1)) {
        const bool end = p + 1 < html.size() && html[p + 1] == '/';
        std::size_t q = p + (end ? 2 : 1);
        std::string name;
        while (q < html.size() && html[q] >= 'a' && html[q] <= 'z') name += html[q++];
        while (q < html.size() && html[q] >= '1' && html[q] <= '6') name += html[q++];  // h1..h6
        Check(!name.empty());
        if (end) {
            for (std::size_t i = open.size(); i-- > 0;) {
                if (open[i] != name) continue;
                open.resize(i);
                break;
            }
            continue;
        }
        ++elements;
        if (!IsVoid(name)) open.push_back(name);
        Check(open.size() <= banner::kMaxDepth);
    }
    Check(elements <= banner::kMaxElements);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t maxPictures = 1 + size % 8;
    const banner::ShownPage shown = banner::SanitisePage(input, maxPictures);
    Check(shown.html.size() <= banner::kMaxShownBytes);
    Check(shown.pictures.size() <= maxPictures);
    Check(shown.html.find('\0') == std::string::npos);
    CheckStructure(shown.html);
    const banner::ShownPage again = banner::SanitisePage(shown.html, maxPictures);
    Check(again.html == shown.html);
    Check(again.pictures == shown.pictures);
    Check(again.pictureSizes == shown.pictureSizes);
    // Every picture has its tags' sizes, and its copy for the view is never
    // larger than the picture (of a size taken from the input's length).
    Check(shown.pictureSizes.size() == shown.pictures.size());
    const banner::PictureSize natural{1 + static_cast<int>(size * 7919 % 4096),
                                      1 + static_cast<int>(size * 104729 % 4096)};
    for (const auto& tags : shown.pictureSizes) {
        Check(!tags.empty());
        const banner::PictureSize copy = banner::SizeForView(natural, tags);
        Check(copy.width >= 1 && copy.width <= natural.width && copy.height >= 1 && copy.height <= natural.height);
    }
    const banner::PictureClaim claim = banner::ReadPictureClaim(input);
    if (banner::PictureWithinLimits(claim)) Check(claim.readable && claim.pixels <= banner::kMaxPicturePixels);
    banner::BodyInnerHtml(input);
    // The scan count never passes its limit by more than one.
    Check(banner::CountJpegScans(input, 3) <= 4);
    return 0;
}
