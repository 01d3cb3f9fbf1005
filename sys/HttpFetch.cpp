#include "sys/HttpFetch.h"

#include <curl/curl.h>

#include <mutex>
#include <strings.h>

namespace http {
namespace {

std::once_flag globalInit;
std::mutex caMutex;
std::string testCaFile;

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

// How often the transfer loop looks at the stop flag while it waits.
constexpr int kStopCheckMs = 50;

}  // namespace

void SetCaFileForTests(const std::string& pemPath) {
    std::lock_guard<std::mutex> lock(caMutex);
    testCaFile = pemPath;
}

FetchResult FetchUrl(const std::string& url, const FetchOptions& options) {
    FetchResult result;
    if (!HasWebScheme(url)) {
        result.error = "not an http or https address";
        return result;
    }
    std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    if (easy == nullptr || multi == nullptr) {
        if (easy != nullptr) curl_easy_cleanup(easy);
        if (multi != nullptr) curl_multi_cleanup(multi);
        result.error = "cannot start a transfer";
        return result;
    }

    Transfer transfer{&result.body, options.maxBodyBytes};
    std::string caFile;
    {
        std::lock_guard<std::mutex> lock(caMutex);
        caFile = testCaFile;
    }
    char errorText[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, options.lowSpeedLimit);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, options.lowSpeedTimeSec);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, options.totalTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_USERAGENT,
                     options.userAgent.empty() ? "Tarvelo/2.20" : options.userAgent.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    curl_multi_add_handle(multi, easy);

    // The multi interface lets the loop look at the stop flag every few
    // milliseconds, whatever the transfer is doing (resolving, connecting,
    // waiting for a silent server).
    CURLcode code = CURLE_OK;
    bool done = false;
    while (!done) {
        if (options.stop != nullptr && options.stop->load()) {
            result.stopped = true;
            break;
        }
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg == CURLMSG_DONE) {
                code = msg->data.result;
                done = true;
            }
        }
        if (!done && running == 0) done = true;  // nothing left to drive
        if (!done) curl_multi_poll(multi, nullptr, 0, kStopCheckMs, nullptr);
    }

    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &result.status);
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);

    result.tooLarge = transfer.tooLarge;
    if (result.stopped) {
        result.error = "stopped";
    } else if (result.tooLarge) {
        result.error = "the page is larger than the limit";
    } else if (code != CURLE_OK) {
        result.error = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
    } else if (result.status < 200 || result.status > 299) {
        result.error = "HTTP status " + std::to_string(result.status);
    } else {
        result.ok = true;
    }
    return result;
}

}  // namespace http
