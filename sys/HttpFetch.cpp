#include "sys/HttpFetch.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <strings.h>

#include "sys/IpAddress.h"
#include "sys/Version.h"
#include "sys/Worker.h"

namespace http {
namespace {

// libcurl is opened at the first use, not at start: with the TLS, Kerberos,
// LDAP and SSH libraries it brings, loading it is about a tenth of the
// program's start-up, and most sessions need it only for the banner, which
// is fetched after the window shows.
#define TARVELO_CURL_FUNCTIONS(X)                                                                          \
    X(global_init) X(easy_init) X(easy_cleanup) X(easy_setopt) X(easy_getinfo) X(easy_strerror)           \
    X(multi_init) X(multi_cleanup) X(multi_add_handle) X(multi_remove_handle) X(multi_perform)           \
    X(multi_info_read) X(multi_poll) X(url) X(url_set) X(url_get) X(url_cleanup) X(free)

struct CurlApi {
#define TARVELO_CURL_POINTER(name) decltype(&::curl_##name) name = nullptr;
    TARVELO_CURL_FUNCTIONS(TARVELO_CURL_POINTER)
#undef TARVELO_CURL_POINTER
    std::string error;  // empty once every function was found and the library set up
};

const CurlApi& Curl() {
    static const CurlApi api = [] {
        CurlApi a;
        void* library = dlopen(TARVELO_CURL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* why = dlerror();
            a.error = std::string("cannot load " TARVELO_CURL_LIBRARY) + (why != nullptr ? std::string(": ") + why : "");
            return a;
        }
#define TARVELO_CURL_FIND(name)                                                                  \
    a.name = reinterpret_cast<decltype(a.name)>(dlsym(library, "curl_" #name));                 \
    if (a.name == nullptr) {                                                                     \
        a.error = "curl_" #name " is missing from " TARVELO_CURL_LIBRARY;                       \
        return a;                                                                                \
    }
        TARVELO_CURL_FUNCTIONS(TARVELO_CURL_FIND)
#undef TARVELO_CURL_FIND
        if (a.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) a.error = "cannot set up " TARVELO_CURL_LIBRARY;
        return a;
    }();
    return api;
}

struct Transfer {
    std::string* body;
    std::size_t maxBytes;
    bool tooLarge = false;
};

size_t OnData(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    if (t->body->size() + n > t->maxBytes) {
        t->tooLarge = true;
        return 0;  // ends the transfer with a write error
    }
    t->body->append(data, n);
    return n;
}

bool HasWebScheme(const std::string& url) {
    return strncasecmp(url.c_str(), "http://", 7) == 0 || strncasecmp(url.c_str(), "https://", 8) == 0;
}

bool IsLocalV4(std::uint32_t a) {  // host byte order
    const std::uint32_t first = a >> 24;
    return first == 0 || first == 10 || first == 127 || (a & 0xFFFF0000u) == 0xA9FE0000u ||
           (a & 0xFFF00000u) == 0xAC100000u || (a & 0xFFFF0000u) == 0xC0A80000u;
}

bool IsLocalV6(const in6_addr& a) {
    const std::uint8_t* b = a.s6_addr;
    if (IN6_IS_ADDR_UNSPECIFIED(&a) || IN6_IS_ADDR_LOOPBACK(&a)) return true;
    if (b[0] == 0xFE && (b[1] & 0x80) == 0x80) return true;  // link-local fe80::/10, site-local fec0::/10
    if ((b[0] & 0xFE) == 0xFC) return true;                  // unique-local fc00::/7
    if (IN6_IS_ADDR_V4MAPPED(&a)) {
        std::uint32_t v4;
        std::memcpy(&v4, b + 12, 4);
        return IsLocalV4(ntohl(v4));
    }
    return false;
}

bool IsLocalSocketAddress(const sockaddr* sa) {
    if (sa->sa_family == AF_INET) return IsLocalV4(ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr));
    if (sa->sa_family == AF_INET6) return IsLocalV6(reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr);
    return true;  // no other family is ever wanted
}


// Watches every socket the transfer opens for a connection.
struct AddressGuard {
    CURL* easy;
    const FetchOptions* options;
    std::string refused;  // the last address refused
};

curl_socket_t OpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address) {
    auto* guard = static_cast<AddressGuard*>(user);
    if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
    if (IsLocalSocketAddress(&address->addr)) {
        // The address being fetched now: the first one or a redirect's.
        char* url = nullptr;
        Curl().easy_getinfo(guard->easy, CURLINFO_EFFECTIVE_URL, &url);
        const bool trusted = !guard->options->trustedHost.empty() && url != nullptr &&
                             HostOf(url) == guard->options->trustedHost;
        if (!trusted) {
            const std::optional<IpAddress> refused = IpAddress::FromSockaddr(&address->addr, address->addrlen);
            guard->refused = refused ? refused->Text() : "?";
            return CURL_SOCKET_BAD;
        }
    }
    return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// How often the transfer loop looks at the stop while it waits (when the
// stop has no descriptor to wake it).
constexpr int kStopCheckMs = 50;

}  // namespace

std::string HostOf(const std::string& url) {
    std::string host;
    const CurlApi& curl = Curl();
    if (!curl.error.empty()) return host;
    CURLU* u = curl.url();
    if (u == nullptr) return host;
    char* part = nullptr;
    if (curl.url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl.url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
        host = part;
        curl.free(part);
    }
    curl.url_cleanup(u);
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return host;
}

bool IsLocalAddress(const std::string& literal) {
    in_addr v4;
    if (inet_pton(AF_INET, literal.c_str(), &v4) == 1) return IsLocalV4(ntohl(v4.s_addr));
    in6_addr v6;
    if (inet_pton(AF_INET6, literal.c_str(), &v6) == 1) return IsLocalV6(v6);
    return false;
}

FetchResult FetchUrl(const std::string& url, const FetchOptions& options) {
    FetchResult result;
    if (!HasWebScheme(url)) {
        result.error = "not an http or https address";
        return result;
    }
    const CurlApi& curl = Curl();
    if (!curl.error.empty()) {
        result.error = curl.error;
        return result;
    }

    CURL* easy = curl.easy_init();
    CURLM* multi = curl.multi_init();
    if (easy == nullptr || multi == nullptr) {
        if (easy != nullptr) curl.easy_cleanup(easy);
        if (multi != nullptr) curl.multi_cleanup(multi);
        result.error = "cannot start a transfer";
        return result;
    }

    Transfer transfer{&result.body, options.maxBodyBytes};
    char errorText[CURL_ERROR_SIZE] = {0};
    curl.easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl.easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl.easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl.easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caFile.empty()) curl.easy_setopt(easy, CURLOPT_CAINFO, options.caFile.c_str());
    curl.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    curl.easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, options.lowSpeedLimit);
    curl.easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, options.lowSpeedTimeSec);
    curl.easy_setopt(easy, CURLOPT_TIMEOUT_MS, options.totalTimeoutMs);
    curl.easy_setopt(easy, CURLOPT_USERAGENT,
                     options.userAgent.empty() ? "Tarvelo/" TARVELO_VERSION : options.userAgent.c_str());
    curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnData);
    curl.easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl.easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    AddressGuard guard{easy, &options, {}};
    if (options.publicAddressesOnly) {
        curl.easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &OpenSocket);
        curl.easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &guard);
    }
    curl.multi_add_handle(multi, easy);

    // The multi interface lets the loop look at the stop every few
    // milliseconds, whatever the transfer is doing (resolving, connecting,
    // waiting for a silent server).
    CURLcode code = CURLE_OK;
    bool done = false;
    while (!done) {
        if (options.stop != nullptr && options.stop->StopRequested()) {
            result.stopped = true;
            break;
        }
        int running = 0;
        if (curl.multi_perform(multi, &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        int left = 0;
        while (CURLMsg* msg = curl.multi_info_read(multi, &left)) {
            if (msg->msg == CURLMSG_DONE) {
                code = msg->data.result;
                done = true;
            }
        }
        if (!done && running == 0) done = true;  // nothing left to drive
        if (done) break;
        // The stop's descriptor wakes the wait at once.
        curl_waitfd wake{options.stop ? options.stop->Fd() : -1, CURL_WAIT_POLLIN, 0};
        curl.multi_poll(multi, wake.fd >= 0 ? &wake : nullptr, wake.fd >= 0 ? 1u : 0u, kStopCheckMs, nullptr);
    }

    curl.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &result.status);
    curl.multi_remove_handle(multi, easy);
    curl.easy_cleanup(easy);
    curl.multi_cleanup(multi);

    result.tooLarge = transfer.tooLarge;
    if (result.stopped) {
        result.error = "stopped";
    } else if (result.tooLarge) {
        result.error = "the page is larger than the limit";
    } else if (code != CURLE_OK && !guard.refused.empty()) {
        result.refusedAddress = true;
        result.error = "refused to connect to " + guard.refused + ", an address of this machine or its network";
    } else if (code != CURLE_OK) {
        result.error = errorText[0] != '\0' ? errorText : curl.easy_strerror(code);
    } else if (result.status < 200 || result.status > 299) {
        result.error = "HTTP status " + std::to_string(result.status);
    } else {
        result.ok = true;
    }
    return result;
}

}  // namespace http
