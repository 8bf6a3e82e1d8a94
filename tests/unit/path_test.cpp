/*
 * Checks CleanPath against a table of inputs and their canonical forms. Duplicate slashes merge,
 * and "." and ".." resolve without climbing above the root. A missing leading slash is added, an
 * empty input becomes "/", and a trailing slash is kept.
 */
#include <gtest/gtest.h>

#include "http/path.hpp"

namespace qel::http {
namespace {

TEST(CleanPath, CanonicalForms) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/ping", "/ping"},      {"//ping", "/ping"},    {"/./ping", "/ping"},  {"/a/../ping", "/ping"},
        {"/../ping", "/ping"},   {"/ping/", "/ping/"},   {"/ping//", "/ping/"}, {"/", "/"},
        {"", "/"},               {"/a/b/..", "/a"},      {"/a/b/../", "/a/"},   {"ping", "/ping"},
        {"/a//b", "/a/b"},       {"/..", "/"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(CleanPath(in), out) << in;
}

}  // namespace
}  // namespace qel::http
