/*
 * Tests PdfPrinter against a fake viewer copied in under the name spdf.exe. The helpers read each
 * viewer run back from the working directory as an argument list whose first element is the
 * program path. The fixture gives every test its own working directory, a PATH of one other folder
 * and a stub PDF. The tests cover the argument lists chosen by printer name, the refusal of an
 * empty name, the lookup order between working directory and PATH, the error for a missing viewer,
 * and non-zero exits set through spdf-exit.txt. They also check that two jobs run at once while
 * spdf-hold exists.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "e2e.hpp"
#include "fakes.hpp"
#include "pdfprinter/pdfprinter.hpp"

namespace qel::pdfprinter {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Args = std::vector<std::string>;

// Appends every line written to it, so a test can compare the whole log as one string.
class Recorder : public common::Writer {
public:
    void Write(std::string_view line) override { text += line; }
    std::string text;
};

// The test runs in a folder of its own with PATH set to one other folder,
// so the fake viewer runs only where a test puts it.
class PdfPrinterTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so work and onPath exist before cwd_ and path_ use
    // them and before pdf is named inside work; moving the fields would break that.
    PdfPrinterTest() : cwd_(work.path()), path_("PATH", onPath.path().string()) {
        qel::testing::WriteFile(pdf, "%PDF-1.4");
    }

    // Default copy_file options throw if the target exists, so each folder can take only one call
    // per test.
    void putViewer(const fs::path& dir) { fs::copy_file(qel::testing::FakeViewer(), dir / "spdf.exe"); }
    std::vector<Args> calls() const { return qel::testing::ViewerCalls(work.path()); }

    qel::testing::TempDir work;
    qel::testing::TempDir onPath;
    // The blank in the name checks that a path with a space reaches the viewer as one argument.
    const std::string pdf = work.file("ricevuta 1.pdf");

private:
    qel::testing::ScopedWorkingDirectory cwd_;
    qel::testing::ScopedEnv path_;
};

// An unset name, or "default" in any case with no surrounding blanks, selects -print-to-default.
// Every other name is passed verbatim after -print-to, including leading or trailing blanks,
// quotes, backslashes and UNC paths.
TEST_F(PdfPrinterTest, ArgumentListsByPrinterName) {
    putViewer(work.path());
    struct Case {
        std::optional<std::string> name;
        Args args;
    };
    const std::vector<Case> cases = {
        {std::nullopt, {"-silent", "-print-to-default", pdf}},
        {"DEFAULT", {"-silent", "-print-to-default", pdf}},
        {"default", {"-silent", "-print-to-default", pdf}},
        {"Default", {"-silent", "-print-to-default", pdf}},
        {" DEFAULT", {"-silent", "-print-to", " DEFAULT", pdf}},
        {"DEFAULT ", {"-silent", "-print-to", "DEFAULT ", pdf}},
        {"Stampante Ricevute 2", {"-silent", "-print-to", "Stampante Ricevute 2", pdf}},
        {R"(\\127.0.0.1\QELUSB)", {"-silent", "-print-to", R"(\\127.0.0.1\QELUSB)", pdf}},
        {R"(Cassa "1" \ nord\)", {"-silent", "-print-to", R"(Cassa "1" \ nord\)", pdf}},
    };
    // Each case uses a fresh printer, but the viewer log in work keeps growing, so case i is the
    // (i+1)-th recorded run and is read with back().
    for (std::size_t i = 0; i < cases.size(); ++i) {
        PdfPrinter printer;
        if (cases[i].name) {
            // SetPrinterName returns an empty optional on success, hence the ASSERT_FALSE.
            ASSERT_FALSE(printer.SetPrinterName(*cases[i].name));
        }
        auto failure = printer.Print(pdf);
        ASSERT_FALSE(failure) << failure->message;
        const auto recorded = calls();
        ASSERT_EQ(recorded.size(), i + 1);
        const Args& argv = recorded.back();
        ASSERT_FALSE(argv.empty());
        // Element 0 is the viewer's own path, so only the arguments after it are compared.
        EXPECT_EQ(Args(argv.begin() + 1, argv.end()), cases[i].args) << cases[i].name.value_or("(unset)");
    }
}

// The name starts empty. Once "Ricevute" is set, an empty name is refused with a message and the
// old name stays. Both attempts are still logged, including the refused one.
TEST_F(PdfPrinterTest, EmptyNameIsRefusedAndLogged) {
    Recorder log;
    PdfPrinter printer;
    printer.SetLogOutput(log);
    EXPECT_EQ(printer.PrinterName(), "");
    ASSERT_FALSE(printer.SetPrinterName("Ricevute"));
    auto refused = printer.SetPrinterName("");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message, "pdfprinter.SetPrinterName: la stampante specificata non è valido");
    EXPECT_EQ(printer.PrinterName(), "Ricevute");
    EXPECT_EQ(log.text,
              "docprinter  : impostazione della stampante su 'Ricevute'\n"
              "docprinter  : impostazione della stampante su ''\n");
}

// Three runs are checked. With copies in both folders, the working-directory copy is used. After
// it is deleted, the PATH copy is used. A directory of that name in work is then passed over for
// the PATH copy as well.
TEST_F(PdfPrinterTest, WorkingDirectoryCopyWinsOverPath) {
    putViewer(work.path());
    putViewer(onPath.path());
    PdfPrinter printer;
    ASSERT_FALSE(printer.Print(pdf));
    fs::remove(work.path() / "spdf.exe");
    ASSERT_FALSE(printer.Print(pdf));
    fs::create_directory(work.path() / "spdf.exe");  // a folder of that name does not count
    ASSERT_FALSE(printer.Print(pdf));

    const auto recorded = calls();
    ASSERT_EQ(recorded.size(), 3u);
    // fs::equivalent compares the files themselves, so a recorded path spelled differently from
    // the fixture's still matches.
    EXPECT_FALSE(fs::equivalent(recorded[0].at(0), onPath.path() / "spdf.exe")) << recorded[0].at(0);
    EXPECT_TRUE(fs::equivalent(recorded[1].at(0), onPath.path() / "spdf.exe")) << recorded[1].at(0);
    EXPECT_TRUE(fs::equivalent(recorded[2].at(0), onPath.path() / "spdf.exe")) << recorded[2].at(0);
}

// With no copy anywhere, the failure quotes the program name and says it was not found. The viewer
// never runs, so nothing is recorded.
TEST_F(PdfPrinterTest, MissingViewerIsNamed) {
    PdfPrinter printer;
    auto failure = printer.Print(pdf);
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->message.find("\"spdf.exe\""), std::string::npos) << failure->message;
    EXPECT_NE(failure->message.find("not found"), std::string::npos) << failure->message;
    EXPECT_TRUE(calls().empty());
}

// Writing spdf-exit.txt sets the status the viewer ends with. Each non-zero status becomes the
// message "exit status N", and the PDF is left as it was.
TEST_F(PdfPrinterTest, NonZeroExitIsAnErrorAndTheFileStays) {
    putViewer(work.path());
    PdfPrinter printer;
    for (const auto& [status, message] : std::vector<std::pair<std::string, std::string>>{
             {"1", "exit status 1"}, {"42", "exit status 42"}}) {
        qel::testing::WriteFile(work.file("spdf-exit.txt"), status);
        auto failure = printer.Print(pdf);
        ASSERT_TRUE(failure) << status;
        EXPECT_EQ(failure->message, message);
    }
    EXPECT_EQ(calls().size(), 2u);
    EXPECT_EQ(qel::testing::ReadFile(pdf), "%PDF-1.4");
}

// While spdf-hold exists each viewer keeps running. The loop polls for up to 10 s, and two
// recorded runs are possible only if the second job started before the first ended.
TEST_F(PdfPrinterTest, JobsRunSideBySide) {
    putViewer(work.path());
    qel::testing::WriteFile(work.file("spdf-hold"), "");
    PdfPrinter printer;
    auto first = std::async(std::launch::async, [&] { return printer.Print(pdf); });
    auto second = std::async(std::launch::async, [&] { return printer.Print(pdf); });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (calls().size() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    // The count is taken before the hold file goes. Removing the file then lets both viewers exit,
    // so the std::async futures, whose destructors wait, can finish.
    const std::size_t running = calls().size();
    fs::remove(work.file("spdf-hold"));
    EXPECT_EQ(running, 2u) << "the second viewer did not start while the first one ran";
    EXPECT_FALSE(first.get());
    EXPECT_FALSE(second.get());
}

}  // namespace
}  // namespace qel::pdfprinter
