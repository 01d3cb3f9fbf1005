// libFuzzer target: received bytes decoded for showing, whole and in reads.
//
// Input: byte 0 = the read sizes (each read takes 1 + the next of its bits
// taken three at a time); the rest is the stream. The text is always
// well-formed UTF-8 (glibc's iconv judges), no byte is lost, and the reads
// give exactly the whole decoding.
#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/ReceivedText.h"

namespace {
bool WellFormed(const std::string& text) {
    static iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::vector<char> out(text.size() * 4 + 4);
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size(), outLeft = out.size();
    char* o = out.data();
    return iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const unsigned sizes = data[0];
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;

    std::string whole = DecodeReceivedBytes(bytes, length);
    if (whole.size() < length || !WellFormed(whole)) __builtin_trap();

    // The same stream in reads, with zero bytes shown as U+2400.
    std::string expected;
    for (char c : whole) {
        if (c == '\0')
            expected += "\xE2\x90\x80";
        else
            expected.push_back(c);
    }
    ReceivedText received;
    std::string shown;
    unsigned shift = 0;
    for (size_t at = 0; at < length;) {
        size_t n = 1 + ((sizes >> (shift % 8)) & 7);
        shift += 3;
        if (n > length - at) n = length - at;
        shown += received.Take(bytes + at, n);
        at += n;
    }
    shown += received.Flush();
    if (shown != expected) __builtin_trap();
    return 0;
}
