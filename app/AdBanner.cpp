#include "app/AdBanner.h"

#include <wx/fs_mem.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <cstdint>
#include <utility>

#include "app/AdBannerContent.h"
#include "app/Browser.h"
#include "app/EmbeddedImages.h"
#include "app/GuiThread.h"
#include "app/Text.h"
#include "sys/HttpFetch.h"

namespace {
constexpr int kBuiltInPictureId = 600;
constexpr const char* kBuiltInPictureFile = "tarvelo-advnone.jpg";
// A banner page and its pictures stay small.
constexpr std::size_t kMaxPageBytes = 1u << 20;
constexpr std::size_t kMaxPictureBytes = 512u << 10;
constexpr std::size_t kMaxPictures = 8;

std::string requestAddress = "http://ads.tarvelo.example/ads.php?client=tarvelo&version=20&x=728&y=90";

// The built-in page: the maker's site around the built-in picture, served
// from the memory file system. Made once, on first use.
const wxString& BuiltInPage() {
    static const wxString page = [] {
        wxMemoryFSHandler::AddFileWithMimeType(kBuiltInPictureFile, EmbeddedImageData(kBuiltInPictureId),
                                               EmbeddedImageSize(kBuiltInPictureId), "image/jpeg");
        return wxString::Format("<html><body><a href=\"%s\"><img border=\"0\" width=\"%d\" height=\"%d\" "
                                "src=\"memory:%s\"></a></body></html>",
                                AdBannerWindow::kMakerSite, AdBannerWindow::kWidth, AdBannerWindow::kHeight,
                                kBuiltInPictureFile);
    }();
    return page;
}

// A page from the internet never makes the program ask this machine or its
// network for anything: only the banner server's own host may be there.
http::FetchOptions Options(const OperationState& state, std::size_t cap, const std::string& trustedHost) {
    http::FetchOptions o;
    o.connectTimeoutMs = 10000;
    o.lowSpeedTimeSec = 15;
    o.totalTimeoutMs = 30000;
    o.maxBodyBytes = cap;
    o.stop = &state.stopRequest;
    o.publicAddressesOnly = true;
    o.trustedHost = trustedHost;
    return o;
}

// A picture is offered to the view only when its headers claim a sane size
// and it then really decodes. Runs on the worker: wxImage decodes safely off
// the GUI thread (wxBitmap would not).
bool DecodesWithinLimits(const std::string& bytes) {
    if (!banner::PictureWithinLimits(banner::ReadPictureClaim(bytes))) return false;
    wxLogNull quiet;  // this thread's messages only
    wxMemoryInputStream in(bytes.data(), bytes.size());
    wxImage image;
    return image.LoadFile(in, wxBITMAP_TYPE_ANY) && image.IsOk() &&
           static_cast<std::uint32_t>(image.GetWidth()) <= banner::kMaxPictureSide &&
           static_cast<std::uint32_t>(image.GetHeight()) <= banner::kMaxPictureSide;
}
}  // namespace

struct AdBannerWindow::Fetched {
    std::string address;
    http::FetchResult page;
    std::string shownHtml;  // the page as the view may show it
    std::vector<std::pair<std::string, std::string>> pictures;  // src, bytes that decode
};

namespace {
// Fetches a page and then its pictures; hands them to the strip on the GUI
// thread unless the strip has let go of this fetch.
class BannerFetch : public Operation {
public:
    BannerFetch(AdBannerWindow* strip, std::string address)
        : strip_(strip), address_(std::move(address)), bannerHost_(http::HostOf(requestAddress)) {}

private:
    void Work() override {
        auto fetched = std::make_shared<AdBannerWindow::Fetched>();
        fetched->address = address_;
        fetched->page = http::FetchUrl(address_, Options(*State(), kMaxPageBytes, bannerHost_));
        if (fetched->page.ok) {
            banner::ShownPage shown = banner::SanitisePage(fetched->page.body, kMaxPictures);
            fetched->shownHtml = std::move(shown.html);
            for (const std::string& src : shown.pictures) {
                if (ShouldStop()) break;
                const std::string url = banner::ResolveAddress(address_, src);
                if (url.empty()) continue;
                http::FetchResult picture = http::FetchUrl(url, Options(*State(), kMaxPictureBytes, bannerHost_));
                if (picture.ok && DecodesWithinLimits(picture.body))
                    fetched->pictures.emplace_back(src, std::move(picture.body));
            }
        }
        std::shared_ptr<OperationState> state = State();
        AdBannerWindow* strip = strip_;
        gui::PostToGui([strip, state, fetched] {
            // Set when the strip went away or moved on to another address.
            if (state->stopRequest) return;
            strip->Arrived(*fetched);
        });
    }

