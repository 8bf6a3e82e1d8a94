#include <gtest/gtest.h>

#include "http/form.hpp"

namespace qel::http {
namespace {

TEST(Form, DecodesPairs) {
    struct Case {
        std::string body;
        std::string data;   // "<none>" when absent
        std::string extra;
    };
    // Pairs are split on "&" or ";", and the first value of a repeated key wins. A pair with a bad
    // or truncated percent escape is dropped whole while the other pairs survive. "+" becomes a
    // space in both keys and values, keys match case-sensitively, and only the first "=" splits
    // key from value.
    const std::vector<Case> cases = {
        {"data=a%2Cb&extra=x+y", "a,b", "x y"},
        {"data=first;data=second", "first", "<none>"},
        {"data=first&data=second", "first", "<none>"},
        {"extra=%zz&data=kept", "kept", "<none>"},        // a malformed pair is skipped
        {"data=%4&extra=ok", "<none>", "ok"},             // truncated escape
        {"data=%&extra=ok", "<none>", "ok"},
        {"data=%E2%82%AC", "\xE2\x82\xAC", "<none>"},
        {"data", "", "<none>"},                           // no "=": empty value
        {"data=", "", "<none>"},
        {"d%61ta=escaped+key", "escaped key", "<none>"},
        {"&&data=x&&", "x", "<none>"},
        {"data=a=b", "a=b", "<none>"},
        {"DATA=x", "<none>", "<none>"},                   // keys are exact
        {"data=%2B%26%3D%23", "+&=#", "<none>"},
        {"", "<none>", "<none>"},
    };
    for (const auto& c : cases) {
        auto fields = ParseFormBody(c.body);
        auto get = [&](const char* key) {
            auto found = fields.find(key);
            return found == fields.end() ? std::string("<none>") : found->second;
        };
        EXPECT_EQ(get("data"), c.data) << c.body;
        EXPECT_EQ(get("extra"), c.extra) << c.body;
    }
}

TEST(Form, ContentTypeAndMethod) {
    EXPECT_TRUE(IsFormContentType("application/x-www-form-urlencoded"));
    EXPECT_TRUE(IsFormContentType("Application/X-WWW-Form-URLEncoded"));
    EXPECT_TRUE(IsFormContentType("application/x-www-form-urlencoded; charset=UTF-8"));
    // The media type is matched case-insensitively and after trimming spaces, with any parameters
    // after ";" ignored. It must still match in full, so a trailing extra character fails.
    EXPECT_TRUE(IsFormContentType(" application/x-www-form-urlencoded ;charset=utf-8"));
    EXPECT_FALSE(IsFormContentType("multipart/form-data; boundary=x"));
    EXPECT_FALSE(IsFormContentType("text/plain"));
    EXPECT_FALSE(IsFormContentType(""));
    EXPECT_FALSE(IsFormContentType("application/x-www-form-urlencodedx"));
    for (auto method : {"POST", "PUT", "PATCH"}) EXPECT_TRUE(MethodHasForm(method));
    // Method names are matched exactly, so lower-case "post" does not count; only POST, PUT and
    // PATCH carry a form.
    for (auto method : {"GET", "HEAD", "DELETE", "post", "OPTIONS"}) EXPECT_FALSE(MethodHasForm(method));
}

}  // namespace
}  // namespace qel::http
