// The banner page's HTML as the advertisement strip may show it, without
// the GUI.
//
// A banner page comes from the network and is hostile input: everything here
// reads it in one forward pass, in time linear in its size, and bounds what
// it hands on, so that no page can make the HTML view recurse, allocate or
// lay out without limit.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace banner {

// A real banner's body begins with this text (compared in lower case).
constexpr const char kMarker[] = "<!-- tarvelo ads -->";
constexpr std::size_t kMarkerLength = sizeof kMarker - 1;

// The inner HTML of a document's body element: what lies between the body's
// start tag and its end tag, or the whole document where it has no body tag.
std::string BodyInnerHtml(const std::string& document);

// What the view is given of a banner page: at most this many bytes, this
// many elements and this many elements open inside each other, and at most
// this many pictures.
constexpr std::size_t kMaxShownBytes = 64u << 10;
constexpr std::size_t kMaxElements = 1000;
constexpr std::size_t kMaxDepth = 32;
constexpr std::size_t kMaxPictureElements = 16;

// How one <img> tag asks the view to draw its picture: the width and
// height it writes, kNaturalSide for a side it leaves to the picture, or
// kUnsureSide for a number not every reader takes alike (leading zeros).
constexpr int kNaturalSide = -1;
constexpr int kUnsureSide = -2;
struct PictureSize {
    int width = kNaturalSide;
    int height = kNaturalSide;
    bool operator==(const PictureSize& o) const { return width == o.width && height == o.height; }
};

struct ShownPage {
    // The page rebuilt from what the strip needs: text, links, pictures and
    // simple formatting, every tag written anew with checked attributes.
    // Scripts, styles, comments, unknown tags and attributes are left out;
    // past a limit the rest of the page is.
    std::string html;
    // The src of each picture, as the view will ask for it, in order,
    // without repeats, at most maxPictures.
    std::vector<std::string> pictures;
    // For each of those, how each tag that shows it asks for it, in order.
    std::vector<std::vector<PictureSize>> pictureSizes;
    bool cut = false;  // a limit left part of the page out
};
ShownPage SanitisePage(const std::string& page, std::size_t maxPictures);

// The size the view draws a picture of `natural` size at for a tag asking
// `asked`: a side the tag leaves out is the picture's own (the view keeps
// no proportions). For a tag with a side of 0 the view does not read the
// picture: 0 x 0.
PictureSize DrawnSize(PictureSize natural, PictureSize asked);

// The smallest copy of a picture of `natural` size that the view draws
// exactly as it draws the picture itself for every one of `tags`: each
// side brought down to the largest the tags draw it at, never enlarged.
// Where a smaller copy would change a side the view takes from the picture,
// or a tag's size is unsure, the natural size.
PictureSize SizeForView(PictureSize natural, const std::vector<PictureSize>& tags);

}  // namespace banner
