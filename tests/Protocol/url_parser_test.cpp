#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Vidora/RtspUrlParser.h"
#include "support/Capture.h"

using namespace Kavio::Vidora;
using Kavio::Support::CLogCapture;

namespace {

bool parse_url(CRtspUrlParser& parser, const std::string& url) {
    return parser.ParseUrl(url.data(), static_cast<unsigned>(url.size()));
}

bool parse_content(CRtspUrlParser& parser, const std::string& content) {
    unsigned length = static_cast<unsigned>(content.size());
    return parser.ParseContent(content.data(), length);
}

std::string text_or(const char* text, const char* otherwise = "(null)") {
    return text != nullptr ? text : otherwise;
}

// "user:password" of the server (0) or the upstream server (1), "-" without any.
std::string auth_of(const CRtspUrlParser& parser, int index) {
    char user[AUTH_TEXT_SIZE];
    char password[AUTH_TEXT_SIZE];
    auth_info_tc auth = {user, password};
    return parser.GetAuthInfo(auth, index) == 0 ? std::string(user) + ":" + password : "-";
}

// "address:port", "-" without any.
std::string addr_of(const CRtspUrlParser& parser, int index) {
    CSockAddrStorage addr = parser.GetAddr(index);
    char ip[64];
    return addr.IsValid() ? std::string(addr.GetIpStr(ip, sizeof(ip))) + ":" + std::to_string(addr.GetPort()) : "-";
}

}  // namespace

TEST(RtspUrlParser, SplitsUrlIntoCredentialsHostAndContent) {
    struct {
        const char* url;
        bool good;
        const char* auth;
        const char* addr;
        const char* content;
        int type;
    } const rows[] = {
        {"rtsp://user:pw@127.0.0.1:8554/cam/realmonitor?channel=1&subtype=0", true, "user:pw", "127.0.0.1:8554",
         "cam/realmonitor?channel=1&subtype=0", SRC_TYPE_LIVE},
        {"RtSp://127.0.0.1/dir/x.kav", true, "-", "127.0.0.1:554", "dir/x.kav", SRC_TYPE_FILE},
        {"rtsp://[::1]:8554/x.kav", true, "-", "::1:8554", "x.kav", SRC_TYPE_FILE},
        {"rtsp://127.0.0.1/", true, "-", "127.0.0.1:554", "", SRC_TYPE_NONE},
        {"rtsp://127.0.0.1", true, "-", "127.0.0.1:554", "", SRC_TYPE_NONE},
        {"rtsp://user:@127.0.0.1/", true, "user:", "127.0.0.1:554", "", SRC_TYPE_NONE},
        {"rtsp://:pw@127.0.0.1/", false, "-", "-", "(null)", SRC_TYPE_NONE},
        // An "@" in the path isn't the end of credentials, and a "proxy" in front of one has its own.
        {"rtsp://127.0.0.1/u:p@x.kav", true, "-", "127.0.0.1:554", "u:p@x.kav", SRC_TYPE_FILE},
        {"rtsp://proxy:x@127.0.0.1/a", true, "-", "-", "a", SRC_TYPE_NONE},
        // No host but a file name with an "@" in it: the port isn't a number, and no path follows.
        {"rtsp://user:pw@x.kav", false, "-", "-", "(null)", SRC_TYPE_NONE},
        // A host that can't be read doesn't end the parse, a port out of range leaves the address empty.
        {"rtsp://?/x.kav", true, "-", "-", "x.kav", SRC_TYPE_FILE},
        {"rtsp://127.0.0.1:99999/x.kav", true, "-", "-", "x.kav", SRC_TYPE_FILE},
        // Text in front of the scheme: the host is looked for at the eighth byte all the same.
        {"xrtsp://127.0.0.1/x.kav", true, "-", "-", "127.0.0.1/x.kav", SRC_TYPE_FILE},
        {"http://127.0.0.1/x.kav", false, "-", "-", "(null)", SRC_TYPE_NONE},
        {"", false, "-", "-", "(null)", SRC_TYPE_NONE},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        const CLogCapture log;
        CRtspUrlParser parser;
        EXPECT_EQ(parse_url(parser, row.url), row.good);
        EXPECT_EQ(auth_of(parser, 0), row.auth);
        EXPECT_EQ(addr_of(parser, 0), row.addr);
        EXPECT_EQ(text_or(parser.GetContent()), row.content);
        EXPECT_EQ(parser.GetSrcType(), row.type);
        if (row.url == std::string("rtsp://?/x.kav")) {
            EXPECT_EQ(log.Count(" Parse RTSP connection info failed!\n"), 1);
            EXPECT_EQ(parser.GenerateUrl("x"), nullptr);
        }
    }
}

