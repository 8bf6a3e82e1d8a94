#include <gtest/gtest.h>

#include "platform/process.hpp"

namespace qel::platform {
namespace {

TEST(WindowsQuoting, Arguments) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"tab\there", "\"tab\there\""},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(C:\dir\)", R"(C:\dir\)"},                      // no blank: left alone
        {R"(C:\my dir\)", R"("C:\my dir\\")"},            // trailing backslash doubled before the quote
        {R"(a\\"b)", R"("a\\\\\"b")"},
        {R"(a\b c)", R"("a\b c")"},                       // backslash not before a quote stays single
        {"-print-to", "-print-to"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(QuoteWindowsArgument(in), out) << in;
}

TEST(WindowsQuoting, CommandLine) {
    EXPECT_EQ(WindowsCommandLine(R"(C:\Program Files\x.exe)", {"-a", "b c", ""}),
              R"("C:\Program Files\x.exe" -a "b c" "")");
}

}  // namespace
}  // namespace qel::platform
