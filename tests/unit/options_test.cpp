/*
 * Tests command-line parsing: the exact usage listing, the defaults, the accepted flag forms, the
 * error texts and help. ParseOptions takes the whole argument list, program name first, together
 * with the default share path. On failure its error carries output text: a line naming the problem
 * followed by Usage for that program, or Usage alone for help. The table-driven cases pin down one
 * or two dashes, values given after "=" or as the next word, switches that take no next word, and
 * the point where parsing stops.
 */
#include <gtest/gtest.h>

#include "common/options.hpp"

namespace qel::common {
namespace {

// Passed to both Usage and ParseOptions, so the listing and the defaults agree.
const std::string kDefaultPath = R"(\\127.0.0.1\QELUSB)";

// Flags appear in alphabetical order, each with its description on a tab-indented line; string
// defaults are quoted with backslashes doubled, which the C++ literal writes again doubled.
TEST(Options, UsageListingIsExact) {
    EXPECT_EQ(Usage("qelprnsrv.exe", kDefaultPath),
              "Usage of qelprnsrv.exe:\n"
              "  -path string\n"
              "    \tPercorso della stampante condivisa (default \"\\\\\\\\127.0.0.1\\\\QELUSB\")\n"
              "  -port int\n"
              "    \tPorta su cui accettare le connessioni (default 2003)\n"
              "  -startclient\n"
              "    \tAvvia il client web automaticamente\n"
              "  -verbose\n"
              "    \tVisualizza messaggi dettagliati\n"
              "  -version string\n"
              "    \tVersione del sistema (fisc|nfis|test) (default \"fisc\")\n");
}

TEST(Options, DefaultsWithoutArguments) {
    auto options = ParseOptions({"prog"}, kDefaultPath);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->port, 2003);
    EXPECT_EQ(options->path, kDefaultPath);
    EXPECT_EQ(options->version, "fisc");
    EXPECT_FALSE(options->startclient);
    EXPECT_FALSE(options->verbose);
}

// One row: the arguments after the program name and the expected value of every option.
struct Accepted {
    std::vector<std::string> args;
    std::int64_t port;
    std::string path;
    std::string version;
    bool startclient;
    bool verbose;
};

TEST(Options, AcceptedForms) {
    // "0x10" shows base prefixes are read, "-1" shows port has no range check, "=false" and "=1"
    // set switches explicitly, and a repeated flag keeps its last value.
    const std::vector<Accepted> cases = {
        {{"-port", "9000"}, 9000, kDefaultPath, "fisc", false, false},
        {{"-port=9000"}, 9000, kDefaultPath, "fisc", false, false},
        {{"--port=9000"}, 9000, kDefaultPath, "fisc", false, false},
        {{"-port", "0x10"}, 16, kDefaultPath, "fisc", false, false},
        {{"-port", "-1"}, -1, kDefaultPath, "fisc", false, false},
        {{"-path", ""}, 2003, "", "fisc", false, false},
        {{"-path=a=b"}, 2003, "a=b", "fisc", false, false},
        {{"-version", "xyz"}, 2003, kDefaultPath, "xyz", false, false},
        {{"-verbose", "-startclient"}, 2003, kDefaultPath, "fisc", true, true},
        {{"-verbose=false", "-startclient=1"}, 2003, kDefaultPath, "fisc", true, false},
        {{"-verbose=T"}, 2003, kDefaultPath, "fisc", false, true},
        // Parsing stops at the first word that is not an option, and after "--".
        {{"word", "-verbose"}, 2003, kDefaultPath, "fisc", false, false},
        {{"--", "-verbose"}, 2003, kDefaultPath, "fisc", false, false},
        {{"-", "-verbose"}, 2003, kDefaultPath, "fisc", false, false},
        {{"-verbose", "true"}, 2003, kDefaultPath, "fisc", false, true},  // a switch takes no next word
        {{"-port", "1", "-port", "2"}, 2, kDefaultPath, "fisc", false, false},
    };
    for (const auto& c : cases) {
        // The program name is prepended because ParseOptions treats the first element as that
        // name.
        std::vector<std::string> args{"prog"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto options = ParseOptions(args, kDefaultPath);
        // output is read only when parsing failed.
        ASSERT_TRUE(options) << testing::PrintToString(c.args) << ": " << options.error().output;
        EXPECT_EQ(options->port, c.port) << testing::PrintToString(c.args);
        EXPECT_EQ(options->path, c.path) << testing::PrintToString(c.args);
        EXPECT_EQ(options->version, c.version) << testing::PrintToString(c.args);
        EXPECT_EQ(options->startclient, c.startclient) << testing::PrintToString(c.args);
        EXPECT_EQ(options->verbose, c.verbose) << testing::PrintToString(c.args);
    }
}

TEST(Options, MistakesNameTheProblemThenListUsage) {
    // Twenty digits overflow the integer, "1_" fails as a parse error, names are case-sensitive
    // (-Port), "yes" is not a boolean, and three dashes or an empty name are bad syntax.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-port", "abc"}, "invalid value \"abc\" for flag -port: parse error"},
        {{"-port", "99999999999999999999"}, "invalid value \"99999999999999999999\" for flag -port: value out of range"},
        {{"-port", "1_"}, "invalid value \"1_\" for flag -port: parse error"},
        {{"-port"}, "flag needs an argument: -port"},
        {{"-version"}, "flag needs an argument: -version"},
        {{"-nosuch"}, "flag provided but not defined: -nosuch"},
        {{"-Port=1"}, "flag provided but not defined: -Port"},
        {{"-verbose=yes"}, "invalid boolean value \"yes\" for -verbose: parse error"},
        {{"---port=1"}, "bad flag syntax: ---port=1"},
        {{"-=1"}, "bad flag syntax: -=1"},
    };
    for (const auto& [args, line] : cases) {
        std::vector<std::string> full{"prog"};
        full.insert(full.end(), args.begin(), args.end());
        auto options = ParseOptions(full, kDefaultPath);
        ASSERT_FALSE(options) << line;
        // The problem line, one line feed, then the full usage for "prog".
        EXPECT_EQ(options.error().output, line + "\n" + Usage("prog", kDefaultPath));
    }
}

TEST(Options, HelpPrintsTheUsageAlone) {
    // "-h=1" is still help: the name alone decides, whatever value follows.
    for (std::string help : {"-h", "-help", "--help", "-h=1"}) {
        auto options = ParseOptions({"prog", help}, kDefaultPath);
        ASSERT_FALSE(options) << help;
        EXPECT_EQ(options.error().output, Usage("prog", kDefaultPath)) << help;
    }
}

}  // namespace
}  // namespace qel::common