TEST(RtspUrlParser, ClassifiesContent) {
    struct row_t {
        const char* raw;
        int type;
        const char* content = nullptr;  // null: as it came
        int proto = 0;
        const char* proxy_url = "(null)";
        const char* proxy_addr = "-";
    };
    const row_t rows[] = {
        {"cam/realmonitor?channel=1&subtype=0", SRC_TYPE_LIVE},
        // One character of subtype is all that the test of the type admits.
        {"cam/realmonitor?channel=1&subtype=10", SRC_TYPE_NONE},
        {"cam/realmonitor?channel=1&subtype=0&x=1", SRC_TYPE_NONE},
        {"cam/realmonitor?channel=1&subtype=", SRC_TYPE_NONE},
        {"a&unicast=true&proto=Onvif", SRC_TYPE_NONE, "a", 2},
        {"cam/realmonitor?channel=1&authbasic=QQ==&proto=Kavio3&subtype=0", SRC_TYPE_LIVE,
         "cam/realmonitor?channel=1&subtype=0", 1},
        {"a&proto=Kavio3Onvif", SRC_TYPE_NONE, "a", 2},  // the later test wins
        // A parameter at the very front leaves its "&", or nothing.
        {"authbasic=QQ==&x.kav", SRC_TYPE_FILE, "&x.kav"},
        {"unicast=true", SRC_TYPE_NONE, ""},
        {"cam/playback?token=abc", SRC_TYPE_TOKEN},
        {"cam/playback?channel=1&starttime=2020_1_2_3_4_5", SRC_TYPE_FILE},
        {"dir/x.kav?from=1", SRC_TYPE_NONE},
        {".kav", SRC_TYPE_NONE},
        {"x.kav ServiceType=vod&y", SRC_TYPE_FILE},
        // With a proxy "proto=" stays in the content and tells the kind of source; in front of "proxy=" it isn't seen.
        {"live/1?proxy=127.0.0.2:8554", SRC_TYPE_PROXY, nullptr, 0, "rtsp://127.0.0.2:8554/live/1", "127.0.0.2:8554"},
        {"cam/realmonitor?channel=1&subtype=0&proxy=u:p@127.0.0.2&proto=Kavio3", SRC_TYPE_PROXY_LIVE, nullptr, 0,
         "rtsp://u:p@127.0.0.2/cam/realmonitor?channel=1&subtype=0", "127.0.0.2:554"},
        {"x.kav?proxy=127.0.0.2&proto=Kavio3&unicast=true", SRC_TYPE_PROXY_FILE, "x.kav?proxy=127.0.0.2&proto=Kavio3",
         0, "rtsp://127.0.0.2/x.kav", "127.0.0.2:554"},
        {"x?proxy=127.0.0.2&proto=Kavio3", SRC_TYPE_NONE, nullptr, 0, "rtsp://127.0.0.2/x", "127.0.0.2:554"},
        {"x.kav?proto=Kavio3&proxy=127.0.0.2", SRC_TYPE_PROXY, nullptr, 0, "rtsp://127.0.0.2/x.kav?proto=Kavio3",
         "127.0.0.2:554"},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.raw);
        CRtspUrlParser parser;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(parse_content(parser, row.raw));
        EXPECT_EQ(testing::internal::GetCapturedStdout().find("failed."), std::string::npos);
        EXPECT_EQ(parser.GetSrcType(), row.type);
        EXPECT_EQ(text_or(parser.GetContent()), row.content != nullptr ? row.content : row.raw);
        EXPECT_EQ(text_or(parser.GetProxyUrl()), row.proxy_url);
        EXPECT_EQ(addr_of(parser, 1), row.proxy_addr);
        EXPECT_EQ(parser.GetLocalStreamProto(), row.proto);
    }
    for (const char* bad : {"x?proxy=", "x?proxy=:p@127.0.0.2"}) {
        CRtspUrlParser parser;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(parse_content(parser, bad));
        EXPECT_NE(testing::internal::GetCapturedStdout().find("failed."), std::string::npos);
        EXPECT_EQ(parser.GetContent(), nullptr);
    }
}

