#include "sys/PacketCapture.h"

#include <pcap/pcap.h>

#include <linux/filter.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>

#include "sys/PrivHelper.h"

namespace {
// Asks the kernel about interface `name` in this process's network
// namespace with ioctl `request`; false when it cannot say.
bool AskInterface(const std::string& name, unsigned long request, ifreq& ifr) {
    if (name.empty() || name.size() >= sizeof ifr.ifr_name) return false;
    std::memcpy(ifr.ifr_name, name.c_str(), name.size());
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = ioctl(fd, request, &ifr) == 0;
    close(fd);
    return ok;
}

// Kernel interfaces whose frames libpcap hands over with an Ethernet header:
// the Ethernet and loopback kinds.
bool IsEthernetFramed(const std::string& name) {
    struct ifreq ifr {};
    return AskInterface(name, SIOCGIFHWADDR, ifr) &&
           (ifr.ifr_hwaddr.sa_family == ARPHRD_ETHER || ifr.ifr_hwaddr.sa_family == ARPHRD_LOOPBACK);
}

bool IsLoopback(const std::string& name) {
    struct ifreq ifr {};
    return AskInterface(name, SIOCGIFFLAGS, ifr) && (ifr.ifr_flags & IFF_LOOPBACK);
}

// Attaches a kernel filter that drops the frames the host sends.
bool DropOutgoing(int fd) {
    struct sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<uint32_t>(SKF_AD_OFF + SKF_AD_PKTTYPE)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PACKET_OUTGOING, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0),
        BPF_STMT(BPF_RET | BPF_K, 0xffffffffu),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    return setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

bool IsUpNotLoopback(const std::string& name) {
    struct ifreq ifr {};
    if (name.empty() || name.size() >= sizeof ifr.ifr_name) return false;
    std::memcpy(ifr.ifr_name, name.c_str(), name.size());
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    close(fd);
    return ok && (ifr.ifr_flags & IFF_UP) && !(ifr.ifr_flags & IFF_LOOPBACK);
}
}  // namespace

