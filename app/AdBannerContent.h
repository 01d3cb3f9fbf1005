// What the advertisement strip reads out of a banner page, without the GUI.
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

// A link or picture address of a page at `base`, made absolute. Empty unless
// the result is an http:// or https:// address.
std::string ResolveAddress(const std::string& base, const std::string& href);

// The src of each <img> in the page, in order, without repeats, at most max.
std::vector<std::string> ImageSources(const std::string& html, std::size_t max);

}  // namespace banner
