// Takes proxy rows out of the HTML tables of a downloaded page. The page is
// handled as bytes: not decoded, not NUL-terminated, its length known (a NUL
// byte is ordinary text). The scanner knows only the TR and TD tags and
// their closing tags, compares tag names without regard to case, and reads
// quotes as browsers do: only a quoted attribute value inside a tag hides
// '<' and '>'; a quote in the text is ordinary text.
//
// Every scan stays inside its window, and a whole page is read in time
// linear in its length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "proxy/ProxySiteList.h"
#include "sys/Worker.h"

// A stretch of page text.
struct TextWindow {
    const char* data = nullptr;
    std::size_t length = 0;
};

struct ProxyFields {
    std::string address;
    int32_t port = 0;
    std::string protocol;
    std::string anonymity;
    std::string country;
};

// The fields' start values for a search with this site's defaults.
ProxyFields StartFields(const ProxySiteRecord& site);

// Bytes before the first blank, TAB, LF, CR, '<', '=' or '>'.
std::size_t TokenLength(TextWindow w);

// Offset just after the '>' of the next tag named `name` ("TR", "TD", "/TR",
// "/TD"; a leading '/' asks for a closing tag); -1 when there is none.
long FindTag(const char* name, TextWindow w);

// The length of the address that begins at the window's start: four
// numbers 0-255 joined by dots (no leading zeros), or an IPv6 address in square brackets
// ("[2001:db8::5]"), then a colon and the port's digits (required when
// needColon, optional otherwise); 0 when there is none, or when a colon, or
// a dot and a digit, follow it (it is part of something longer). IsAddressRun: whether there is one. IsPortRun: whether a port
// (digits not led by 0, ended by the window, a blank or '<') begins there.
std::size_t AddressLength(TextWindow w, bool needColon);
bool IsAddressRun(TextWindow w, bool needColon);
bool IsPortRun(TextWindow w);

// Offset of the first place outside tags where an address (portMode false)
// or a port (portMode true) begins; -1 when there is none. An address must
// stand alone: a letter, a digit or a dot just before it makes it the tail
// of a longer word or number ("v1.2.3.4", "1.2.3.4.5"), not an address.
long FindCandidate(TextWindow w, bool needColon, bool portMode);

// The window's text with each tag replaced by one blank, trimmed.
std::string StripTags(TextWindow w);

// Searches the window for the next accepted row and fills `fields` from it.
// Returns the bytes consumed from the window's start (where the next search
// begins); always above 0 for a non-empty window.
std::size_t ExtractProxyRow(TextWindow w, ProxyFields& fields, int addressColumn, int portColumn, int protocolColumn,
                            int anonymityColumn, int countryColumn, int cellLimit,
                            const StopToken* stop = nullptr);

// Runs the search over a whole page and hands each proxy found, in page
// order, to `onRow`. A row whose port is not a whole number 1-65535 is
// dropped, and the walk goes on with the next row. An IPv6 address comes without its brackets, in its
// standard text (RFC 5952). A raised stop ends the walk between rows.
void ExtractPageRows(TextWindow page, const ProxySiteRecord& site, const std::function<void(const ProxyFields&)>& onRow,
                     const StopToken* stop = nullptr);
