#include "shell/url_scope.hpp"

#include <gtest/gtest.h>

namespace tolvane::shell {
namespace {

TEST(FetchScope, OnlyTheLocalModelServerPortIsReachable)
{
    const Scope scope = *check_facility_call(page_capability(), "http.fetch", CallOrigin{ "main", true });
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        { "http://localhost:11434/api/tags", true },
        { "http://localhost:11434", true },
        { "http://localhost:11434/", true },
        { "http://LOCALHOST:11434/api/chat?x=1#y", true },
        { "HTTP://localhost:11434/deep/path/here", true },
        { "http://127.0.0.1:11434/api/tags", false },
        { "https://localhost:11434/api/tags", false },
        { "http://localhost:11435/", false },
        { "http://localhost/", false },
        { "http://localhost:80/", false },
        { "http://localhost:11434@evil.example/", false },
        { "http://evil.example/?http://localhost:11434/", false },
        { "http://localhost.evil.example:11434/", false },
        { "localhost:11434/api", false },
        { "", false },
    };
    for (const auto& c : cases) {
        const auto result = check_fetch_url(scope, c.url);
        EXPECT_EQ(result.has_value(), c.allowed) << c.url;
        if (!c.allowed && !result) {
            EXPECT_EQ(result.error(), std::string("url not allowed on the configured scope: ") + c.url);
        }
    }
}

TEST(OpenerScope, WebMailAndPhoneAddressesOnly)
{
    const Scope scope = *check_facility_call(page_capability(), "opener.open_url", CallOrigin{ "main", true });
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        { "https://example.com/page", true },
        { "http://example.com", true },
        { "HTTPS://Example.com", true },
        { "mailto:someone@example.com", true },
        { "tel:+15551234", true },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "tolvane://localhost/index.html", false },
        { "ftp://example.com/", false },
        { "https:/missing-slash", false },
        { "", false },
    };
    for (const auto& c : cases) {
        const auto result = check_opener_url(scope, c.url);
        EXPECT_EQ(result.has_value(), c.allowed) << c.url;
        if (!c.allowed && !result) {
            EXPECT_EQ(result.error(), std::string("Not allowed to open url ") + c.url);
        }
    }
}

TEST(ScopeValues, DenyBeatsAllowAndMalformedValuesMatchNothing)
{
    Scope scope{ { { { "url", "https://*" } }, nlohmann::json("https://*"), { { "url", 5 } } },
        { { { "url", "https://blocked.*" } } } };
    EXPECT_TRUE(check_opener_url(scope, "https://fine.example"));
    EXPECT_FALSE(check_opener_url(scope, "https://blocked.example"));
    EXPECT_FALSE(check_opener_url(Scope{}, "https://fine.example"));
}

} // namespace
} // namespace tolvane::shell
