/*
 * Tests common::Cleanup and common::FileExists. The InTempDir fixture makes a fresh temporary
 * folder the working directory in SetUp and restores the previous one in TearDown, because Cleanup
 * acts on fixed names relative to the current directory. The Cleanup tests show that it deletes
 * three scratch names, whether each is a file or a folder, and leaves every other entry in place.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/files.hpp"
#include "e2e.hpp"

namespace qel::common {
namespace {

namespace fs = std::filesystem;

// Runs the test inside a fresh folder as the working directory.
class InTempDir : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        // The previous path is saved first so TearDown can return to it and later tests do not
        // keep running inside this test's folder.
        fs::current_path(dir_.path());
    }
    void TearDown() override { fs::current_path(previous_); }
    testing::TempDir dir_;
    fs::path previous_;
};

TEST_F(InTempDir, CleanupRemovesTheThreeScratchNamesOnly) {
    testing::WriteFile("i_view32.ini", "x");
    testing::WriteFile("SumatraPDF-settings.txt", "x");
    // The nested folders with files inside show that the cache folder is removed recursively, not
    // just when it is empty.
    fs::create_directories("sumatrapdfcache/deep/er");
    testing::WriteFile("sumatrapdfcache/a.bin", "x");
    testing::WriteFile("sumatrapdfcache/deep/er/b.bin", "x");
    testing::WriteFile("keep.txt", "x");
    // keep.txt and spdf.exe are not scratch names and must survive.
    testing::WriteFile("spdf.exe", "x");
    Cleanup();
    EXPECT_FALSE(fs::exists("i_view32.ini"));
    EXPECT_FALSE(fs::exists("SumatraPDF-settings.txt"));
    EXPECT_FALSE(fs::exists("sumatrapdfcache"));
    EXPECT_TRUE(fs::exists("keep.txt"));
    EXPECT_TRUE(fs::exists("spdf.exe"));
}

TEST_F(InTempDir, CleanupWithNothingToRemoveDoesNothing) {
    testing::WriteFile("keep.txt", "x");
    Cleanup();
    EXPECT_TRUE(fs::exists("keep.txt"));
    // Counting the entries (exactly one) proves that Cleanup neither removed nor created anything.
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

TEST_F(InTempDir, CleanupRemovesAScratchNameThatIsAFolderOrFile) {
    // A folder under a file's scratch name, and a file under the folder's name, are both removed,
    // so Cleanup does not depend on the entry's type.
    fs::create_directory("i_view32.ini");  // a folder where a file is expected
    testing::WriteFile("i_view32.ini/inner", "x");
    testing::WriteFile("sumatrapdfcache", "a file, not a folder");
    Cleanup();
    EXPECT_FALSE(fs::exists("i_view32.ini"));
    EXPECT_FALSE(fs::exists("sumatrapdfcache"));
}

TEST_F(InTempDir, FileExists) {
    testing::WriteFile("file.txt", "x");
    fs::create_directory("folder");
    EXPECT_TRUE(FileExists("file.txt"));
    // Folders count as existing, and both relative and absolute paths are accepted.
    EXPECT_TRUE(FileExists("folder"));
    EXPECT_TRUE(FileExists((dir_.path() / "folder").string()));
    EXPECT_FALSE(FileExists("missing.txt"));
    EXPECT_FALSE(FileExists("missing/inner.txt"));
    // A path that runs through a regular file reports false instead of raising an error.
    EXPECT_FALSE(FileExists("file.txt/inner.txt"));  // a file on the way
}

// A network path whose server cannot be found (on POSIX a plain relative name).
TEST(FileExistsNetwork, UnknownServerIsNotThere) {
    // Under Wine this check is skipped because that path is not reported as missing there.
    if (testing::RunningUnderWine()) GTEST_SKIP() << "Wine does not report an unknown server as a missing network path";
    EXPECT_FALSE(FileExists(R"(\\qel-no-such-server.invalid\share\file.txt)"));
}

}  // namespace
}  // namespace qel::common
