// What a banner's pictures claim to be, read from their headers without
// decoding them: a hostile picture is refused before any decoder sees it.
// Reads at most the bytes given, in time linear in their size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace banner {

// A picture is offered to the view only when its frames claim at most this
// many pixels together, and no side longer than this.
constexpr std::uint64_t kMaxPicturePixels = 2u << 20;
constexpr std::uint32_t kMaxPictureSide = 4096;

// The size a GIF, PNG or JPEG claims in its headers, read without decoding.
struct PictureClaim {
    bool readable = false;       // a known format whose headers could be read
    std::uint32_t width = 0;     // the largest side of any frame (and of a
    std::uint32_t height = 0;    // GIF's logical screen)
    std::uint64_t pixels = 0;    // all frames together
    std::size_t frames = 0;
};
PictureClaim ReadPictureClaim(const std::string& bytes);

// True when the picture's claims are within the limits above.
bool PictureWithinLimits(const PictureClaim& claim);

// The work a page's pictures may cost before the view sees them: a JPEG of
// more scans than this is not decoded (each scan is a pass over the whole
// picture), and once a page's pictures have taken this much processor time
// to decode, the rest of them, and the one that went over, are left out.
constexpr std::size_t kMaxJpegScans = 64;
constexpr long long kPagePictureBudgetNs = 200'000'000;

// The scans (start-of-scan markers) of a JPEG, counted up to `limit` + 1
// by walking its segments; 0 for bytes that are no JPEG.
std::size_t CountJpegScans(const std::string& bytes, std::size_t limit = kMaxJpegScans);

}  // namespace banner
