/*
 * Checks how ExpandTwinValue expands ${NAME} and ${NAME:-default} references against variables set
 * in the test's own process.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "config/builtin.hpp"

namespace qel::config {
namespace {

TEST(TwinValues, ExpandEnvironmentReferencesWithDefaults) {
#ifdef _WIN32
    _putenv_s("QEL_TEST_SET", "4242");
    _putenv_s("QEL_TEST_EMPTY", "");
#else
    setenv("QEL_TEST_SET", "4242", 1);
    setenv("QEL_TEST_EMPTY", "", 1);
#endif
    // A default applies when the variable is unset or empty, an unset reference with no default
    // becomes empty, an unclosed reference stays literal, and every reference in a string is
    // expanded.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://127.0.0.1:${QEL_TEST_SET:-1}", "http://127.0.0.1:4242"},
        {"http://127.0.0.1:${QEL_TEST_UNSET_X:-18081}/x", "http://127.0.0.1:18081/x"},
        {"${QEL_TEST_EMPTY:-d}", "d"},
        {"${QEL_TEST_UNSET_X}", ""},
        {"plain", "plain"},
        {"${unclosed", "${unclosed"},
        {"a${QEL_TEST_SET}b${QEL_TEST_SET}", "a4242b4242"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(ExpandTwinValue(in), out) << in;
}

}  // namespace
}  // namespace qel::config
