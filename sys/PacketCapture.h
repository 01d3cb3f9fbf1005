// Packet capture through libpcap, limited to Ethernet-framed devices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

class PacketCapture {
public:
    static constexpr int kSnapLength = 65536;
    static constexpr int kReadTimeoutMs = 2000;
    // Kernel buffer. The capture loop pauses after every frame, so a burst
    // waits here; a slot holds one frame of up to the device's MTU (about
    // 120 frames on a 64 KiB loopback, thousands on Ethernet).
    static constexpr int kBufferBytes = 8 << 20;

    PacketCapture() = default;
    ~PacketCapture() { Close(); }
    PacketCapture(const PacketCapture&) = delete;
    PacketCapture& operator=(const PacketCapture&) = delete;

    // Opens the device promiscuously with the snap length and read time-out
    // above, frames delivered as they arrive. Fails (and stays closed) when
    // the device cannot be opened or its link type is not Ethernet.
    bool Open(const std::string& device);
    bool IsOpen() const { return handle_ != nullptr; }
    // The last Open failed because the system refused this user the
    // capture (no cap_net_raw).
    bool Refused() const { return refused_; }
    void Close();

    // 1: a frame (data and caplen valid until the next call; seconds is the
    // capture timestamp); 0: the read time-out passed; negative: error.
    int Next(const uint8_t** data, uint32_t* caplen, int64_t* seconds);
    // The same, with the length on the wire and the microseconds of the
    // timestamp.
    int Next(const uint8_t** data, uint32_t* caplen, uint32_t* wireLength, int64_t* seconds, int32_t* micros);

private:
    struct pcap* handle_ = nullptr;
    bool refused_ = false;
};
