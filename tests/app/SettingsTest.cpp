// The window's settings file: what is written reads back the same; a
// damaged, foreign, oversized or special file is refused without waiting.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "app/Settings.h"
#include "tests/support/Shell.h"

namespace {
std::string TempDir() {
    char dir[] = "/tmp/tarvelo-settings-XXXXXX";
    return mkdtemp(dir) ? dir : "";
}

void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
}  // namespace

TEST(Settings, WhatIsSavedLoadsBackInANewFolder) {
    WindowSettings s;
    s.hasGeometry = true;
    s.x = -20, s.y = 35, s.width = 900, s.height = 640;
    s.maximized = true;
    s.page = 9;
    s.lists["port-scanner"] = {{60, 110, 100, 320}, 0, true};
    s.lists["sniffer"] = {{}, 5, false};
    const std::string dir = TempDir();
    const std::string path = dir + "/deeper/tarvelo/window.conf";
    std::string why;
    ASSERT_TRUE(SaveSettings(path, s, &why)) << why;

    WindowSettings back;
    ASSERT_TRUE(LoadSettings(path, &back, &why)) << why;
    EXPECT_EQ(FormatSettings(s), FormatSettings(back));
    EXPECT_TRUE(back.hasGeometry);
    EXPECT_EQ(900, back.width);
    EXPECT_EQ(9, back.page);
    EXPECT_EQ((std::vector<int>{60, 110, 100, 320}), back.lists["port-scanner"].widths);
    EXPECT_EQ(5, back.lists["sniffer"].sortColumn);
    EXPECT_FALSE(back.lists["sniffer"].ascending);
    EXPECT_NE(0, access((path + ".new").c_str(), F_OK)) << "no temporary file is left";
    testsupport::RunShell("rm -rf " + dir);
}

TEST(Settings, AMissingFileIsAFirstStart) {
    WindowSettings s;
    s.page = 4;
    std::string why;
    EXPECT_TRUE(LoadSettings("/nonexistent/tarvelo/window.conf", &s, &why));
    EXPECT_FALSE(s.hasGeometry);
    EXPECT_EQ(-1, s.page);
}

TEST(Settings, DamagedOrForeignTextIsRefusedWhole) {
    const std::string head = "# tarvelo window settings 1\n";
    const struct {
        std::string text;
        const char* why;
    } cases[] = {
        {"", "not a settings file"},
        {"[General]\nwidth=800\n", "not a settings file"},
        {"# tarvelo window settings 2\npage=1\n", "not a settings file"},
        {head + "page=1\nwindow=1,2,3\n", "line 3"},
        {head + "window=0,0,0,480\n", "line 2"},
        {head + "window=0,0,99999999999,480\n", "line 2"},
        {head + "page=12abc\n", "line 2"},
        {head + "maximized=2\n", "line 2"},
        {head + "colour=red\n", "line 2"},
        {head + "list.pinger.widths=10,,20\n", "line 2"},
        {head + "list.Pinger.widths=10\n", "line 2"},
        {head + "list.pinger.sort=1\n", "line 2"},
        {head + "list.pinger.sort=1,1,1\n", "line 2"},
        {head + "list.pinger.widths=" + std::string(100, '1') + "\n", "line 2"},
        {head + "page=3\n\xff\xfe\n", "line 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WindowSettings s;
        std::string why;
        EXPECT_FALSE(ParseSettings(c.text, &s, &why));
        EXPECT_NE(std::string::npos, why.find(c.why)) << why;
        EXPECT_EQ(-1, s.page) << "nothing of a refused file is kept";
    }
    WindowSettings s;
    std::string why;
    EXPECT_TRUE(ParseSettings(head + "\npage=2\nlist.a-1.sort=-1,1\n", &s, &why)) << why;
    EXPECT_EQ(2, s.page);
}

TEST(Settings, SpecialAndOversizedFilesAreNotRead) {
    const std::string dir = TempDir();
    const std::string fifo = dir + "/fifo", big = dir + "/big", folder = dir + "/folder";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    Write(big, "# tarvelo window settings 1\n" + std::string(kMaxSettingsBytes, '\n'));
    for (const std::string& path : {fifo, big, folder}) {
        WindowSettings s;
        std::string why;
        // A FIFO with no writer would block an ordinary open forever.
        EXPECT_FALSE(LoadSettings(path, &s, &why)) << path;
        EXPECT_FALSE(why.empty()) << path;
    }
    testsupport::RunShell("rm -rf " + dir);
}

TEST(Settings, PathFollowsXdgConfigHome) {
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    const std::string keep = oldXdg ? oldXdg : "";
    setenv("XDG_CONFIG_HOME", "/x/conf", 1);
    EXPECT_EQ("/x/conf/tarvelo/window.conf", SettingsPath());
    setenv("XDG_CONFIG_HOME", "relative", 1);  // ignored, as the XDG rules say
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ("/home/u/.config/tarvelo/window.conf", SettingsPath());
    if (oldXdg) setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
}
