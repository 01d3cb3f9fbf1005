#include "banner/PictureHeaders.h"

namespace banner {

namespace {

// ---- Picture headers ------------------------------------------------------

std::uint32_t Le16(const std::string& b, std::size_t at) {
    return static_cast<unsigned char>(b[at]) | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}
std::uint32_t Be16(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 8 | static_cast<unsigned char>(b[at + 1]);
}
std::uint32_t Be32(const std::string& b, std::size_t at) { return Be16(b, at) << 16 | Be16(b, at + 2); }

void AddFrame(PictureClaim& c, std::uint32_t w, std::uint32_t h) {
    c.width = std::max(c.width, w);
    c.height = std::max(c.height, h);
    c.pixels += static_cast<std::uint64_t>(w) * h;
    if (w == 0 || h == 0) c.readable = false;
}

// Skips a GIF's data sub-blocks from `at`; npos when they run past the end.
std::size_t SkipSubBlocks(const std::string& b, std::size_t at) {
    while (at < b.size()) {
        const std::size_t len = static_cast<unsigned char>(b[at]);
        if (len == 0) return at + 1;
        at += len + 1;
    }
    return std::string::npos;
}

PictureClaim ReadGif(const std::string& b) {
    PictureClaim c;
    if (b.size() < 13) return c;
    c.readable = true;
    AddFrame(c, Le16(b, 6), Le16(b, 8));  // the logical screen
    const unsigned flags = static_cast<unsigned char>(b[10]);
    std::size_t at = 13 + ((flags & 0x80) ? 3u << ((flags & 7) + 1) : 0);
    while (at < b.size()) {
        const unsigned char block = static_cast<unsigned char>(b[at]);
        if (block == 0x3B) break;  // trailer
        if (block == 0x21) {       // extension
            at = at + 2 <= b.size() ? SkipSubBlocks(b, at + 2) : std::string::npos;
        } else if (block == 0x2C && at + 10 <= b.size()) {  // a frame
            AddFrame(c, Le16(b, at + 5), Le16(b, at + 7));
            ++c.frames;
            const unsigned local = static_cast<unsigned char>(b[at + 9]);
            at += 10 + ((local & 0x80) ? 3u << ((local & 7) + 1) : 0) + 1;  // and the code size
            at = at <= b.size() ? SkipSubBlocks(b, at) : std::string::npos;
        } else {
            ++at;  // a stray byte: decoders step over it and read on, and so do we
            continue;
        }
        if (at == std::string::npos) break;
    }
    if (c.frames == 0) c.readable = false;
    return c;
}

PictureClaim ReadPng(const std::string& b) {
    PictureClaim c;
    if (b.size() < 24 || b.compare(12, 4, "IHDR") != 0) return c;
    c.readable = true;
    c.frames = 1;
    AddFrame(c, Be32(b, 16), Be32(b, 20));
    return c;
}

PictureClaim ReadJpeg(const std::string& b) {
    PictureClaim c;
    std::size_t at = 2;
    while (at + 4 <= b.size()) {
        if (static_cast<unsigned char>(b[at]) != 0xFF) return c;
        const unsigned char marker = static_cast<unsigned char>(b[at + 1]);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return c;  // image data before any frame header
        const std::size_t len = Be16(b, at + 2);
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (len < 7 || at + 9 > b.size()) return c;
            c.readable = true;
            c.frames = 1;
            AddFrame(c, Be16(b, at + 7), Be16(b, at + 5));
            return c;
        }
        if (len < 2) return c;
        at += 2 + len;
    }
    return c;
}

}  // namespace

PictureClaim ReadPictureClaim(const std::string& bytes) {
    if (bytes.compare(0, 6, "GIF87a") == 0 || bytes.compare(0, 6, "GIF89a") == 0) return ReadGif(bytes);
    if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) return ReadPng(bytes);
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xFF\xD8\xFF") == 0) return ReadJpeg(bytes);
    return {};
}

std::size_t CountJpegScans(const std::string& bytes, std::size_t limit) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8) return 0;
    std::size_t scans = 0;
    std::size_t i = 2;
    while (i + 1 < n) {
        if (b[i] != 0xFF) {  // coded data of a scan
            ++i;
            continue;
        }
        const unsigned char m = b[i + 1];
        if (m == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        // A stuffed zero, a restart marker, TEM: no length follows.
        if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            i += 2;
            continue;
        }
        if (m == 0xD9) break;  // end of image
        if (m == 0xDA && ++scans > limit) break;
        if (i + 3 >= n) break;
        i += 2 + (static_cast<std::size_t>(b[i + 2]) << 8 | b[i + 3]);
    }
    return scans;
}

bool PictureWithinLimits(const PictureClaim& claim) {
    return claim.readable && claim.width <= kMaxPictureSide && claim.height <= kMaxPictureSide &&
           claim.pixels <= kMaxPicturePixels;
}
}  // namespace banner
