// Packet capture through libpcap, limited to Ethernet-framed devices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sys/PrivProtocol.h"

struct CaptureDevice {
    std::string name;         // used to open it
    std::string description;  // may be empty
};

// The devices libpcap offers, in its order, leaving out those whose frames
// do not begin with an Ethernet header (any, nflog, nfqueue, dbus, bluetooth,
// usbmon, tunnels): only kernel interfaces of the Ethernet and loopback
// kinds are kept. Empty when the list cannot be had.
std::vector<CaptureDevice> ListCaptureDevices();

// The interface of the default route in a routing table in the text form of
// /proc/net/route (the first of the lowest metric that is up); empty when
// there is none.
std::string DefaultRouteInterface(const std::string& routeTable);

// Which device a capture starts on: the one that holds the default route,
// otherwise the first that is up and not loopback, otherwise the last one.
// -1 for an empty list. `isUpNotLoopback` asks the kernel by default.
int ChooseDefaultDevice(const std::vector<CaptureDevice>& devices, const std::string& defaultRouteInterface);
int ChooseDefaultDevice(const std::vector<CaptureDevice>& devices);

// One frame as the capture hands it over; the bytes are valid only during
// the call that receives it.
struct CapturedFrame {
    const uint8_t* data;
    uint32_t caplen;      // bytes captured
    uint32_t wireLength;  // length on the wire
    int64_t seconds;      // capture timestamp
    int32_t micros;
};

// Frames received together, their bytes copied one after the other into a
// buffer of a fixed size that never grows: what the receiving thread of a
// capture hands to the thread that decodes and stores. A frame handed out
// is valid until Clear.
class CaptureBatch {
public:
    static constexpr std::size_t kBytes = std::size_t{2} << 20;
    static constexpr std::size_t kFrames = 1024;

    // Room for `bytes` of frames (at least one frame of `largestFrame`
    // bytes) and at most kFrames of them.
    explicit CaptureBatch(std::size_t largestFrame = 0);
    CaptureBatch(const CaptureBatch&) = delete;
    CaptureBatch& operator=(const CaptureBatch&) = delete;

    std::size_t Size() const { return frames_.size(); }
    bool Empty() const { return frames_.empty(); }
    // Whether one more frame of `caplen` bytes fits.
    bool Fits(uint32_t caplen) const { return frames_.size() < kFrames && capacity_ - used_ >= caplen; }
    // How many more frames of `caplen` bytes fit.
    std::size_t RoomFor(uint32_t caplen) const;
    // Copies the frame in; false (nothing added) when it does not fit.
    bool Add(const CapturedFrame& frame);
    CapturedFrame operator[](std::size_t i) const;
    void Clear();

private:
    struct Slot {
        std::size_t offset;
        uint32_t caplen;
        uint32_t wireLength;
        int64_t seconds;
        int32_t micros;
    };
    std::size_t capacity_;
    std::unique_ptr<uint8_t[]> bytes_;  // left uninitialised: pages never written stay unbacked
    std::size_t used_ = 0;
    std::vector<Slot> frames_;
};

class PacketCapture {
public:
    static constexpr int kSnapLength = 65536;
    // How long one read waits for frames before it reports none; also the
    // longest a frame waits in the kernel before it is handed over, and so
    // the longest a stop request waits.
    static constexpr int kReadTimeoutMs = 100;
    // Kernel buffer. Frames are packed into it as they come (a small frame
    // takes about its own size plus 60 bytes, a full-size one about 1,580),
    // so a burst of about 180,000 small frames or 21,000 full-size ones
    // (a third of a second of a gigabit link) waits here while the
    // receiving thread is kept from the processor.
    static constexpr int kBufferBytes = 32 << 20;
    // Frames handed over by one Dispatch at most.
    static constexpr int kBatch = 1024;

    PacketCapture() = default;
    ~PacketCapture() { Close(); }
    PacketCapture(const PacketCapture&) = delete;
    PacketCapture& operator=(const PacketCapture&) = delete;

    // Opens the device promiscuously with the snap length, read time-out and
    // kernel buffer above (or `bufferBytes`). When the system refuses this
    // process the capture, the privileged helper (sys/PrivHelper.h) opens
    // it and streams its frames here; the calls below work the same either
    // way. Fails (and stays closed) when the device cannot be opened or its
    // link type is not Ethernet.
    bool Open(const std::string& device, int bufferBytes = kBufferBytes);
    // Opens the device in this process only, with `snapLength` and, unless
    // empty, the classic BPF `filter` in the kernel.
    bool OpenDirect(const std::string& device, int bufferBytes, int snapLength,
                    const std::vector<BpfInstruction>& filter);
    bool IsOpen() const { return handle_ != nullptr || streamFd_ >= 0; }
    // Frames come from the helper's stream.
    bool ThroughHelper() const { return streamFd_ >= 0; }
    // The last Open failed because the system refused this user the
    // capture (no cap_net_raw) and the helper could not help.
    bool Refused() const { return refused_; }
    // The selectable descriptor of a direct capture (-1 otherwise).
    int SelectableFd() const;
    void Close();

    // 1: a frame (data and caplen valid until the next call; seconds is the
    // capture timestamp); 0: the read time-out passed; negative: error.
    int Next(const uint8_t** data, uint32_t* caplen, int64_t* seconds);
    // The same, with the length on the wire and the microseconds of the
    // timestamp.
    int Next(const uint8_t** data, uint32_t* caplen, uint32_t* wireLength, int64_t* seconds, int32_t* micros);

    // Hands every frame waiting in the kernel (up to kBatch) to `take`, in
    // order; when none waits, waits up to the read time-out for some first,
    // and no longer than `wakeFd` (when not -1) stays unreadable. Returns
    // the number handed over (0: none came), negative on error.
    int Dispatch(const std::function<void(const CapturedFrame&)>& take, int wakeFd = -1);

    // Copies every frame waiting (as many as fit in `batch`) into `batch`,
    // after those it holds; when none waits, waits for some as Dispatch
    // does. Returns the number added (0: none came), negative on error.
    // Nothing is decoded: this is all a receiving thread does per frame.
    int Receive(CaptureBatch& batch, int wakeFd = -1);

    // The largest frame a read may hand over (the snap length).
    uint32_t SnapLength() const { return snapLength_; }

    // Frames the kernel dropped since Open because its buffer was full (the
    // reader did not keep up). False when the count cannot be had.
    bool Dropped(uint64_t* count);

private:
    // Reads what the helper's stream holds now, waiting up to the read
    // time-out when nothing whole is there: 1 a frame, 0 none, -1 the
    // stream ended or broke.
    int NextStreamed(CaptureStreamReader::Frame* frame, bool wait, int wakeFd = -1);

    // Waits up to the read time-out for the direct capture's descriptor,
    // and no longer than `wakeFd` stays unreadable: 1 the time passed or
    // frames wait, 0 `wakeFd` became readable, -1 an error.
    int WaitReadable(int wakeFd);

    struct pcap* handle_ = nullptr;
    uint32_t snapLength_ = kSnapLength;
    bool refused_ = false;
    int streamFd_ = -1;
    std::unique_ptr<CaptureStreamReader> stream_;
};