TEST(RtspUrlParser, ReadsWhatTheContentNames) {
    testing::internal::CaptureStdout();
    CRtspUrlParser live;
    ASSERT_TRUE(parse_content(live, "cam/realmonitor?channel=3&subtype=12&x=1"));
    ASSERT_NE(live.GetIdentifier(), nullptr);  // though the content has no type
    EXPECT_EQ(live.GetIdentifier()->channel, 3);
    EXPECT_EQ(live.GetIdentifier()->subtype, 12);
    EXPECT_EQ(live.GetPlayback_info(), nullptr);
    EXPECT_EQ(live.GetFileName(), nullptr);

    CRtspUrlParser token;
    ASSERT_TRUE(parse_content(token, "cam/playback?token=" + std::string(300, 't') + "&x"));
    ASSERT_NE(token.GetPlayback_info(), nullptr);
    EXPECT_EQ(token.GetPlayback_info()->token, std::string(255, 't'));

    CRtspUrlParser file;
    ASSERT_TRUE(parse_content(file, "dir/x.kav?y"));
    EXPECT_EQ(text_or(file.GetFileName()), "dir/x.kav");

    CRtspUrlParser service;
    ASSERT_TRUE(parse_content(service, "x.kav?ServiceType=vod&y a"));
    EXPECT_EQ(text_or(service.GetParam("ServiceType")), "vod&y");
    EXPECT_EQ(service.GetParam(nullptr), nullptr);
    EXPECT_EQ(service.GetParam("proto"), nullptr);
    testing::internal::GetCapturedStdout();
}

TEST(RtspUrlParser, ReadsPlaybackTimes) {
    struct {
        const char* content;
        bool has;
        int subtype;
        CTime start;
        CTime end;
    } const rows[] = {
        {"cam/playback?channel=2&starttime=2020_1_2_3_4_5", true, 0, CTime(2020, 1, 2, 3, 4, 5), CTime()},
        {"cam/playback?channel=2&subtype=1&starttime=2020_01_02_03_04_05&endtime=2020_1_2_4_0_0", true, 1,
         CTime(2020, 1, 2, 3, 4, 5), CTime(2020, 1, 2, 4, 0, 0)},
        // Something behind the times: they are answered all the same.
        {"cam/playback?channel=2&starttime=2020_1_2_3_4_5&x=1", true, 0, CTime(2020, 1, 2, 3, 4, 5), CTime()},
        {"cam/playback?channel=2&starttime=2020_1_2_3_4", false, 0, CTime(), CTime()},
        {"cam/playback?channel=2", false, 0, CTime(), CTime()},
        {"cam/playback?channel=x&starttime=2020_1_2_3_4_5", false, 0, CTime(), CTime()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.content);
        CRtspUrlParser parser;
        EXPECT_TRUE(parse_content(parser, row.content));
        EXPECT_EQ(parser.GetSrcType(), SRC_TYPE_FILE);
        const playback_info* info = parser.GetPlayback_info();
        ASSERT_EQ(info != nullptr, row.has);
        if (info != nullptr) {
            EXPECT_EQ(info->channel, 2);
            EXPECT_EQ(info->subtype, row.subtype);
            EXPECT_EQ(info->start, row.start);
            EXPECT_EQ(info->end, row.end);
        }
    }
}