    AdBannerWindow* strip_;
    std::string address_;
    std::string bannerHost_;  // the advertisement server's host
};
}  // namespace

std::string AdRequestAddress() { return requestAddress; }
void SetAdRequestAddressForTests(const std::string& address) { requestAddress = address; }

AdBannerWindow::AdBannerWindow(wxWindow* parent, wxWindowID id)
    : wxHtmlWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxHW_SCROLLBAR_NEVER, "panel") {
    // No scroll bars, no margins, no border.
    SetBorders(0);
}

AdBannerWindow::~AdBannerWindow() {
    if (fetch_) fetch_->stopRequest = true;
    DropPictures();
}

void AdBannerWindow::DoSetSize(int x, int y, int width, int height, int sizeFlags) {
    if (width >= 0 && width < GetMinWidth()) width = GetMinWidth();
    wxHtmlWindow::DoSetSize(x, y, width, height, sizeFlags);
}

void AdBannerWindow::LoadUrl(const wxString& address) {
    navigatingInternally_ = true;
    Navigate(address);
}

void AdBannerWindow::Navigate(const wxString& address) {
    // Before navigation.
    currentUrl_ = address;
    navigatingInternally_ = false;
    if (fetch_) fetch_->stopRequest = true;
    fetch_.reset();
    if (address == kBuiltInAddress) {
        ShowHtml(address, BuiltInPage());
        DocumentComplete(address);
        return;
    }
    auto* op = new BannerFetch(this, FromWx(address));
    std::shared_ptr<OperationState> state = op->State();
    if (!StartOperation(op)) {
        NavigationError(0);
        return;
    }
    fetch_ = state;
}

void AdBannerWindow::Arrived(const Fetched& fetched) {
    fetch_.reset();
    const wxString address = ToWx(fetched.address);
    if (!fetched.page.ok) {
        NavigationError(fetched.page.status);
        return;
    }
    if (checkContent_ && address.StartsWith("http://")) {
        const wxString body = ToWx(banner::BodyInnerHtml(fetched.page.body));
        if (body.length() >= banner::kMarkerLength &&
            body.Left(banner::kMarkerLength).Lower() != wxString(banner::kMarker)) {
            NavigationError(404);
            return;
        }
    }
    DropPictures();
    for (const auto& [src, bytes] : fetched.pictures) {
        // A name of its own each time: the memory file system refuses a
        // name twice.
        static unsigned serial = 0;
        const wxString unique = wxString::Format("tarvelo-banner-%u.img", ++serial);
        wxMemoryFSHandler::AddFile(unique, bytes.data(), bytes.size());
        memoryFiles_.push_back(unique);
        pictures_[ToWx(src)] = "memory:" + unique;
    }
    ShowHtml(address, ToWx(fetched.shownHtml));
    DocumentComplete(address);
}

void AdBannerWindow::DocumentComplete(const wxString& address) {
    currentUrl_ = address;
    firstLoad_ = false;
}

void AdBannerWindow::NavigationError(long) { LoadUrl(kBuiltInAddress); }

void AdBannerWindow::ShowHtml(const wxString& address, const wxString& html) {
    shownAddress_ = address;
    shownHtml_ = html;
    // A picture that does not decode is left out without a message.
    wxLogNull quiet;
    SetPage(html);
}

void AdBannerWindow::DropPictures() {
    pictures_.clear();
    for (const wxString& name : memoryFiles_) wxMemoryFSHandler::RemoveFile(name);
    memoryFiles_.clear();
}

void AdBannerWindow::OnLinkClicked(const wxHtmlLinkInfo& link) {
    const std::string base = shownAddress_ == kBuiltInAddress ? std::string() : FromWx(shownAddress_);
    const std::string target = banner::ResolveAddress(base, FromWx(link.GetHref()));
    currentUrl_ = link.GetHref();
    if (target.empty()) return;  // no web address: nothing to open
    if (firstLoad_) {
        Navigate(ToWx(target));
        return;
    }
    // A link followed after the first load: the user's browser, and the
    // strip keeps its page.
    OpenWebAddress(ToWx(target));
}

wxHtmlOpeningStatus AdBannerWindow::OnHTMLOpeningURL(wxHtmlURLType type, const wxString& url,
                                                     wxString* redirect) const {
    if (type != wxHTML_URL_IMAGE) return wxHTML_BLOCK;
    if (url == wxString("memory:") + kBuiltInPictureFile) return wxHTML_OPEN;
    for (const wxString& name : memoryFiles_)
        if (url == "memory:" + name) return wxHTML_OPEN;
    auto found = pictures_.find(url);
    if (found == pictures_.end()) return wxHTML_BLOCK;
    *redirect = found->second;
    return wxHTML_REDIRECT;
}
