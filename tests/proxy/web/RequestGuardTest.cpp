// The byte-level decisions in front of the local web server's commands: the
// header fields, the Host names it answers to, and whether a browser says a
// page made the request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/RequestGuard.h"
#include "web/RequestHeaders.h"

namespace {

RequestSource Source(const std::string& fields, const char* listen = "127.0.0.1", uint16_t port = 8867) {
    const std::string request = "GET /x.white?url=a.example HTTP/1.1\r\n" + fields + "\r\n";
    return ClassifyRequestSource(ParseRequestHeaders(request), listen, port);
}

}  // namespace

TEST(RequestHeadersTest, FieldsUpToTheBlankLineAndNoLineCutShort) {
    const std::string request =
        "POST /a.black?url=b HTTP/1.1\r\nHost:127.0.0.1:8867\r\nsec-fetch-site:  same-origin \t\r\nNoColon\r\n"
        "Origin: http://127.0.0.1:8867\r\n\r\ntoken=x\r\nFake: field";
    RequestHeaders h = ParseRequestHeaders(request);
    ASSERT_TRUE(h.complete);
    EXPECT_EQ(request.substr(h.bodyStart), "token=x\r\nFake: field");
    EXPECT_EQ(h.Value("host"), "127.0.0.1:8867");
    EXPECT_EQ(h.Value("Sec-Fetch-Site"), "same-origin");
    EXPECT_EQ(h.Count("ORIGIN"), 1u);
    EXPECT_EQ(h.Count("Fake"), 0u) << "a body line is no field";
    // Fed a byte at a time, a field is seen only once its line is whole.
    for (size_t n = 0; n < h.bodyStart; ++n) {
        RequestHeaders part = ParseRequestHeaders(std::string_view(request).substr(0, n));
        EXPECT_FALSE(part.complete) << n;
        for (const auto& field : part.fields) {
            EXPECT_EQ(field.second, h.Value(field.first)) << "cut at " << n;
        }
    }
    EXPECT_EQ(ParseContentLength("38"), 38);
    for (const char* bad : {"", "-1", "+3", "3 ", "0x10", "1234567890"}) EXPECT_EQ(ParseContentLength(bad), -1) << bad;
}

TEST(RequestGuardTest, OwnHostNamesWithTheServersPortOrNone) {
    for (const char* host : {"127.0.0.1", "127.0.0.1:8867", "localhost", "LOCALHOST:8867", "192.168.1.5:8867"})
        EXPECT_TRUE(IsOwnHost(host, "192.168.1.5", 8867)) << host;
    for (const char* host : {"", "evil.example", "evil.example:8867", "127.0.0.1:8868", "127.0.0.1:", "127.0.0.1:08867",
                             "127.0.0.1:8867:8867", "127.0.0.2:8867", "192.168.1.6:8867", "localhost.:8867",
                             "[::1]:8867", "user@127.0.0.1:8867", "127.1:8867", "0.0.0.0:8867"})
        EXPECT_FALSE(IsOwnHost(host, "192.168.1.5", 8867)) << host;
    // Listening on every interface, other machines name this one by number.
    for (const char* host : {"10.0.0.7:8867", "0.0.0.0", "255.255.255.255:8867"}) EXPECT_TRUE(IsOwnHost(host, "0.0.0.0", 8867)) << host;
    for (const char* host : {"10.0.0.256:8867", "10.0.0:8867", "10.0.0.07:8867", "10.0.0.7.1:8867", "rebind.example:8867"})
        EXPECT_FALSE(IsOwnHost(host, "0.0.0.0", 8867)) << host;
    EXPECT_FALSE(IsOwnHost("10.0.0.7:8867", "127.0.0.1", 8867));
}

