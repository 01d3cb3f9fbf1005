// libFuzzer target: received bytes as the TCP Send and Whois pages show
// them, cut into chunks as the socket delivers them. No byte may be lost
// and none may be read past: valid UTF-8 reads the same whatever the cuts,
// a zero byte shows as U+2400, and the whole stream never yields fewer
// characters than it would as UTF-8 or more than it has bytes.
//
// Input: byte 0 = the chunk size (0: the whole stream at once); the rest
// is the stream.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "app/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::size_t chunk = data[0] ? data[0] : size;
    const char* stream = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;

    IncomingText incoming;
    wxString shown;
    for (std::size_t at = 0; at < length; at += chunk) {
        const std::size_t n = length - at < chunk ? length - at : chunk;
        // Each chunk in a buffer of exactly its length.
        std::unique_ptr<char[]> piece(new char[n]);
        std::memcpy(piece.get(), stream + at, n);
        shown += incoming.Take(piece.get(), n);
    }
    shown += incoming.Flush();
    if (!incoming.Flush().empty()) __builtin_trap();

    if (shown.find(wxUniChar(0)) != wxString::npos) __builtin_trap();
    if (shown.length() > length) __builtin_trap();
    if (length > 0 && shown.empty()) __builtin_trap();

    wxString whole = wxString::FromUTF8(stream, length);
    if (!whole.empty()) {
        whole.Replace(wxString(wxUniChar(0)), wxString(wxUniChar(0x2400)));
        if (shown != whole) __builtin_trap();
    }
    if (length > 0 && ToWx(stream, length).empty()) __builtin_trap();
    return 0;
}
