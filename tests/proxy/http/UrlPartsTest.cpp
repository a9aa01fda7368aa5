#include "http/UrlParts.h"

#include <gtest/gtest.h>

#include <climits>
#include <cwchar>
#include <string>

namespace {

std::wstring Repeat(wchar_t c, size_t n) { return std::wstring(n, c); }

TEST(UrlPartsCrack, ReadsEveryPart) {
    UrlParts u;
    ASSERT_TRUE(u.Crack(L"http://user:secret@example.com:8080/a/b.html?x=1#top"));
    EXPECT_EQ(u.schemeName, L"http");
    EXPECT_EQ(u.scheme, UrlParts::Scheme::Http);
    EXPECT_EQ(u.userName, L"user");
    EXPECT_EQ(u.password, L"secret");
    EXPECT_EQ(u.hostName, L"example.com");
    EXPECT_EQ(u.port, 8080u);
    EXPECT_EQ(u.path, L"/a/b.html");
    EXPECT_EQ(u.extraInfo, L"?x=1#top");

    ASSERT_TRUE(u.Crack(L"HTTPS://Example.com"));
    EXPECT_EQ(u.scheme, UrlParts::Scheme::Https);
    EXPECT_EQ(u.hostName, L"Example.com");
    EXPECT_EQ(u.port, 443u);
    EXPECT_EQ(u.path, L"");

    ASSERT_TRUE(u.Crack(L"http://example.com?q"));
    EXPECT_EQ(u.hostName, L"example.com");
    EXPECT_EQ(u.extraInfo, L"?q");

    ASSERT_TRUE(u.Crack(L"x-custom://h/p"));
    EXPECT_EQ(u.scheme, UrlParts::Scheme::Unknown);
    EXPECT_EQ(u.hostName, L"h");
}

TEST(UrlPartsCrack, HostlessAndSchemeSpecificForms) {
    UrlParts u;
    // A single "/" after the scheme: no host, the rest is the path.
    ASSERT_TRUE(u.Crack(L"http:/just/a/path?k"));
    EXPECT_EQ(u.hostName, L"");
    EXPECT_EQ(u.path, L"/just/a/path");
    EXPECT_EQ(u.extraInfo, L"?k");

    // Without "//" the authority follows the ":" directly.
    ASSERT_TRUE(u.Crack(L"mailto:someone@example.org"));
    EXPECT_EQ(u.userName, L"someone");
    EXPECT_EQ(u.hostName, L"example.org");

    // For "file" everything after the scheme is path, "?" included.
    ASSERT_TRUE(u.Crack(L"file:///srv/a?b"));
    EXPECT_EQ(u.hostName, L"");
    EXPECT_EQ(u.path, L"///srv/a?b");
    EXPECT_EQ(u.extraInfo, L"");
}

TEST(UrlPartsCrack, BracketedIPv6StaysWhole) {
    UrlParts u;
    ASSERT_TRUE(u.Crack(L"http://[2001:db8::1]:8443/x"));
    EXPECT_EQ(u.hostName, L"[2001:db8::1]");
    EXPECT_EQ(u.port, 8443u);
    EXPECT_EQ(u.path, L"/x");

    ASSERT_TRUE(u.Crack(L"http://[::1]/"));
    EXPECT_EQ(u.hostName, L"[::1]");
    EXPECT_EQ(u.port, 80u);

    EXPECT_FALSE(u.Crack(L"http://[::1/x"));      // never closed
    EXPECT_FALSE(u.Crack(L"http://[::1]junk/x"));  // text after the bracket that is not a port
}

TEST(UrlPartsCrack, FailureClearsEveryPart) {
    UrlParts u;
    ASSERT_TRUE(u.Crack(L"http://a:b@h:81/p?q"));
    const wchar_t* bad[] = {
        L"no colon at all",
        L":empty-scheme",
        L"1http://h/",           // a scheme starts with a letter
        L"http://a@b@h/",        // a second "@"
    };
    for (const wchar_t* url : bad) {
        ASSERT_TRUE(u.Crack(L"http://a:b@h:81/p?q"));
        EXPECT_FALSE(u.Crack(url)) << std::string(url, url + std::wcslen(url));
        EXPECT_EQ(u.schemeName, L"");
        EXPECT_EQ(u.hostName, L"");
        EXPECT_EQ(u.userName, L"");
        EXPECT_EQ(u.password, L"");
        EXPECT_EQ(u.path, L"");
        EXPECT_EQ(u.extraInfo, L"");
        EXPECT_EQ(u.port, 0u);
        EXPECT_EQ(u.scheme, UrlParts::Scheme::Unknown);
    }
    EXPECT_FALSE(u.Crack(nullptr));
}

// Each limit holds at its size and fails one character beyond it.
TEST(UrlPartsCrack, Limits) {
    UrlParts u;
    struct Case {
        const char* what;
        std::wstring atLimit, beyond;
    } cases[] = {
        {"scheme", Repeat(L's', 32) + L"://h/", Repeat(L's', 33) + L"://h/"},
        {"host", L"http://" + Repeat(L'h', 256) + L"/", L"http://" + Repeat(L'h', 257) + L"/"},
        {"user", L"http://" + Repeat(L'u', 128) + L"@h/", L"http://" + Repeat(L'u', 129) + L"@h/"},
        {"password", L"http://u:" + Repeat(L'p', 128) + L"@h/", L"http://u:" + Repeat(L'p', 129) + L"@h/"},
        {"path", L"http://h" + Repeat(L'/', 2048), L"http://h" + Repeat(L'/', 2049)},
        {"extra", L"http://h/?" + Repeat(L'e', 2047), L"http://h/?" + Repeat(L'e', 2048)},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(u.Crack(c.atLimit.c_str())) << c.what;
        EXPECT_FALSE(u.Crack(c.beyond.c_str())) << c.what;
        EXPECT_EQ(u.hostName, L"") << c.what;
    }
    ASSERT_TRUE(u.Crack((L"http://" + Repeat(L'h', 256)).c_str()));
    EXPECT_EQ(u.hostName.size(), 256u);
}

TEST(UrlPartsLeadingDecimal, ReadsLikeAtoiButSaturates) {
    EXPECT_EQ(LeadingDecimal(std::string_view(" \t+12x")), 12);
    EXPECT_EQ(LeadingDecimal(std::string_view("")), 0);
    EXPECT_EQ(LeadingDecimal(std::string_view("-")), 0);
    EXPECT_EQ(LeadingDecimal(std::wstring_view(L"8080")), 8080);
    EXPECT_EQ(LeadingDecimal(std::string_view("-2147483648")), INT32_MIN);
    EXPECT_EQ(LeadingDecimal(std::string_view("-2147483649")), INT32_MIN);
    EXPECT_EQ(LeadingDecimal(std::string_view("21474836470")), INT32_MAX);
}

}  // namespace