std::string DefaultRouteInterface(const std::string& routeTable) {
    std::istringstream in(routeTable);
    std::string line;
    std::getline(in, line);  // headings
    std::string best;
    long bestMetric = LONG_MAX;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refcnt, use, metric, mask;
        if (!(fields >> iface >> destination >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
        char* end = nullptr;
        const unsigned long f = std::strtoul(flags.c_str(), &end, 16);
        if (*end) continue;
        const long m = std::strtol(metric.c_str(), &end, 10);
        if (*end) continue;
        // RTF_UP is 0x1; a default route has destination and mask 0.
        if (destination != "00000000" || mask != "00000000" || !(f & 0x1)) continue;
        if (m < bestMetric) {
            best = iface;
            bestMetric = m;
        }
    }
    return best;
}

int ChooseDefaultDevice(const std::vector<CaptureDevice>& devices, const std::string& defaultRouteInterface) {
    if (devices.empty()) return -1;
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (!defaultRouteInterface.empty() && devices[i].name == defaultRouteInterface) return static_cast<int>(i);
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (IsUpNotLoopback(devices[i].name)) return static_cast<int>(i);
    return static_cast<int>(devices.size()) - 1;
}

int ChooseDefaultDevice(const std::vector<CaptureDevice>& devices) {
    std::ifstream in("/proc/net/route");
    std::stringstream table;
    table << in.rdbuf();
    return ChooseDefaultDevice(devices, DefaultRouteInterface(table.str()));
}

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

bool PacketCapture::Open(const std::string& device, int bufferBytes) {
    if (OpenDirect(device, bufferBytes, kSnapLength, {})) return true;
    if (!refused_ || bufferBytes <= 0) return false;
    PrivStatus status = PrivStatus::Failed;
    const int fd = OpenCaptureThroughHelper(device, kSnapLength, static_cast<uint32_t>(bufferBytes), {}, &status);
    if (fd < 0) {
        refused_ = status == PrivStatus::Refused;
        return false;
    }
    refused_ = false;
    snapLength_ = kSnapLength;
    streamFd_ = fd;
    stream_ = std::make_unique<CaptureStreamReader>(kSnapLength);
    return true;
}

int PacketCapture::SelectableFd() const { return handle_ ? pcap_get_selectable_fd(handle_) : -1; }

bool PacketCapture::OpenDirect(const std::string& device, int bufferBytes, int snapLength,
                               const std::vector<BpfInstruction>& filter) {
    Close();
    refused_ = false;
    char err[PCAP_ERRBUF_SIZE] = "";
    pcap_t* p = pcap_create(device.c_str(), err);
    if (!p) return false;
    snapLength_ = static_cast<uint32_t>(snapLength > 0 ? snapLength : kSnapLength);
    // Not immediate mode: the kernel then packs frames into its buffer at
    // their own size (immediate mode gives every frame a slot of the snap
    // length, about 120 slots on a 64 KiB loopback), and hands a block over
    // when it is full or the read time-out has passed. Reads do not block
    // inside libpcap (whose own time-out does not end a wait on every
    // kernel): the readers wait on the descriptor for at most the time-out.
    if (pcap_set_snaplen(p, snapLength) != 0 || pcap_set_promisc(p, 1) != 0 ||
        pcap_set_timeout(p, kReadTimeoutMs) != 0 || pcap_set_buffer_size(p, bufferBytes) != 0) {
        pcap_close(p);
        return false;
    }
    const int activated = pcap_activate(p);
    refused_ = activated == PCAP_ERROR_PERM_DENIED || activated == PCAP_ERROR_PROMISC_PERM_DENIED;
    if (activated < 0 || pcap_datalink(p) != DLT_EN10MB || pcap_setnonblock(p, 1, err) != 0 || pcap_get_selectable_fd(p) < 0) {
        pcap_close(p);
        return false;
    }
    // On a loopback device the kernel hands every frame over twice, once
    // leaving and once arriving, and libpcap discards the first copy only
    // after the buffer has held it. Dropping it in the kernel keeps the
    // buffer for the frames listed, and the drop count to them. (Attached
    // to the socket directly: a filter set through libpcap would also be
    // run by libpcap itself on the frames already buffered, and it cannot
    // read the direction there.)
    if (!filter.empty()) {
        // libpcap checks the program before the kernel gets it.
        std::vector<bpf_insn> code;
        for (const BpfInstruction& i : filter) code.push_back(bpf_insn{i.code, i.jt, i.jf, i.k});
        bpf_program program{static_cast<u_int>(code.size()), code.data()};
        if (!bpf_validate(code.data(), static_cast<int>(code.size())) || pcap_setfilter(p, &program) != 0) {
            pcap_close(p);
            return false;
        }
    } else if (IsLoopback(device) && !DropOutgoing(pcap_get_selectable_fd(p))) {
        pcap_close(p);
        return false;
    }
    handle_ = p;
    return true;
}

void PacketCapture::Close() {
    if (handle_) pcap_close(handle_);
    handle_ = nullptr;
    if (streamFd_ >= 0) close(streamFd_);
    streamFd_ = -1;
    stream_.reset();
}

int PacketCapture::NextStreamed(CaptureStreamReader::Frame* frame, bool wait, int wakeFd) {
    for (int reads = 0; reads < 2; ++reads) {
        if (stream_->NextFrame(frame)) return 1;
        if (stream_->Broken()) return -1;
        if (wait || reads > 0) {
            struct pollfd fds[2] = {{streamFd_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            const int ready = poll(fds, wakeFd >= 0 ? 2 : 1, reads == 0 ? kReadTimeoutMs : 0);
            if (ready < 0 && errno != EINTR) return -1;
            if (ready <= 0) return 0;
            if (wakeFd >= 0 && fds[1].revents != 0 && fds[0].revents == 0) return 0;
        }
        std::size_t room = 0;
        uint8_t* space = stream_->Space(&room);
        const ssize_t n = recv(streamFd_, space, room, MSG_DONTWAIT);
        if (n == 0) return -1;  // the helper ended
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            return -1;
        }
        stream_->Added(static_cast<std::size_t>(n));
    }
    return stream_->NextFrame(frame) ? 1 : (stream_->Broken() ? -1 : 0);
}

int PacketCapture::Next(const uint8_t** data, uint32_t* caplen, int64_t* seconds) {
    uint32_t wire = 0;
    int32_t micros = 0;
    return Next(data, caplen, &wire, seconds, &micros);
}

int PacketCapture::Next(const uint8_t** data, uint32_t* caplen, uint32_t* wireLength, int64_t* seconds,
                        int32_t* micros) {
    if (streamFd_ >= 0) {
        CaptureStreamReader::Frame f{};
        const int r = NextStreamed(&f, true);
        if (r != 1) return r;
        *data = f.data;
        *caplen = f.caplen;
        *wireLength = f.wireLength;
        *seconds = f.seconds;
        *micros = f.micros;
        return 1;
    }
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
    *wireLength = header->len;
    *seconds = header->ts.tv_sec;
    *micros = static_cast<int32_t>(header->ts.tv_usec);
    return 1;
}

namespace {
void HandOver(u_char* user, const struct pcap_pkthdr* header, const u_char* bytes) {
    const auto& take = *reinterpret_cast<const std::function<void(const CapturedFrame&)>*>(user);
    take(CapturedFrame{bytes, header->caplen, header->len, header->ts.tv_sec,
                       static_cast<int32_t>(header->ts.tv_usec)});
}
}  // namespace

int PacketCapture::Dispatch(const std::function<void(const CapturedFrame&)>& take, int wakeFd) {
    if (streamFd_ >= 0) {
        int count = 0;
        CaptureStreamReader::Frame f{};
        int r = 0;
        while (count < kBatch && (r = NextStreamed(&f, count == 0, wakeFd)) == 1) {
            take(CapturedFrame{f.data, f.caplen, f.wireLength, f.seconds, f.micros});
            ++count;
        }
        return count > 0 ? count : r;
    }
    if (!handle_) return -1;
    u_char* user = reinterpret_cast<u_char*>(const_cast<std::function<void(const CapturedFrame&)>*>(&take));
    int r = pcap_dispatch(handle_, kBatch, HandOver, user);
    if (r != 0) return r < 0 ? -1 : r;
    const int woken = WaitReadable(wakeFd);
    if (woken <= 0) return woken;
    r = pcap_dispatch(handle_, kBatch, HandOver, user);
    return r < 0 ? -1 : r;
}

int PacketCapture::WaitReadable(int wakeFd) {
    struct pollfd fds[2] = {{pcap_get_selectable_fd(handle_), POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (poll(fds, wakeFd >= 0 ? 2 : 1, kReadTimeoutMs) < 0 && errno != EINTR) return -1;
    return wakeFd >= 0 && fds[1].revents != 0 ? 0 : 1;
}

namespace {
void AddToBatch(u_char* user, const struct pcap_pkthdr* header, const u_char* bytes) {
    reinterpret_cast<CaptureBatch*>(user)->Add(CapturedFrame{bytes, header->caplen, header->len, header->ts.tv_sec,
                                                             static_cast<int32_t>(header->ts.tv_usec)});
}
}  // namespace

int PacketCapture::Receive(CaptureBatch& batch, int wakeFd) {
    const std::size_t before = batch.Size();
    const auto added = [&] { return static_cast<int>(batch.Size() - before); };
    if (streamFd_ >= 0) {
        CaptureStreamReader::Frame f{};
        int r = 0;
        while (batch.Fits(snapLength_) && (r = NextStreamed(&f, added() == 0, wakeFd)) == 1)
            batch.Add(CapturedFrame{f.data, f.caplen, f.wireLength, f.seconds, f.micros});
        return added() > 0 ? added() : r;
    }
    if (!handle_) return -1;
    u_char* user = reinterpret_cast<u_char*>(&batch);
    for (bool waited = false;;) {
        // Each frame fits: libpcap hands over at most the snap length.
        for (std::size_t room = batch.RoomFor(snapLength_); room > 0; room = batch.RoomFor(snapLength_)) {
            const int r = pcap_dispatch(handle_, static_cast<int>(std::min<std::size_t>(room, kBatch)), AddToBatch, user);
            if (r < 0) return added() > 0 ? added() : -1;
            if (r == 0) break;
        }
        if (added() > 0 || waited || batch.RoomFor(snapLength_) == 0) return added();
        const int woken = WaitReadable(wakeFd);
        if (woken <= 0) return woken;
        waited = true;
    }
}

CaptureBatch::CaptureBatch(std::size_t largestFrame)
    : capacity_(std::max(kBytes, largestFrame)), bytes_(new uint8_t[capacity_]) {
    frames_.reserve(kFrames);
}

std::size_t CaptureBatch::RoomFor(uint32_t caplen) const {
    const std::size_t byBytes = caplen == 0 ? kFrames : (capacity_ - used_) / caplen;
    return std::min(byBytes, kFrames - frames_.size());
}

bool CaptureBatch::Add(const CapturedFrame& frame) {
    if (!Fits(frame.caplen)) return false;
    if (frame.caplen) std::memcpy(bytes_.get() + used_, frame.data, frame.caplen);
    frames_.push_back(Slot{used_, frame.caplen, frame.wireLength, frame.seconds, frame.micros});
    used_ += frame.caplen;
    return true;
}

CapturedFrame CaptureBatch::operator[](std::size_t i) const {
    const Slot& s = frames_[i];
    return CapturedFrame{bytes_.get() + s.offset, s.caplen, s.wireLength, s.seconds, s.micros};
}

void CaptureBatch::Clear() {
    frames_.clear();
    used_ = 0;
}

bool PacketCapture::Dropped(uint64_t* count) {
    if (stream_) {
        *count = stream_->Drops();
        return true;
    }
    struct pcap_stat stats {};
    if (!handle_ || pcap_stats(handle_, &stats) != 0) return false;
    // Only the frames the capture's own buffer could not take: the
    // interface's drops (ps_ifdrop) also count frames the stack refused
    // after the capture had already seen them.
    *count = stats.ps_drop;
    return true;
}
