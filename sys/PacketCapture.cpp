#include "sys/PacketCapture.h"

#include <pcap/pcap.h>

#include <net/if.h>
#include <poll.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
// Kernel interfaces whose frames libpcap hands over with an Ethernet header:
// the Ethernet and loopback kinds. Asked of the kernel in this process's
// network namespace.
bool IsEthernetFramed(const std::string& name) {
    struct ifreq ifr {};
    if (name.empty() || name.size() >= sizeof ifr.ifr_name) return false;
    std::memcpy(ifr.ifr_name, name.c_str(), name.size());
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = ioctl(fd, SIOCGIFHWADDR, &ifr) == 0;
    close(fd);
    return ok && (ifr.ifr_hwaddr.sa_family == ARPHRD_ETHER || ifr.ifr_hwaddr.sa_family == ARPHRD_LOOPBACK);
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
    // kernel's buffer block fills or its timer runs out. Reads do not block
    // inside libpcap (whose own time-out does not end a wait on every kernel):
    // Next waits on the descriptor for at most the read time-out itself.
    if (pcap_set_snaplen(p, kSnapLength) != 0 || pcap_set_promisc(p, 1) != 0 ||
        pcap_set_timeout(p, kReadTimeoutMs) != 0 || pcap_set_immediate_mode(p, 1) != 0 ||
        pcap_set_buffer_size(p, kBufferBytes) != 0 || pcap_activate(p) < 0 ||
        pcap_datalink(p) != DLT_EN10MB || pcap_setnonblock(p, 1, err) != 0 || pcap_get_selectable_fd(p) < 0) {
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
    if (r == 0) {
        struct pollfd fd = {pcap_get_selectable_fd(handle_), POLLIN, 0};
        if (poll(&fd, 1, kReadTimeoutMs) < 0 && errno != EINTR) return -1;
        r = pcap_next_ex(handle_, &header, &bytes);
    }
    if (r != 1) return r < 0 ? r : 0;
    *data = bytes;
    *caplen = header->caplen;
    *seconds = header->ts.tv_sec;
    return 1;
}
