// The text behind the TCP Send and Whois output views: rows, long lines,
// the bound on what is kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/TextLines.h"

namespace {

std::vector<std::string> AllRows(const TextLines& lines) {
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < lines.RowCount(); ++i) rows.push_back(lines.Row(i));
    return rows;
}

// Rows joined as a copy of all of them gives them.
std::string Joined(const TextLines& lines) { return lines.Rows(0, lines.RowCount() - 1); }

}  // namespace

// Rows end at line feeds (a CR before one is not shown); the last row grows
// across appends; whatever the pieces, the rows and the text are the same.
TEST(TextLines, RowsEndAtLineFeedsWhateverThePieces) {
    const std::string text = "--- Connected!\n220 ready\r\n\nhalf a li" "ne\r\nlast";
    const std::vector<std::string> rows = {"--- Connected!", "220 ready", "", "half a line", "last"};
    for (std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(7), text.size()}) {
        SCOPED_TRACE(piece);
        TextLines lines;
        for (std::size_t at = 0; at < text.size(); at += piece) lines.AppendReceived(text.substr(at, piece));
        EXPECT_EQ(rows, AllRows(lines));
        EXPECT_EQ(text, lines.Text());
        EXPECT_EQ(text, Joined(lines));
        EXPECT_EQ("220 ready\r\n\n", lines.Rows(1, 2));
    }
    TextLines lines;
    EXPECT_EQ(1u, lines.RowCount());
    EXPECT_EQ("", lines.Row(0));
    lines.Append("ends with a feed\n");
    EXPECT_EQ((std::vector<std::string>{"ends with a feed", ""}), AllRows(lines));
    lines.Clear();
    EXPECT_EQ(0u, lines.Bytes());
    EXPECT_EQ(1u, lines.RowCount());
}

// A line far longer than a row (a 3 MB answer without a line feed, text of
// two-, three- and four-byte characters) is cut into rows a window can
// draw, never inside a character, and the rows give the text back exactly.
TEST(TextLines, LongLinesBecomeRowsCutBetweenCharacters) {
    std::string line;
    const char* characters[] = {"a", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};
    for (int i = 0; line.size() < 3 * 1024 * 1024; ++i) line += characters[i % 4];
    const std::string text = "head\n" + line + "\ntail";
    for (std::size_t piece : {std::size_t(4093), std::size_t(65536), text.size()}) {
        SCOPED_TRACE(piece);
        TextLines lines;
        for (std::size_t at = 0; at < text.size(); at += piece) lines.AppendReceived(text.substr(at, piece));
        EXPECT_EQ(text, lines.Text());
        EXPECT_EQ(text, Joined(lines));
        ASSERT_GT(lines.RowCount(), 3 * 1024 * 1024 / TextLines::kRowBytes);
        EXPECT_EQ("head", lines.Row(0));
        EXPECT_EQ("tail", lines.Row(lines.RowCount() - 1));
        EXPECT_LE(lines.LongestRowBytes(), TextLines::kRowBytes);
        std::string rejoined;
        for (std::size_t i = 1; i + 1 < lines.RowCount(); ++i) {
            const std::string row = lines.Row(i);
            ASSERT_FALSE(row.empty()) << i;
            ASSERT_LE(row.size(), TextLines::kRowBytes) << i;
            ASSERT_NE(0x80, static_cast<unsigned char>(row[0]) & 0xC0) << "row " << i << " starts inside a character";
            rejoined += row;
        }
        EXPECT_TRUE(rejoined == line);
    }
}

// Received text past the bound is not kept: the text so far ends before a
// character that would not fit whole, one line says where the cut is, and
// the page's own lines are still shown after it. Clear starts anew.
TEST(TextLines, TheBoundCutsReceivedTextAndSaysSo) {
    TextLines lines(10);
    lines.AppendReceived("12345678");
    lines.AppendReceived("9\xc3\xa9xyz");  // é would end past byte 10
    lines.AppendReceived("more that is dropped\n");
    lines.Append("\n--- Disconnected by server!\n");
    EXPECT_TRUE(lines.WasCut());
    EXPECT_EQ("123456789" + TextLines::CutLine(10) + "\n--- Disconnected by server!\n", lines.Text());
    EXPECT_EQ("\n--- Output cut here: only the first 10 bytes received are kept.\n", TextLines::CutLine(10));
    EXPECT_EQ("\n--- Output cut here: only the first 256 MB received are kept.\n",
              TextLines::CutLine(TextLines::kDefaultKeptBytes));

    lines.Clear();
    EXPECT_FALSE(lines.WasCut());
    lines.AppendReceived("0123456789");  // exactly the bound
    EXPECT_FALSE(lines.WasCut());
    lines.AppendReceived("a");
    EXPECT_EQ("0123456789" + TextLines::CutLine(10), lines.Text());
}

// Rows are bounded with the bytes: a flood of bare line feeds, or a line
// long enough for many rows, stops at the row bound with one line saying
// so; the page's own lines still follow.
TEST(TextLines, TheRowBoundCutsFloodsOfRowsAndSaysSo) {
    struct Case {
        const char* what;
        std::size_t keptRows;
        std::string received, kept;
    } cases[] = {
        {"bare line feeds", 100, std::string(500, '\n'), std::string(98, '\n')},
        {"one long line", 4, std::string(10000, 'a'), std::string(3 * TextLines::kRowBytes, 'a')},
        {"within the bound", 100, std::string(50, '\n'), std::string(50, '\n')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextLines lines(1024 * 1024, c.keptRows);
        lines.Append("--- Connected!\n");
        for (std::size_t at = 0; at < c.received.size(); at += 64) lines.AppendReceived(c.received.substr(at, 64));
        lines.Append("\n--- Disconnected by server!\n");
        const bool cut = c.kept.size() < c.received.size();
        EXPECT_EQ(cut, lines.WasCut());
        const std::string tail = cut ? TextLines::RowCutLine(c.keptRows) : "";
        EXPECT_TRUE(lines.Text() == "--- Connected!\n" + c.kept + tail + "\n--- Disconnected by server!\n")
            << lines.Text().size();
        if (cut) {
            EXPECT_LE(lines.RowCount(), c.keptRows + 4);
        }
    }
    EXPECT_EQ("\n--- Output cut here: only the first 100 lines are kept.\n", TextLines::RowCutLine(100));
}

// Where rows start and their content ends (a CR only before a line feed
// is part of the break), and which row holds a byte.
TEST(TextLines, RowsKnowTheirBytes) {
    TextLines lines;
    lines.Append("ab\r\ncd\r\nlone\rcr\n");
    lines.Append(std::string(TextLines::kRowBytes + 5, 'x'));
    ASSERT_EQ(5u, lines.RowCount());
    EXPECT_EQ(0u, lines.RowStart(0));
    EXPECT_EQ(2u, lines.RowContentEnd(0));
    EXPECT_EQ(4u, lines.RowEnd(0));
    EXPECT_EQ("lone\rcr", lines.Row(2));
    const std::size_t cut = lines.RowStart(4);
    EXPECT_EQ(cut, lines.RowContentEnd(3));  // a long line's cut has no break
    struct {
        std::size_t at, row;
    } holders[] = {{0, 0}, {3, 0}, {4, 1}, {8, 2}, {cut - 1, 3}, {cut, 4}, {lines.Bytes(), 4}};
    for (const auto& h : holders) EXPECT_EQ(h.row, lines.RowOf(h.at)) << h.at;
    EXPECT_EQ("cd\r\nlo", lines.Range(4, 10));
}
