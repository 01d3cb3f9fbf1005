// What the advertisement strip reads out of a banner page, without the GUI.
//
// A banner page comes from the network and is hostile input: everything here
// reads it in one forward pass, in time linear in its size, and bounds what
// it hands on, so that no page can make the HTML view recurse, allocate or
// lay out without limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace banner {

// A real banner's body begins with this text (compared in lower case).
constexpr const char kMarker[] = "<!-- tarvelo ads -->";
constexpr std::size_t kMarkerLength = sizeof kMarker - 1;

// The inner HTML of a document's body element: what lies between the body's
// start tag and its end tag, or the whole document where it has no body tag.
std::string BodyInnerHtml(const std::string& document);

// A link or picture address of a page at `base`, made absolute. Empty unless
// the result is an http:// or https:// address.
std::string ResolveAddress(const std::string& base, const std::string& href);

// What the view is given of a banner page: at most this many bytes, this
// many elements and this many elements open inside each other, and at most
// this many pictures.
constexpr std::size_t kMaxShownBytes = 64u << 10;
constexpr std::size_t kMaxElements = 1000;
constexpr std::size_t kMaxDepth = 32;
constexpr std::size_t kMaxPictureElements = 16;

struct ShownPage {
    // The page rebuilt from what the strip needs: text, links, pictures and
    // simple formatting, every tag written anew with checked attributes.
    // Scripts, styles, comments, unknown tags and attributes are left out;
    // past a limit the rest of the page is.
    std::string html;
    // The src of each picture, as the view will ask for it, in order,
    // without repeats, at most maxPictures.
    std::vector<std::string> pictures;
    bool cut = false;  // a limit left part of the page out
};
ShownPage SanitisePage(const std::string& page, std::size_t maxPictures);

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
