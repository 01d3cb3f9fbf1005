// Joining a link or picture address written in a banner page with the
// page's own address. Pure text work: no look-up, no fetch.
#pragma once

#include <string>

namespace banner {

// A link or picture address of a page at `base`, made absolute. Empty unless
// the result is an http:// or https:// address.
std::string ResolveAddress(const std::string& base, const std::string& href);

}  // namespace banner
