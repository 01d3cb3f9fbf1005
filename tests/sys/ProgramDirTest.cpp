#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "sys/ProgramDir.h"

TEST(ProgramDir, CutsAfterTheRightmostSeparator) {
    struct Case {
        const char* path;
        const char* cut;
    } cases[] = {
        {"C:\\a\\b\\tool.exe", "C:\\a\\b\\"},
        {"C:\\a/b/tool.exe", "C:\\a/b/"},
        {"C:/a/b\\tool.exe", "C:/a/b\\"},
        {"/usr/lib/tarvelo/tarvelo", "/usr/lib/tarvelo/"},
        {"tool.exe", "tool.exe"},
        {"/", "/"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.cut, CutAfterLastSeparator(c.path)) << c.path;
}

TEST(ProgramDir, NamesFilesBesideTheRealExecutable) {
    char real[PATH_MAX];
    ASSERT_NE(nullptr, realpath("/proc/self/exe", real));
    std::string dir(real);
    dir.erase(dir.rfind('/') + 1);
    EXPECT_EQ(dir, ProgramDir());
    EXPECT_EQ(dir + "map.dat", ProgramDirPath("map.dat"));
    // Each call gives a value of its own: a later call changes no earlier one.
    const std::string first = ProgramDirPath("a");
    ProgramDirPath("b");
    EXPECT_EQ(dir + "a", first);
    // A long name is kept whole.
    const std::string longName(2000, 'n');
    EXPECT_EQ(dir + longName, ProgramDirPath(longName.c_str()));
}

// Started through a symbolic link in another directory, the program still
// finds the directory it really lies in.
TEST(ProgramDir, FollowsASymlinkedLauncher) {
    if (const char* out = getenv("PROGRAM_DIR_PRINT")) {
        FILE* f = fopen(out, "w");
        ASSERT_NE(nullptr, f);
        fputs(ProgramDirPath("x").c_str(), f);
        fclose(f);
        return;
    }
    char real[PATH_MAX];
    ASSERT_NE(nullptr, realpath("/proc/self/exe", real));
    char tmpl[] = "/tmp/progdirXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    std::string link = std::string(tmpl) + "/launcher";
    std::string out = std::string(tmpl) + "/out";
    ASSERT_EQ(0, symlink(real, link.c_str()));
    std::string cmd = "PROGRAM_DIR_PRINT=" + out + " " + link +
                      " --gtest_filter=ProgramDir.FollowsASymlinkedLauncher >/dev/null";
    ASSERT_EQ(0, system(cmd.c_str()));
    char got[2048] = {0};
    FILE* f = fopen(out.c_str(), "r");
    ASSERT_NE(nullptr, f);
    size_t n = fread(got, 1, sizeof got - 1, f);
    fclose(f);
    got[n] = '\0';
    std::string dir(real);
    dir.erase(dir.rfind('/') + 1);
    EXPECT_EQ(dir + "x", std::string(got));
    unlink(out.c_str());
    unlink(link.c_str());
    rmdir(tmpl);
}
