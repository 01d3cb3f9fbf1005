// What the advertisement strip makes of a banner page before the view sees
// it: the body, addresses, the page rebuilt within bounds, and the sizes
// pictures claim. Hostile shapes come in whole, as a server could send them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "banner/BannerHtml.h"
#include "banner/PictureHeaders.h"
#include "banner/WebAddress.h"

namespace {

std::string Repeat(const std::string& s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Little-endian and big-endian 16-bit fields of picture headers.
std::string Le(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string Be(unsigned v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

// A GIF with one frame of w x h on a logical screen of sw x sh; the frame's
// data is a single LZW block, whatever its size claims.
std::string Gif(unsigned sw, unsigned sh, const std::vector<std::pair<unsigned, unsigned>>& frames) {
    std::string g = "GIF89a" + Le(sw) + Le(sh) + std::string("\x80\x00\x00", 3) + std::string("\0\0\0\xff\xff\xff", 6);
    for (auto [w, h] : frames)
        g += "\x2C" + Le(0) + Le(0) + Le(w) + Le(h) + std::string("\x00\x02\x02\x44\x01\x00", 6);
    return g + "\x3B";
}

std::string Png(unsigned w, unsigned h) {
    return std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + Be(w >> 16) + Be(w & 0xFFFF) + Be(h >> 16) +
           Be(h & 0xFFFF) + std::string("\x08\x02\0\0\0", 5);
}

std::string Jpeg(unsigned w, unsigned h) {
    return std::string("\xFF\xD8\xFF\xE0\x00\x06JFIF\xFF\xC0\x00\x0B\x08", 15) + Be(h) + Be(w) +
           std::string("\x01\x01\x11\x00\xFF\xD9", 6);
}

}  // namespace

TEST(BannerContent, BodiesAndAddresses) {
    struct Body {
        const char* document;
        const char* inner;
    } bodies[] = {
        {"<html><body>abc</body></html>", "abc"},
        {"<HTML><BODY bgcolor=\"#fff\">\n x</BODY></HTML>", "\n x"},
        {"<html><bodyguard>no</bodyguard>", "<html><bodyguard>no</bodyguard>"},
        {"plain text", "plain text"},
        {"<body>open to the end", "open to the end"},
        {"<body", "<body"},
    };
    for (const Body& b : bodies) EXPECT_EQ(b.inner, banner::BodyInnerHtml(b.document)) << b.document;

    const std::string base = "http://ads.example:8080/dir/ads.php?x=1";
    struct Link {
        const char* href;
        const char* resolved;
    } links[] = {
        {"http://other.example/a", "http://other.example/a"},
        {"HTTPS://other.example/a", "HTTPS://other.example/a"},
        {"/click?id=3", "http://ads.example:8080/click?id=3"},
        {"pic.png", "http://ads.example:8080/dir/pic.png"},
        {"//cdn.example/p.png", "http://cdn.example/p.png"},
        {"?page=2", "http://ads.example:8080/dir/ads.php?page=2"},
        {"  /spaced ", "http://ads.example:8080/spaced"},
        {"javascript:alert(1)", ""},
        {"file:///etc/passwd", ""},
        {"mailto:sales@example.com", ""},
        {"", ""},
    };
    for (const Link& l : links) EXPECT_EQ(l.resolved, banner::ResolveAddress(base, l.href)) << l.href;
    EXPECT_EQ("", banner::ResolveAddress("about:tarvelo-banner", "/x"));
    EXPECT_EQ(20u, sizeof banner::kMarker - 1);
}

// A sound banner keeps its text, links, pictures and formatting; what the
// strip cannot use, or should not, is left out; every tag is written anew.
TEST(BannerContent, PagesAreRebuiltFromWhatTheStripNeeds) {
    struct Case {
        const char* page;
        const char* shown;
    } cases[] = {
        {"<html><head><title>ad</title></head><body><!-- tarvelo ads --><a href=\"/click?id=3\">Buy now</a> "
         "<a href='http://shop.example/'>Shop</a></body></html>",
         "<html><head></head><body><a href=\"/click?id=3\">Buy now</a> <a href=\"http://shop.example/\">Shop</a>"
         "</body></html>"},
        {"<A HREF=/x TARGET=_blank onclick=\"steal()\"><IMG SRC=b.gif WIDTH=728 HEIGHT=90 BORDER=0></A>",
         "<a href=\"/x\"><img src=\"b.gif\" width=\"728\" height=\"90\" border=\"0\"></a>"},
        {"<table width=100% cellpadding=2><tr><td colspan=2 bgcolor=#ffcc00 nowrap>x</td></tr></table>",
         "<table cellpadding=\"2\" width=\"100%\"><tr><td bgcolor=\"#ffcc00\" colspan=\"2\" nowrap>x</td></tr>"
         "</table>"},
        {"<font color=red size=+2 face=\"Arial\">big</font><br/><b><i>bold</i></b>",
         "<font color=\"red\" size=\"+2\" face=\"Arial\">big</font><br><b><i>bold</i></b>"},
        // Scripts, styles, frames and unknown tags; their text where it is text.
        {"a<script>document.write('<img src=x>')</script>b<style>p{}</style>c<iframe src=/f>d</iframe>"
         "<svg><circle/></svg>e<ScRiPt>x</sCrIpT >f",
         "abcef"},
        // Attributes out of bounds are dropped, the tag kept.
        {"<img src=p.gif width=65535 height=-1 border=9999999999><td colspan=100000 rowspan=2>"
         "<font size=100 color=\"red;x:y\">t</font>",
         "<img src=\"p.gif\"><td rowspan=\"2\"><font>t</font>"},
        // Text that looks like markup stays text; references pass on.
        {"1 < 2 > 0 &amp; <3 </ x> <!doctype html><?xml?>&copy;", "1 &lt; 2 &gt; 0 &amp; &lt;3  &copy;"},
        // Values are decoded, then written back so the view reads them alike.
        {"<a href=\"/q?a=1&amp;b=&quot;2&quot;&#x26;c\">q</a><img alt='a \"b\" &lt;c&gt;'>",
         "<a href=\"/q?a=1&amp;b=%222%22&amp;c\">q</a><img alt=\"a &quot;b&quot; &lt;c&gt;\">"},
        {"<img src=\" b c.gif \"><img src=\"caf\xC3\xA9.png\">",
         "<img src=\"b%20c.gif\"><img src=\"caf%C3%A9.png\">"},
        // End tags close what they match; the rest are dropped.
        {"<b><i>x</b>y</i></u></br>", "<b><i>x</b>y"},
        // Cut off by the page's end: a tag, a quote, a comment, a script.
        {"ok<a href=\"/x", "ok"},
        {"ok<img src=a", "ok"},
        {"ok<!-- never closed <b>", "ok"},
        {"ok<script>never closed <b>", "ok"},
        {"ok<", "ok&lt;"},
        {"ok</", "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const banner::ShownPage shown = banner::SanitisePage(c.page, 8);
        EXPECT_EQ(c.shown, shown.html);
        EXPECT_FALSE(shown.cut);
        // A page rebuilt once comes through unchanged.
        EXPECT_EQ(shown.html, banner::SanitisePage(shown.html, 8).html);
    }
}

// The pictures to fetch: each img's src as the view will ask for it, in
// order, without repeats, up to the number asked for.
TEST(BannerContent, PicturesOfThePage) {
    const banner::ShownPage shown = banner::SanitisePage(
        "<IMG SRC=\"a.png\"><img alt=x src='b c.gif'><img src=d.jpg><img src=a.png><imgx src=e.png>"
        "<img data-src=f.png><img src=\"/q?x=1&amp;y=2\"><img src=\"\"><script><img src=s.png></script>",
        8);
    EXPECT_EQ((std::vector<std::string>{"a.png", "b%20c.gif", "d.jpg", "/q?x=1&y=2"}), shown.pictures);
    EXPECT_EQ(1u, banner::SanitisePage("<img src=a><img src=b>", 1).pictures.size());
}

// How each picture's tags ask the view for it: the width and height the
// rebuilt tag carries (a value the page may not write is left out, so the
// view draws that side from the picture), a repeat of a picture adding its
// tag to the first's.
TEST(BannerContent, PictureSizesAsTheRebuiltTagsGiveThem) {
    const int natural = banner::kNaturalSide, unsure = banner::kUnsureSide;
    const banner::ShownPage shown = banner::SanitisePage(
        "<img src=a.png width=91 height=90><img src=b.png height=\"40\"><img width=5 src=a.png>"
        "<img src=c.png width=99999 height=-3><img src=d.png width=010 height=0><img src=e.png width=12 width=50>"
        "<img src=f.png WIDTH=2048 HEIGHT=256><img src=b.png height=41 width=3px>",
        8);
    using Sizes = std::vector<banner::PictureSize>;
    EXPECT_EQ((std::vector<std::string>{"a.png", "b.png", "c.png", "d.png", "e.png", "f.png"}), shown.pictures);
    EXPECT_EQ((std::vector<Sizes>{{{91, 90}, {5, natural}},
                                  {{natural, 40}, {natural, 41}},
                                  {{natural, natural}},
                                  {{unsure, 0}},
                                  {{12, natural}},
                                  {{2048, 256}}}),
              shown.pictureSizes);
    EXPECT_NE(std::string::npos, shown.html.find("<img src=\"c.png\">"));
}

// The copy of a picture the view is handed: no larger than any tag draws
// it, never enlarged, and drawn by every tag exactly as the picture itself
// would be (a side a tag leaves out is the picture's own).
TEST(BannerContent, TheCopyHandedToTheViewDrawsAsThePicture) {
    using banner::PictureSize;
    const int natural = banner::kNaturalSide, unsure = banner::kUnsureSide;
    const struct Case {
        const char* what;
        PictureSize picture;
        std::vector<PictureSize> tags;
        PictureSize copy;
    } cases[] = {
        {"both sides asked, smaller", {1448, 1448}, {{91, 90}}, {91, 90}},
        {"never enlarged", {8, 4}, {{100, 60}}, {8, 4}},
        {"one side enlarged, one brought down", {50, 1000}, {{100, 100}}, {50, 100}},
        {"the largest of several tags", {1448, 1448}, {{91, 90}, {200, 30}}, {200, 90}},
        {"no size: drawn as it is", {1448, 1448}, {{natural, natural}}, {1448, 1448}},
        {"no size on one of two tags", {1448, 1448}, {{91, 90}, {natural, natural}}, {1448, 1448}},
        {"width only: the height is the picture's", {1448, 1000}, {{100, natural}}, {100, 1000}},
        {"height only: the width is the picture's", {1000, 1448}, {{natural, 90}}, {1000, 90}},
        {"each side left out by one of two tags", {1448, 1000}, {{100, natural}, {natural, 29}}, {1448, 1000}},
        {"a side of 0: nothing drawn", {1448, 1448}, {{0, 90}}, {1448, 1448}},
        {"a side of 0 beside a drawn tag", {1448, 1448}, {{0, 90}, {91, 90}}, {91, 90}},
        {"a size read alike by none", {1448, 1448}, {{unsure, 90}}, {1448, 1448}},
        {"the largest sizes a tag may ask for", {4096, 512}, {{2048, 256}}, {2048, 256}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PictureSize copy = banner::SizeForView(c.picture, c.tags);
        EXPECT_EQ(c.copy.width, copy.width);
        EXPECT_EQ(c.copy.height, copy.height);
        for (const PictureSize& tag : c.tags) {
            const PictureSize a = banner::DrawnSize(copy, tag), b = banner::DrawnSize(c.picture, tag);
            EXPECT_TRUE(a.width == b.width && a.height == b.height);
        }
    }
}

// Pages shaped to hurt the view or the scan: deep nesting, a flood of tags
// or attributes, a megabyte of text. Each is read in one pass (a
// quadratic scan would take minutes here, beyond the test's time-out) and
// what the view gets stays within the bounds.
TEST(BannerContent, HostilePagesStayWithinBounds) {
    const std::size_t kDeep = 10000;
    // 10,000 levels: the view's parser recursed once per level.
    for (const char* name : {"font", "div", "b", "a", "table", "td", "blockquote", "center"}) {
        const std::string tag = name;
        SCOPED_TRACE(tag);
        const std::string page = Repeat("<" + tag + ">", kDeep) + "x" + Repeat("</" + tag + ">", kDeep);
        const banner::ShownPage shown = banner::SanitisePage(page, 8);
        EXPECT_EQ(Repeat("<" + tag + ">", banner::kMaxDepth) + "x" + Repeat("</" + tag + ">", banner::kMaxDepth),
                  shown.html);
    }
    // Mixed nesting, never closed: only the first levels are kept.
    const std::string mixed = banner::SanitisePage(Repeat("<table><tr><td><div><b>", kDeep), 8).html;
    EXPECT_EQ(banner::kMaxDepth, static_cast<std::size_t>(std::count(mixed.begin(), mixed.end(), '<')));

    const std::size_t kMiB = 1u << 20;
    struct Flood {
        const char* name;
        std::string page;
        std::size_t pictures;
    } floods[] = {
        {"closed picture tags", Repeat("<img src=a.png>", kMiB / 15), 1},
        {"picture tags closed once at the end", Repeat("<img src=a ", kMiB / 11) + ">", 1},
        {"picture tags without values closed once", Repeat("<img src ", kMiB / 9) + ">", 0},
        {"picture tags with many sources", Repeat("<img src=\"a\" src=b src=c>", kMiB / 25), 1},
        {"new picture each time", [] {
             std::string p;
             for (int i = 0; p.size() < (1u << 20); ++i) p += "<img src=p" + std::to_string(i) + ".png>";
             return p;
         }(), 8},
        {"links", Repeat("<a href=/x>x</a>", kMiB / 16), 0},
        {"open angles", std::string(kMiB, '<'), 0},
        {"text", std::string(kMiB, 'x'), 0},
        {"words", Repeat("ab ", kMiB / 3), 0},
        {"attributes", "<b " + Repeat("x=1 ", kMiB / 4) + ">t</b>", 0},
        {"end tags", Repeat("</b>", kMiB / 4), 0},
        {"comments", Repeat("<!---->", kMiB / 7), 0},
        {"script ends that are not", "<script>" + Repeat("</scrip", kMiB / 7), 0},
        {"quote never closed", "<a href=\"" + std::string(kMiB, 'x'), 0},
        {"references", "<a href=\"" + Repeat("&#x1F600;&amp;&", kMiB / 16) + "\">x</a>", 0},
    };
    for (const Flood& f : floods) {
        SCOPED_TRACE(f.name);
        const banner::ShownPage shown = banner::SanitisePage(f.page, 8);
        EXPECT_LE(shown.html.size(), banner::kMaxShownBytes);
        EXPECT_LE(static_cast<std::size_t>(std::count(shown.html.begin(), shown.html.end(), '<')),
                  banner::kMaxElements * 2);
        EXPECT_EQ(f.pictures, shown.pictures.size());
    }
    // Text past the bound is cut at a character's start.
    const banner::ShownPage euro = banner::SanitisePage(Repeat("\xE2\x82\xAC", kMiB / 3), 8);
    EXPECT_TRUE(euro.cut);
    EXPECT_EQ(0u, euro.html.size() % 3);
    EXPECT_GT(euro.html.size(), banner::kMaxShownBytes - 3);
}

// Sizes pictures claim, read from their headers alone.
TEST(BannerContent, PictureClaims) {
    struct Case {
        const char* name;
        std::string bytes;
        bool readable;
        unsigned width, height;
        bool withinLimits;
    } cases[] = {
        {"gif", Gif(728, 90, {{728, 90}}), true, 728, 90, true},
        // 40 bytes claiming 65535 x 65535 pixels.
        {"gif claiming 65535 x 65535", Gif(65535, 65535, {{65535, 65535}}), true, 65535, 65535, false},
        {"gif frame larger than its screen", Gif(10, 10, {{10, 10}, {4000, 4000}}), true, 4000, 4000, false},
        {"gif with many frames", Gif(728, 90, std::vector<std::pair<unsigned, unsigned>>(40, {728, 90})), true, 728,
         90, false},
        {"gif with a stray byte before a large frame", [] {
             std::string g = Gif(10, 10, {{10, 10}});
             g.pop_back();  // the trailer
             return g + std::string(1, '\0') + Gif(10, 10, {{4000, 4000}}).substr(19);
         }(), true, 4000, 4000, false},
        {"gif without frames", Gif(10, 10, {}), false, 10, 10, false},
        {"gif of zero width", Gif(0, 10, {{0, 10}}), false, 0, 10, false},
        {"gif cut short", "GIF89a\x10", false, 0, 0, false},
        {"png", Png(728, 90), true, 728, 90, true},
        {"png claiming 100000 x 1", Png(100000, 1), true, 100000, 1, false},
        {"png claiming 2^32-1 square", Png(0xFFFFFFFFu, 0xFFFFFFFFu), true, 0xFFFFFFFFu, 0xFFFFFFFFu, false},
        {"png cut short", Png(8, 8).substr(0, 20), false, 0, 0, false},
        {"jpeg", Jpeg(728, 90), true, 728, 90, true},
        {"jpeg claiming 65535 x 65535", Jpeg(65535, 65535), true, 65535, 65535, false},
        {"jpeg of height zero", Jpeg(100, 0), false, 100, 0, false},
        {"jpeg without a frame", std::string("\xFF\xD8\xFF\xDA\x00\x02\xFF\xD9", 8), false, 0, 0, false},
        {"html", "<html>no</html>", false, 0, 0, false},
        {"nothing", "", false, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const banner::PictureClaim claim = banner::ReadPictureClaim(c.bytes);
        EXPECT_EQ(c.readable, claim.readable);
        if (c.readable || c.width || c.height) {
            EXPECT_EQ(c.width, claim.width);
            EXPECT_EQ(c.height, claim.height);
        }
        EXPECT_EQ(c.withinLimits, banner::PictureWithinLimits(claim));
    }
}

namespace {

// A JPEG's shape for the scan count: segments with lengths, scans with coded
// data (stuffed zeros, restart markers), and bytes that look like markers
// inside a segment's payload.
std::string Segment(unsigned char marker, const std::string& payload) {
    const std::size_t length = payload.size() + 2;
    return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)} +
           payload;
}
std::string Scan() { return Segment(0xDA, std::string(6, '\x01')) + std::string("\x12\xFF\x00\x34\xFF\xD3\x56", 7); }
std::string Jpeg(std::size_t scans, const std::string& tail = "\xFF\xD9") {
    std::string j = "\xFF\xD8" + Segment(0xE1, "Exif\xFF\xDA\xFF\xDA") + Segment(0xC2, std::string(9, '\x01'));
    for (std::size_t i = 0; i < scans; ++i) j += Scan();
    return j + tail;
}

}  // namespace

// A progressive JPEG's scans are counted by its segments (a marker's bytes
// inside a segment's payload or stuffed in coded data are none), and the
// count stops just past the limit, so a picture of 43,000 scans is found
// out without being walked whole.
TEST(BannerContent, JpegScansAreCountedUpToTheLimit) {
    const struct {
        const char* what;
        std::string bytes;
        std::size_t scans;
    } cases[] = {
        {"no JPEG", "GIF89a", 0},
        {"empty", "", 0},
        {"one scan", Jpeg(1), 1},
        {"ten scans", Jpeg(10), 10},
        {"the limit", Jpeg(banner::kMaxJpegScans), banner::kMaxJpegScans},
        {"43,000 scans", Jpeg(43000), banner::kMaxJpegScans + 1},
        {"cut inside a segment's length", Jpeg(3, "\xFF\xDA\x00"), 4},
        {"cut after a marker", Jpeg(2, "\xFF"), 2},
        {"a length past the end", "\xFF\xD8\xFF\xDA\xFF\xFF", 1},
        {"fill bytes before a marker", "\xFF\xD8\xFF\xFF\xFF" + Scan(), 1},
    };
    for (const auto& c : cases) EXPECT_EQ(c.scans, banner::CountJpegScans(c.bytes)) << c.what;
    EXPECT_EQ(4u, banner::CountJpegScans(Jpeg(10), 3));
}
