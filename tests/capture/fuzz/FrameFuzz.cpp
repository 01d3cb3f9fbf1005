// libFuzzer target: arbitrary bytes and lengths through the decoders (VLAN
// tags, ARP, IPv4, IPv6 and its extension headers), the hex dump, the
// filters and the verdict.
//
// Input: byte 0 = number of filters (low 2 bits); for each filter, one kind
// byte and one length byte followed by that many text bytes; the rest is the
// frame.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "capture/Filters.h"
#include "capture/FrameDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static StoreLock lock;
    static FilterStore filters(lock);
    filters.Clear();
    size_t pos = 0;
    const int count = size ? data[pos++] & 3 : 0;
    for (int i = 0; i < count && pos + 2 <= size; ++i) {
        const bool permit = data[pos] & 1;
        size_t n = data[pos + 1];
        pos += 2;
        if (n > size - pos) n = size - pos;
        filters.Add(std::string(reinterpret_cast<const char*>(data + pos), n), permit);
        pos += n;
    }
    // The frame in a buffer of exactly its length, so that any read past it
    // is caught.
    const size_t length = size - pos;
    uint8_t* frame = new uint8_t[length ? length : 1];
    if (length) std::memcpy(frame, data + pos, length);

    FrameRecord record;
    DecodeFrame(frame, length, record);
    // Every column ends inside its own field and holds printable text only.
    const struct {
        const char* text;
        size_t size;
    } columns[] = {{record.frameType, sizeof record.frameType},
                   {record.source, sizeof record.source},
                   {record.destination, sizeof record.destination},
                   {record.information, sizeof record.information},
                   {record.protocol, sizeof record.protocol}};
    for (const auto& c : columns) {
        const void* end = std::memchr(c.text, 0, c.size);
        if (end == nullptr) __builtin_trap();
        for (const char* p = c.text; p != end; ++p)
            if (*p < 0x20 || *p > 0x7E) __builtin_trap();
    }
    filters.Verdict(record);
    for (int i = 0; i < filters.Count(); ++i) FilterMatches(record, filters.Get(i).text);
    std::optional<std::string> dump = HexDump(frame, length);
    if (dump && dump->size() != (length + 15) / 16 * 74) __builtin_trap();
    if (!dump && length > 0 && length <= 21616) __builtin_trap();
    delete[] frame;
    return 0;
}
