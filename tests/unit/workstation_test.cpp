/*
 * Tests for Workstation's reading of the position id file, its writing of files into the output
 * share, and the free function confineName that decides which names may be written. A fixture
 * builds a temporary folder that holds the id file next to a share with a "sub" folder, and sends
 * the workstation's log to a Recorder so each test can compare the exact log text. Recursive
 * snapshots of the whole temporary folder, taken before and after, show that refused or failed
 * writes create nothing, even outside the share. ReadPositionID cases run from a table, each
 * rewriting the same id file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "e2e.hpp"
#include "platform/fileio.hpp"
#include "workstation/workstation.hpp"

namespace qel::workstation {
namespace {

namespace fs = std::filesystem;

// Built from an empty VersionTable and passed to every Workstation constructed here.
const hosts::Hosts kNoHosts{hosts::VersionTable{}};
using testing::ReadFile;
using testing::TempDir;

// Appends each logged line unchanged, so a test checks the whole log against one string; the
// expected strings show that each line carries its own trailing newline.
class Recorder : public common::Writer {
public:
    void Write(std::string_view line) override { text += line; }
    std::string text;
};

// The message ReadPositionID gives when the file opens but no line holds an accepted number; tests
// compare against it to tell this case apart from an open failure.
std::string noValidID(const std::string& path) { return "nessun id valido all'interno di '" + path + "'"; }

// Every file and folder under root, with the files' contents.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).generic_string();
        // Folders map to "<dir>" so that even an empty folder created by a write changes the
        // snapshot; generic_string gives '/' separators on every platform.
        out[relative] = entry.is_regular_file() ? ReadFile(entry.path()) : std::string("<dir>");
    }
    return out;
}

// The id file and the output share "qps_out_files" (with a subfolder "sub")
// side by side in a temporary folder, so that an escape lands in view.
class WorkstationFiles : public ::testing::Test {
protected:
    // "sub" exists before any write, so names under it can succeed while "manca" stays missing.
    WorkstationFiles() {
        fs::create_directories(share() / "sub");
        workstation.SetLogOutput(log);
    }
    fs::path share() const { return dir.path() / "qps_out_files"; }
    std::string target(const std::string& relative) const {
        // The path as the workstation reports it in logs and errors, joined with the platform
        // separator.
        return share().string() + platform::kPathSeparator + relative;
    }

    TempDir dir;
    Recorder log;
    // Declared after dir and log, so both are built before this initializer calls dir.file and
    // share().
    Workstation workstation{{.idFile = dir.file("id_cassa.txt"), .outputShare = share().string()}, kNoHosts};
};

TEST_F(WorkstationFiles, ReadPositionIDTakesTheFirstWholeNumberLine) {
    struct Case {
        std::string name;
        std::optional<std::string> content;  // nothing: no id file at all
        std::optional<std::int32_t> id;      // nothing: a failure
    };
    const std::string bom = "\xEF\xBB\xBF";
    const std::vector<Case> cases = {
        {"plain", "12", 12},
        {"line feed", "12\n", 12},
        {"CR LF", "12\r\n", 12},
        {"text then number", "cassa\n12\n", 12},
        {"blanks around a number are skipped", " 12\n12 \n\t12\n34\n", 34},
        {"plus sign", "+7\n", 7},
        {"leading zeros", "007\n", 7},
        {"negative", "-5\n", -5},
        {"above the range is skipped", "2147483648\n9\n", 9},
        {"highest", "2147483647\n", 2147483647},
        {"lowest", "-2147483648\n", -2147483648},
        {"below the range", "-2147483649\n", std::nullopt},
        {"many leading zeros", std::string(60000, '0') + "7\n", 7},
        {"only one CR is removed", "12\r\r\n5\n", 5},
        {"CR without LF on the last line", "12\r", std::nullopt},
        {"sign alone", "+\n-\n", std::nullopt},
        {"blank lines before", "\n\r\n\n42", 42},
        {"byte-order mark", bom + "12\n", std::nullopt},
        {"empty", "", std::nullopt},
        {"missing", std::nullopt, std::nullopt},
    };
    // Same path the fixture gave the workstation, so each case is read by ReadPositionID.
    const std::string idFile = dir.file("id_cassa.txt");
    for (const auto& c : cases) {
        // Removing first gives the "missing" case no file at all and keeps each case from seeing
        // the previous content.
        fs::remove(idFile);
        if (c.content) testing::WriteFile(idFile, *c.content);
        auto result = workstation.ReadPositionID();
        if (c.id) {
            ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().message;
            EXPECT_EQ(*result, *c.id) << c.name;
        } else if (c.content) {
            ASSERT_FALSE(result.has_value()) << c.name << ": " << *result;
            EXPECT_EQ(result.error().message, noValidID(idFile)) << c.name;
        } else {
            // The open failure passes through: the system's reason and the path.
            ASSERT_FALSE(result.has_value()) << c.name;
            EXPECT_NE(result.error().message, noValidID(idFile));
            // The path must appear in the open error, while the message differs from the
            // no-valid-id text.
            EXPECT_NE(result.error().message.find(idFile), std::string::npos) << result.error().message;
        }
    }
    std::string expected;
    // Every case, the missing file included, logs exactly one announcement, so 20 cases give 20
    // identical lines.
    for (std::size_t i = 0; i < cases.size(); ++i) expected += "workstation : recupero l'id della postazione\n";
    EXPECT_EQ(log.text, expected);
}

TEST_F(WorkstationFiles, ALineAtTheLengthLimitEndsTheSearch) {
    const std::string idFile = dir.file("id_cassa.txt");
    // 65,535 bytes before the line feed is still a line; one more ends reading.
    testing::WriteFile(idFile, std::string(kMaxIDLine - 1, 'x') + "\n12\n");
    auto below = workstation.ReadPositionID();
    ASSERT_TRUE(below.has_value()) << below.error().message;
    EXPECT_EQ(*below, 12);

    // With kMaxIDLine 'x' bytes, reading stops before the "12" line, so the result is the
    // no-valid-id message, not an open error.
    testing::WriteFile(idFile, std::string(kMaxIDLine, 'x') + "\n12\n");
    auto at = workstation.ReadPositionID();
    ASSERT_FALSE(at.has_value());
    EXPECT_EQ(at.error().message, noValidID(idFile));

    // The carriage return counts towards the limit: it is only removed after.
    testing::WriteFile(idFile, std::string(kMaxIDLine - 1, 'x') + "\r\n12\n");
    EXPECT_FALSE(workstation.ReadPositionID().has_value());

    // A number padded up to the limit, with no line feed, is no longer read.
    testing::WriteFile(idFile, std::string(kMaxIDLine - 1, '0') + "7");
    // kMaxIDLine bytes in all with no line feed; the "many leading zeros" case passes because its
    // 60,002 bytes stay under the limit.
    EXPECT_FALSE(workstation.ReadPositionID().has_value());
}

TEST(ConfineName, KeepsNamesInsideTheShare) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ricevuta.txt", "ricevuta.txt"},
        {"sub/ricevuta.txt", "sub/ricevuta.txt"},
        {"sub\\ricevuta.txt", "sub/ricevuta.txt"},
        {"./ricevuta.txt", "ricevuta.txt"},
        {"sub/../ricevuta.txt", "ricevuta.txt"},
        {"sub\\x\\..\\..\\sub/./r.txt", "sub/r.txt"},
        {"nome con spazi.txt", "nome con spazi.txt"},
        {"..file", "..file"},
        {"file..", "file.."},
        {"console.txt", "console.txt"},
        {"com10", "com10"},
        {"perché.txt", "perché.txt"},
    };
    for (const auto& [name, relative] : cases) {
        // Both slashes split the name, "." parts drop and ".." removes the part before it; the
        // result is joined with the given separator. Trace: "sub\x\..\..\sub/./r.txt" gives sub,
        // x, then x removed, then sub removed, then sub, r.txt, which yields "sub/r.txt".
        auto confined = confineName(name, '/');
        ASSERT_TRUE(confined.has_value()) << name;
        EXPECT_EQ(*confined, relative) << name;
    }
    EXPECT_EQ(confineName("sub/x/../r.txt", '\\'), "sub\\r.txt");
}

TEST_F(WorkstationFiles, HostileNamesAreRefusedAndCreateNothing) {
    testing::WriteFile(dir.path() / "keep.txt", "prima");
    testing::WriteFile(share() / "sub" / "keep.txt", "prima");
    // Includes a keep.txt outside the share and one inside sub, so an escape that creates or
    // overwrites either changes the comparison.
    const auto before = snapshot(dir.path());

    const std::vector<std::string> names = {
        "",
        ".",
        "..",
        "../escape.txt",
        "..\\escape.txt",
        "../keep.txt",
        "sub/../../escape.txt",
        "sub\\..\\..\\escape.txt",
        "sub/..\\../escape.txt",
        "./../escape.txt",
        "../qps_out_files/back.txt",           // out and back in
        "..\\qps_out_files\\sub\\keep.txt",     // out and back in, onto a file
        "sub/..",                              // the share itself
        "/escape.txt",
        "\\escape.txt",
        (dir.path() / "escape.txt").string(),  // absolute, in the parent folder
        "C:\\escape.txt",
        "C:escape.txt",
        "c:/escape.txt",
        "sub/C:escape.txt",
        "escape.txt:stream",
        "\\\\127.0.0.1\\c$\\escape.txt",
        "//127.0.0.1/qps_out_files/escape.txt",
        "\\\\?\\C:\\escape.txt",
        "\\\\.\\COM1",
        "//./pipe/escape",
        "\\??\\C:\\escape.txt",
        "NUL",
        "sub/con.txt",
        "lpt1",
        "aux .txt",
        std::string("esc\0ape.txt", 11),
        std::string("sub/\0", 5),
        "sub//keep.txt",
        "sub\\\\keep.txt",
        "sub/",
        "escape.txt/",
        "...",
        ". .",
        "sub/.. /escape.txt",
    };
    ASSERT_GE(names.size(), 20u);
    for (const auto& name : names) {
        // Each name must be refused by confineName and, with the same kNameRefused message, by
        // WriteFile, whose result is empty on success and holds the failure otherwise.
        EXPECT_EQ(confineName(name, '/'), std::nullopt) << name;
        auto failure = workstation.WriteFile(name, "contenuto");
        ASSERT_TRUE(failure.has_value()) << name;
        EXPECT_EQ(failure->message, kNameRefused) << name;
    }
    EXPECT_EQ(snapshot(dir.path()), before);
    // Refused names are not logged.
    EXPECT_EQ(log.text, "");
}

TEST_F(WorkstationFiles, WritesContentByteForByteAndLogsTheTarget) {
    // High bytes, a NUL and an empty line make any text-mode translation or cut at NUL show up in
    // the comparison.
    const std::string content = std::string("riga 1\nriga 2\n\nriga\t4 \xE8\xFF\x01") + std::string(1, '\0') + "\n";
    ASSERT_FALSE(workstation.WriteFile("ricevuta.txt", content).has_value());
    EXPECT_EQ(ReadFile(share() / "ricevuta.txt"), content);
    // Success logs the created target, joined with the platform separator.
    EXPECT_EQ(log.text, "workstation : creato '" + target("ricevuta.txt") + "'\n");

    // Either slash reaches an existing subfolder.
    ASSERT_FALSE(workstation.WriteFile("sub\\a.txt", "a\n").has_value());
    // "sub/./b.txt" is confined to "sub/b.txt" and lands in the existing folder.
    ASSERT_FALSE(workstation.WriteFile("sub/./b.txt", "b\n").has_value());
    EXPECT_EQ(ReadFile(share() / "sub" / "a.txt"), "a\n");
    EXPECT_EQ(ReadFile(share() / "sub" / "b.txt"), "b\n");
}

TEST_F(WorkstationFiles, ASecondWriteReplacesTheWholeFile) {
    // A 100,000-byte write followed by a 6-byte one; exact equality shows the file was truncated
    // rather than partly overwritten.
    ASSERT_FALSE(workstation.WriteFile("ricevuta.txt", std::string(100000, 'a')).has_value());
    ASSERT_FALSE(workstation.WriteFile("ricevuta.txt", "breve\n").has_value());
    EXPECT_EQ(ReadFile(share() / "ricevuta.txt"), "breve\n");
}

TEST_F(WorkstationFiles, AMissingFolderGivesTheCreateFailure) {
    const auto before = snapshot(dir.path());
    auto failure = workstation.WriteFile("manca/ricevuta.txt", "x");
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->message, kNameRefused);
    // The name itself is accepted, so the error comes from creating the file and names the full
    // target path.
    EXPECT_NE(failure->message.find(target(std::string("manca") + platform::kPathSeparator + "ricevuta.txt")),
              std::string::npos)
        << failure->message;
    EXPECT_EQ(snapshot(dir.path()), before);  // no folder made on the way

    // A share folder that does not exist; writing into it must fail without creating it.
    Workstation noShare({.idFile = "", .outputShare = dir.file("nessuna_cartella")}, kNoHosts);
    EXPECT_TRUE(noShare.WriteFile("ricevuta.txt", "x").has_value());
    EXPECT_FALSE(fs::exists(dir.path() / "nessuna_cartella"));
    // Only the fixture's workstation writes to log, and its failed write added nothing.
    EXPECT_EQ(log.text, "");
}

}  // namespace
}  // namespace qel::workstation
