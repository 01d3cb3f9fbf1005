#include "app/AdBanner.h"

#include <wx/fs_mem.h>
#include <wx/image.h>
#include <wx/imagpnm.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "banner/BannerHtml.h"
#include "banner/PictureHeaders.h"
#include "banner/WebAddress.h"
#include "app/Browser.h"
#include "app/EmbeddedImages.h"
#include "app/GuiThread.h"
#include "app/Text.h"
#include "sys/HttpFetch.h"

namespace {
constexpr int kBuiltInPictureId = 600;
constexpr const char* kBuiltInPictureFile = "tarvelo-advnone.jpg";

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

long long ThreadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// A picture is offered to the view only when its headers claim a sane size
// and a bounded amount of work (scans), and it then really decodes within
// what is left of the page's processor time. Runs on the worker: wxImage
// decodes safely off the GUI thread (wxBitmap would not). The decoded
// picture replaces the bytes as a binary PPM (P6), which the view reads in
// one block (several times faster than a BMP, read pixel by pixel; neither
// keeps transparency): the GUI thread never decodes what came from the
// network. The copy is no larger than the page's tags draw it (`shownAs`),
// so the view neither converts nor scales more pixels than it shows; a
// picture a tag draws at its own size is handed over at that size.
// `pixelScale`: the display's pixels per window pixel (2 on a doubled
// display, where the view draws a picture with twice the detail).
// *spentNs: the page's decoding time so far.
bool DecodeForView(std::string& bytes, const std::vector<banner::PictureSize>& shownAs, double pixelScale,
                   long long* spentNs) {
    if (*spentNs >= banner::kPagePictureBudgetNs) return false;
    if (!banner::PictureWithinLimits(banner::ReadPictureClaim(bytes))) return false;
    if (banner::CountJpegScans(bytes) > banner::kMaxJpegScans) return false;
    wxLogNull quiet;  // this thread's messages only
    wxImage image;
    const long long began = ThreadCpuNs();
    {
        wxMemoryInputStream in(bytes.data(), bytes.size());
        if (!image.LoadFile(in, wxBITMAP_TYPE_ANY)) image = wxImage();
    }
    *spentNs += ThreadCpuNs() - began;
    if (!image.IsOk() || *spentNs > banner::kPagePictureBudgetNs ||
        static_cast<std::uint32_t>(image.GetWidth()) > banner::kMaxPictureSide ||
        static_cast<std::uint32_t>(image.GetHeight()) > banner::kMaxPictureSide)
        return false;
    // Bounded work (at most the pixel limit), not counted against the
    // decoding budget: every picture that decoded in time is shown.
    const banner::PictureSize natural{image.GetWidth(), image.GetHeight()};
    banner::PictureSize copy = banner::SizeForView(natural, shownAs);
    if (pixelScale > 1 && pixelScale <= 4) {
        if (copy.width < natural.width)
            copy.width = std::min(natural.width, static_cast<int>(std::lround(copy.width * pixelScale)));
        if (copy.height < natural.height)
            copy.height = std::min(natural.height, static_cast<int>(std::lround(copy.height * pixelScale)));
    }
    if (copy.width != image.GetWidth() || copy.height != image.GetHeight())
        image.Rescale(copy.width, copy.height, wxIMAGE_QUALITY_HIGH);
    wxMemoryOutputStream out;
    if (!image.SaveFile(out, wxBITMAP_TYPE_PNM)) return false;
    std::string decoded(out.GetLength(), '\0');
    out.CopyTo(decoded.data(), decoded.size());
    bytes = std::move(decoded);
    return true;
}

// Hands the run's result to the strip on the GUI thread, while the strip
// still wants that run.
class PostingSink : public banner::BannerSink {
public:
    PostingSink(AdBannerWindow* strip, RunPost post) : strip_(strip), post_(std::move(post)) {}
    void Arrived(banner::FetchedBanner fetched) override {
        auto shared = std::make_shared<banner::FetchedBanner>(std::move(fetched));
        AdBannerWindow* strip = strip_;
        post_([strip, shared] { strip->Arrived(*shared); });
    }

private:
    AdBannerWindow* strip_;
    RunPost post_;
};
}  // namespace

AdBannerWindow::AdBannerWindow(wxWindow* parent, wxWindowID id, AdBannerOptions options)
    : wxHtmlWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxHW_SCROLLBAR_NEVER, "panel"),
      options_(std::move(options)),
      fetch_(options_.startWorker) {
    // No scroll bars, no margins, no border.
    SetBorders(0);
    // The form pictures are handed to the view in (see DecodeForView).
    // Added once, by the first strip, before any strip's worker reads a
    // picture; no network picture reaches it (the headers' check knows
    // GIF, PNG and JPEG only).
    static const bool ppm = [] {
        if (wxImage::FindHandler(wxBITMAP_TYPE_PNM) == nullptr) wxImage::AddHandler(new wxPNMHandler);
        return true;
    }();
    (void)ppm;
}

AdBannerWindow::~AdBannerWindow() {
    fetch_.Abandon();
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

void AdBannerWindow::LoadRequest() { LoadUrl(ToWx(options_.requestAddress)); }

void AdBannerWindow::Navigate(const wxString& address) {
    // Before navigation.
    currentUrl_ = address;
    navigatingInternally_ = false;
    fetch_.Abandon();
    if (address == kBuiltInAddress) {
        ShowHtml(address, BuiltInPage());
        DocumentComplete(address);
        return;
    }
    const std::string target = FromWx(address);
    const std::string request = options_.requestAddress;
    const double pixelScale = GetContentScaleFactor();
    const bool started = fetch_.Start([this, target, request, pixelScale](const StopToken& stop, const RunPost& post) {
        PostingSink sink(this, post);
        // On the worker: reading the address opens the download library.
        long long spentNs = 0;
        banner::RunBannerFetch(
            target, http::HostOf(request),
            [&spentNs, pixelScale](std::string& bytes, const std::vector<banner::PictureSize>& shownAs) {
                return DecodeForView(bytes, shownAs, pixelScale, &spentNs);
            },
            stop, sink);
    });
    if (!started) NavigationError(0);
}

void AdBannerWindow::Arrived(const banner::FetchedBanner& fetched) {
    const wxString address = ToWx(fetched.address);
    if (!fetched.ok) {
        NavigationError(fetched.status);
        return;
    }
    if (checkContent_ && address.StartsWith("http://")) {
        const wxString body = ToWx(banner::BodyInnerHtml(fetched.body));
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
