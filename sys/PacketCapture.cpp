#include "sys/PacketCapture.h"

#include <pcap/pcap.h>

#include <fstream>

namespace {
// Kernel interface types (ARPHRD_*) whose frames libpcap hands over with an
// Ethernet header.
bool IsEthernetFramed(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return false;
    std::ifstream in("/sys/class/net/" + name + "/type");
    int type = -1;
    if (!(in >> type)) return false;
    return type == 1 /* ARPHRD_ETHER */ || type == 772 /* ARPHRD_LOOPBACK */;
}
}  // namespace

std::vector<CaptureDevice> ListCaptureDevices() {
    std::vector<CaptureDevice> devices;
    char err[PCAP_ERRBUF_SIZE] = "";
    pcap_if_t* list = nullptr;
    if (pcap_findalldevs(&list, err) == -1) return devices;
    for (pcap_if_t* d = list; d; d = d->next) {
        if (!d->name || !IsEthernetFramed(d->name)) continue;
        devices.push_back({d->name, d->description ? d->description : ""});
    }
    pcap_freealldevs(list);
    return devices;
}

bool PacketCapture::Open(const std::string& device) {
    Close();
    char err[PCAP_ERRBUF_SIZE] = "";
    pcap_t* p = pcap_create(device.c_str(), err);
    if (!p) return false;
    // Immediate mode: a frame is handed over when it arrives, not when the
    // kernel's buffer block fills or the time-out ends; the read time-out
    // still bounds a read when nothing arrives.
    if (pcap_set_snaplen(p, kSnapLength) != 0 || pcap_set_promisc(p, 1) != 0 ||
        pcap_set_timeout(p, kReadTimeoutMs) != 0 || pcap_set_immediate_mode(p, 1) != 0 || pcap_activate(p) < 0 ||
        pcap_datalink(p) != DLT_EN10MB) {
        pcap_close(p);
        return false;
    }
    handle_ = p;
    return true;
}

void PacketCapture::Close() {
    if (handle_) pcap_close(handle_);
    handle_ = nullptr;
}

int PacketCapture::Next(const uint8_t** data, uint32_t* caplen, int64_t* seconds) {
    if (!handle_) return -1;
    struct pcap_pkthdr* header = nullptr;
    const u_char* bytes = nullptr;
    int r = pcap_next_ex(handle_, &header, &bytes);
    if (r != 1) return r < 0 ? r : 0;
    *data = bytes;
    *caplen = header->caplen;
    *seconds = header->ts.tv_sec;
    return 1;
}
