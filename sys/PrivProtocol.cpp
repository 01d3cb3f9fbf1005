#include "sys/PrivProtocol.h"

#include <cstring>

namespace {

constexpr uint8_t kMagic[4] = {'T', 'V', 'P', 'D'};

// Reads big-endian fields from a message, never past its end.
class Cursor {
public:
    Cursor(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Take(std::size_t n, const uint8_t** at) {
        if (size_ - used_ < n) return false;
        *at = data_ + used_;
        used_ += n;
        return true;
    }
    template <typename T>
    bool Number(T* out) {
        const uint8_t* at = nullptr;
        if (!Take(sizeof(T), &at)) return false;
        uint64_t v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) v = (v << 8) | at[i];
        *out = static_cast<T>(v);
        return true;
    }
    bool AtEnd() const { return used_ == size_; }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t used_ = 0;
};

template <typename T>
void Put(std::vector<uint8_t>& out, T value) {
    for (std::size_t i = sizeof(T); i-- > 0;) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
}

bool FamilyOk(uint8_t family) { return family == 4 || family == 6; }

bool DeviceNameOk(const std::string& name) {
    if (name.empty() || name.size() > kPrivMaxDeviceName || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '\0' || c == '/' || static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7f)
            return false;
    return true;
}

bool ParseCapture(Cursor& in, PrivRequest* out) {
    uint8_t nameLength = 0;
    uint16_t count = 0;
    const uint8_t* name = nullptr;
    if (!in.Number(&out->snapLength) || !in.Number(&out->bufferBytes) || !in.Number(&nameLength) ||
        !in.Take(nameLength, &name) || !in.Number(&count))
        return false;
    out->device.assign(reinterpret_cast<const char*>(name), nameLength);
    if (out->snapLength == 0 || out->snapLength > kPrivMaxSnapLength || out->bufferBytes == 0 ||
        out->bufferBytes > kPrivMaxBufferBytes || !DeviceNameOk(out->device) || count > kMaxFilterInstructions)
        return false;
    out->filter.resize(count);
    for (BpfInstruction& i : out->filter)
        if (!in.Number(&i.code) || !in.Number(&i.jt) || !in.Number(&i.jf) || !in.Number(&i.k)) return false;
    return true;
}

bool ParseCut(Cursor& in, PrivRequest* out) {
    uint8_t family = 0;
    const uint8_t* local = nullptr;
    const uint8_t* remote = nullptr;
    if (!in.Number(&family) || !FamilyOk(family) || !in.Take(16, &local) || !in.Take(16, &remote) ||
        !in.Number(&out->localPort) || !in.Number(&out->remotePort) || !in.Number(&out->interfaceIndex) ||
        !in.Number(&out->cookie))
        return false;
    out->family = family;
    std::memcpy(out->local.data(), local, 16);
    std::memcpy(out->remote.data(), remote, 16);
    // An IPv4 connection leaves the rest of its address fields empty.
    if (family == 4)
        for (int i = 4; i < 16; ++i)
            if (local[i] || remote[i]) return false;
    return out->cookie != 0 && out->localPort != 0 && out->remotePort != 0;
}

}  // namespace

bool ParsePrivRequest(const uint8_t* data, std::size_t size, PrivRequest* out) {
    if (!data || size > kPrivMaxRequest) return false;
    Cursor in(data, size);
    const uint8_t* magic = nullptr;
    uint8_t version = 0;
    uint8_t kind = 0;
    if (!in.Take(4, &magic) || std::memcmp(magic, kMagic, 4) != 0 || !in.Number(&version) ||
        version != kPrivVersion || !in.Number(&kind))
        return false;
    *out = PrivRequest{};
    bool ok = false;
    switch (kind) {
        case static_cast<uint8_t>(PrivKind::IcmpSocket): {
            uint8_t family = 0;
            ok = in.Number(&family) && FamilyOk(family);
            out->family = family;
            break;
        }
        case static_cast<uint8_t>(PrivKind::Capture): ok = ParseCapture(in, out); break;
        case static_cast<uint8_t>(PrivKind::CutTcp): ok = ParseCut(in, out); break;
        default: return false;
    }
    out->kind = static_cast<PrivKind>(kind);
    return ok && in.AtEnd();
}

