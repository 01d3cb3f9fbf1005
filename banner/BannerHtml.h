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

}  // namespace banner