TEST(RtspUrlParser, GeneratesUrlsThatItReadsAgain) {
    char user[] = "admin";
    char password[] = "secret";
    const auth_info_tc auth = {user, password};
    CRtspUrlParser parser;
    EXPECT_EQ(parser.GenerateUrl("x.kav"), nullptr);
    EXPECT_EQ(parser.AddConnection(0, "2001:db8::1", 8554), 0);
    EXPECT_EQ(text_or(parser.GenerateUrl("x.kav")), "rtsp://[2001:db8::1]:8554/x.kav");
    EXPECT_EQ(parser.AddConnection(0, "127.0.0.1", 8554), 0);
    EXPECT_EQ(parser.AddAuth(0, auth), 0);
    EXPECT_EQ(parser.AppendParam("proto", "Kavio3"), 0);
    const identifier_t identifier = {1, 0};
    // Parameters are written together with a proxy only.
    EXPECT_EQ(text_or(parser.GenerateUrl(&identifier)),
              "rtsp://admin:secret@127.0.0.1:8554/cam/realmonitor?channel=1&subtype=0");
    EXPECT_EQ(parser.AddConnection(1, "nvr.local", 556), 0);
    EXPECT_EQ(parser.AddAuth(1, auth), 0);
    EXPECT_EQ(parser.AppendParam("a", std::string(80, 'v').c_str()), 0);
    EXPECT_EQ(text_or(parser.GenerateContent(&identifier)),
              "cam/realmonitor?channel=1&subtype=0&proxy=admin:secret@nvr.local:556&a=" + std::string(60, 'v') +
                  "&proto=Kavio3");
    EXPECT_EQ(parser.AppendParam("a", "1"), 0);
    const std::string url = text_or(parser.GenerateUrl(&identifier));
    CRtspUrlParser again;
    ASSERT_TRUE(parse_url(again, url));
    EXPECT_EQ(again.GetSrcType(), SRC_TYPE_PROXY_LIVE);
    EXPECT_EQ(auth_of(again, 0), "admin:secret");
    EXPECT_EQ(auth_of(again, 1), "admin:secret");
    EXPECT_EQ(again.GetIdentifier()->channel, 1);

    CRtspUrlParser first;
    EXPECT_EQ(first.AddConnection(1, "127.0.0.2", 554), 0);
    EXPECT_EQ(text_or(first.GenerateContent("x.kav")), "x.kav?proxy=127.0.0.2:554");
    // The result may be the argument: the writer doesn't read what it has overwritten.
    EXPECT_EQ(text_or(first.GenerateContent(first.GenerateContent("y"))), "y?proxy=127.0.0.2:554?proxy=127.0.0.2:554");
    // And what was generated may be parsed where it lies, or a part of it.
    unsigned length = 100;
    EXPECT_TRUE(first.ParseContent(first.GenerateContent("abc/z.kav") + 4, length));
    EXPECT_EQ(text_or(first.GetContent()), "z.kav?proxy=127.0.0.2:554");
    EXPECT_EQ(first.AddConnection(1, "2001:db8::1", 556), 0);  // kept in brackets
    EXPECT_EQ(addr_of(first, 1), "2001:db8::1:556");
}

TEST(RtspUrlParser, RefusesBadArguments) {
    char text[] = "x";
    CRtspUrlParser parser;
    EXPECT_EQ(parser.AddAuth(2, {text, text}), -1);
    EXPECT_EQ(parser.AddAuth(0, {nullptr, text}), -1);
    const std::string too_long = std::string(60, 'a') + "." + std::string(67, 'a');
    for (const char* addr : {"", "1.2.3.4.5.", "host name", "127.0.0.1:80", "[::1", "a_b", too_long.c_str()}) {
        EXPECT_EQ(parser.AddConnection(0, addr, 554), -1) << addr;
    }
    EXPECT_EQ(parser.AddConnection(0, "127.0.0.1", 0), -1);
    EXPECT_EQ(parser.AddConnection(2, "127.0.0.1", 554), -1);
    EXPECT_FALSE(parser.ParseUrl(nullptr, 5));
    EXPECT_FALSE(parse_content(parser, ""));
}

TEST(RtspUrlParser, CutsLongTextsAtItsBuffers) {
    CRtspUrlParser parser;
    const std::string path(2000, 'p');
    const std::string user(300, 'u');
    ASSERT_TRUE(parse_url(parser, "rtsp://" + user + ":" + user + "@127.0.0.1/" + path));
    EXPECT_EQ(text_or(parser.GetContent()), path.substr(0, 511));
    EXPECT_EQ(auth_of(parser, 0), user.substr(0, 127) + ":" + user.substr(0, 127));
    ASSERT_NE(parser.GenerateUrl(path.c_str()), nullptr);
    EXPECT_EQ(std::strlen(parser.GenerateUrl(path.c_str())), 511U);

    // A host's longer credentials still fit the 128 bytes that GetAuthInfo may fill.
    std::string name = user;
    ASSERT_EQ(parser.AddAuth(0, {name.data(), name.data()}), 0);
    EXPECT_EQ(auth_of(parser, 0), user.substr(0, 127) + ":" + user.substr(0, 127));

    CRtspUrlParser file;
    ASSERT_TRUE(parse_content(file, std::string(300, 'f') + ".kav"));
    EXPECT_EQ(text_or(file.GetFileName()), std::string(127, 'f'));
}

TEST(RtspUrlParser, AssignedObjectsShareTheirState) {
    CRtspUrlParser first;
    {
        CRtspUrlParser second;
        CRtspUrlParser copy(second);
        ASSERT_TRUE(parse_content(second, "x.kav"));
        first = second;
        const CRtspUrlParser& self = first;
        first = self;
        EXPECT_EQ(first.GetContent(), second.GetContent());
        ASSERT_TRUE(parse_content(copy, "y.kav"));
    }
    EXPECT_EQ(text_or(first.GetContent()), "y.kav");
}
