/*
 * Exercises Process with the fake viewer running in a temporary working directory. One test passes
 * hard-to-quote argument strings and compares them with what the child recorded. The other checks
 * the exit status of a finished child, waiting on and terminating a child held open by spdf-hold,
 * and Start failing for a program that does not exist.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e.hpp"
#include "fakes.hpp"
#include "platform/process.hpp"

namespace qel::platform {
namespace {

// Arguments reach a real child exactly as given: on Windows this runs the
// command-line quoting and the child runtime's parsing back to back.
TEST(Process, ArgumentsSurviveTheRoundTripThroughARealChild) {
    // The list mixes blanks, empty strings, embedded quotes, and trailing or doubled backslashes;
    // these are the cases where command-line quoting and the child's parsing can disagree.
    const std::vector<std::string> args = {
        "plain",        "two words",   "",           "tab\tinside", R"(say "hi")", R"(trailing\)",
        R"(with space\)", R"(C:\my dir\)", R"(a\\"b)", R"(\\server\share\)", "\"",       R"(\")",
        R"(\\)",        "-print-to",   "  ",         "end",
    };
    testing::TempDir dir;
    auto child = Process::Start({.program = testing::FakeViewer().string(),
                                 .args = args,
                                 .workingDirectory = dir.path().string(),
                                 .out = Stream::null(),
                                 .err = Stream::null()});
    ASSERT_TRUE(child) << child.error().message;
    auto status = child->Wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    auto calls = testing::ViewerCalls(dir.path());
    ASSERT_EQ(calls.size(), 1u);
    // The child records its own path first, so its list is one longer than args and the comparison
    // is offset by one.
    ASSERT_EQ(calls[0].size(), args.size() + 1);
    for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(calls[0][i + 1], args[i]) << "argument " << i;
}

TEST(Process, ExitStatusTerminateAndMissingProgram) {
    testing::TempDir dir;
    testing::WriteFile(dir.path() / "spdf-exit.txt", "7");
    auto seven = Process::Start({.program = testing::FakeViewer().string(), .workingDirectory = dir.path().string()});
    ASSERT_TRUE(seven);
    EXPECT_EQ(seven->Wait().value_or(-1), 7);
    EXPECT_TRUE(seven->Terminate().has_value());  // it has already ended

    testing::WriteFile(dir.path() / "spdf-hold", "");
    auto held = Process::Start({.program = testing::FakeViewer().string(), .workingDirectory = dir.path().string()});
    ASSERT_TRUE(held);
    // With spdf-hold present the child does not exit, so a 200 ms WaitFor yields no status.
    EXPECT_FALSE(held->WaitFor(std::chrono::milliseconds(200)).has_value());
    EXPECT_FALSE(held->Terminate().has_value());
    // After Terminate the held child ends, and its status is non-zero.
    auto status = held->Wait();
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);

    // A missing program makes Start itself fail, so no child object is returned.
    auto missing = Process::Start({.program = (dir.path() / "no-such-program.exe").string()});
    EXPECT_FALSE(missing);
}

}  // namespace
}  // namespace qel::platform