std::vector<uint8_t> EncodePrivRequest(const PrivRequest& r) {
    std::vector<uint8_t> out(kMagic, kMagic + 4);
    out.push_back(kPrivVersion);
    out.push_back(static_cast<uint8_t>(r.kind));
    switch (r.kind) {
        case PrivKind::IcmpSocket: out.push_back(static_cast<uint8_t>(r.family)); break;
        case PrivKind::Capture:
            Put(out, r.snapLength);
            Put(out, r.bufferBytes);
            Put(out, static_cast<uint8_t>(r.device.size()));
            out.insert(out.end(), r.device.begin(), r.device.end());
            Put(out, static_cast<uint16_t>(r.filter.size()));
            for (const BpfInstruction& i : r.filter) {
                Put(out, i.code);
                Put(out, i.jt);
                Put(out, i.jf);
                Put(out, i.k);
            }
            break;
        case PrivKind::CutTcp:
            out.push_back(static_cast<uint8_t>(r.family));
            out.insert(out.end(), r.local.begin(), r.local.end());
            out.insert(out.end(), r.remote.begin(), r.remote.end());
            Put(out, r.localPort);
            Put(out, r.remotePort);
            Put(out, r.interfaceIndex);
            Put(out, r.cookie);
            break;
    }
    PrivRequest check;
    if (r.device.size() > 255 || r.filter.size() > 0xffff || !ParsePrivRequest(out.data(), out.size(), &check))
        out.clear();
    return out;
}

std::array<uint8_t, kPrivReplySize> EncodePrivReply(PrivStatus status, int error) {
    std::array<uint8_t, kPrivReplySize> out{};
    std::memcpy(out.data(), kMagic, 4);
    out[4] = kPrivVersion;
    out[5] = static_cast<uint8_t>(status);
    const uint32_t e = static_cast<uint32_t>(error);
    for (int i = 0; i < 4; ++i) out[6 + i] = static_cast<uint8_t>(e >> (24 - 8 * i));
    return out;
}

bool ParsePrivReply(const uint8_t* data, std::size_t size, PrivStatus* status, int* error) {
    if (!data || size != kPrivReplySize || std::memcmp(data, kMagic, 4) != 0 || data[4] != kPrivVersion ||
        data[5] > static_cast<uint8_t>(PrivStatus::Failed))
        return false;
    *status = static_cast<PrivStatus>(data[5]);
    uint32_t e = 0;
    for (int i = 0; i < 4; ++i) e = (e << 8) | data[6 + i];
    *error = static_cast<int>(e);
    return true;
}

void EncodeStreamHeader(const StreamHeader& h, uint8_t* out) {
    std::memcpy(out, &h.tag, 4);
    std::memcpy(out + 4, &h.caplen, 4);
    std::memcpy(out + 8, &h.wireLength, 4);
    std::memcpy(out + 12, &h.micros, 4);
    std::memcpy(out + 16, &h.value, 8);
}

uint8_t* CaptureStreamReader::Space(std::size_t* room) {
    // Keep a partial record at the front, so that the largest one fits.
    if (start_ > 0 && (start_ == end_ || buffer_.size() - end_ < kStreamHeaderSize + snapLength_)) {
        std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
    if (buffer_.size() < kStreamHeaderSize + snapLength_) buffer_.resize(kStreamHeaderSize + snapLength_);
    *room = buffer_.size() - end_;
    return buffer_.data() + end_;
}

void CaptureStreamReader::Added(std::size_t count) {
    if (count > buffer_.size() - end_) {
        broken_ = true;
        return;
    }
    end_ += count;
}

bool CaptureStreamReader::NextFrame(Frame* frame) {
    while (!broken_ && end_ - start_ >= kStreamHeaderSize) {
        const uint8_t* at = buffer_.data() + start_;
        StreamHeader h;
        std::memcpy(&h.tag, at, 4);
        std::memcpy(&h.caplen, at + 4, 4);
        std::memcpy(&h.wireLength, at + 8, 4);
        std::memcpy(&h.micros, at + 12, 4);
        std::memcpy(&h.value, at + 16, 8);
        if (h.tag == kStreamDrops) {
            if (h.caplen != 0 || h.value < 0) break;
            drops_ = static_cast<uint64_t>(h.value);
            start_ += kStreamHeaderSize;
            continue;
        }
        if (h.tag != kStreamFrame || h.caplen > snapLength_ || h.caplen > h.wireLength || h.micros >= 1000000)
            break;
        if (end_ - start_ < kStreamHeaderSize + h.caplen) return false;
        *frame = Frame{at + kStreamHeaderSize, h.caplen, h.wireLength, h.value, static_cast<int32_t>(h.micros)};
        start_ += kStreamHeaderSize + h.caplen;
        return true;
    }
    if (!broken_ && end_ - start_ >= kStreamHeaderSize) broken_ = true;
    return false;
}