TEST(RequestGuardTest, BrowserMarksSayWhoAsked) {
    // No marks, or the user's own navigation: a local program or a typed address.
    EXPECT_EQ(Source(""), RequestSource::Direct);
    EXPECT_EQ(Source("Host: 127.0.0.1:8867\r\nSec-Fetch-Site: none\r\n"), RequestSource::Direct);
    EXPECT_EQ(Source("Host: localhost:8867\r\nReferer: http://localhost:8867/OperationCompleted.html\r\n"),
              RequestSource::Direct);

    // The server's own page: its confirmation form.
    EXPECT_EQ(Source("Host: 127.0.0.1:8867\r\nOrigin: http://127.0.0.1:8867\r\nSec-Fetch-Site: same-origin\r\n"),
              RequestSource::OwnPage);
    EXPECT_EQ(Source("Host: 127.0.0.1:8867\r\nSec-Fetch-Site: same-origin\r\n"), RequestSource::OwnPage);
    EXPECT_EQ(Source("Host: LOCALHOST:8867\r\nOrigin: HTTP://localhost:8867\r\n"), RequestSource::OwnPage);
    EXPECT_EQ(Source("Host: 127.0.0.1\r\nOrigin: http://127.0.0.1:8867\r\n"), RequestSource::OwnPage)
        << "a Host without a port names the server's";
    EXPECT_EQ(Source("Host: 127.0.0.1:80\r\nOrigin: http://127.0.0.1\r\n", "127.0.0.1", 80), RequestSource::OwnPage);
    EXPECT_EQ(Source("Origin: http://localhost:8867\r\n"), RequestSource::OwnPage) << "no Host: any own name";

    // Anything else a page can cause.
    const std::vector<std::string> others = {
        "Sec-Fetch-Site: cross-site\r\n",
        "Sec-Fetch-Site: same-site\r\n",
        "Sec-Fetch-Site: Same-Origin\r\n",
        "Host: 127.0.0.1:8867\r\nOrigin: http://evil.example\r\n",
        "Host: 127.0.0.1:8867\r\nOrigin: null\r\n",
        "Host: 127.0.0.1:8867\r\nOrigin: \r\n",
        "Host: 127.0.0.1:8867\r\nOrigin: https://127.0.0.1:8867\r\n",
        "Host: 127.0.0.1:8867\r\nOrigin: http://127.0.0.1\r\n",
        "Host: 127.0.0.1:8867\r\nOrigin: http://127.0.0.1:8868\r\n",
        "Host: 127.0.0.1:8867\r\nOrigin: http://localhost:8867\r\n",  // another origin, though the same server
        "Host: 127.0.0.1:8867\r\nOrigin: http://127.0.0.1:8867/\r\n",
        "Host: 127.0.0.1:8867\r\nReferer: http://evil.example/page\r\n",
        "Host: 127.0.0.1:8867\r\nReferer: http://127.0.0.1:8867@evil.example/\r\n",
        "Host: 127.0.0.1:8867\r\nReferer: http://127.0.0.1:88670/\r\n",
        "Host: 127.0.0.1:8867\r\nSec-Fetch-Site: same-origin\r\nReferer: http://evil.example/\r\n",
        "Host: 127.0.0.1:8867\r\nOrigin: http://127.0.0.1:8867\r\nOrigin: http://evil.example\r\n",
        "Host: 127.0.0.1:8867\r\nSec-Fetch-Site: none\r\nSec-Fetch-Site: none\r\n",
        "Origin: http://10.0.0.7:8867\r\n",
    };
    for (const std::string& fields : others) EXPECT_EQ(Source(fields), RequestSource::OtherPage) << fields;
    // Listening on 0.0.0.0, a page on some other machine's port 8867 is still
    // not this server's page.
    EXPECT_EQ(Source("Host: 127.0.0.1:8867\r\nOrigin: http://10.0.0.7:8867\r\n", "0.0.0.0"), RequestSource::OtherPage);
    EXPECT_EQ(Source("Host: 10.0.0.7:8867\r\nOrigin: http://10.0.0.7:8867\r\n", "0.0.0.0"), RequestSource::OwnPage);
}
