#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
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

std::string time_of(const CTime& time) {
    char text[32];
    time.format(text, "%FT%T", sizeof(text));
    return time == CTime() ? "-" : text;
}

// All that was found; the content only if it isn't the text itself.
std::string found(CRtspUrlParser& parser, const char* text) {
    static const char* const TYPES[] = {"proxy", "live", "file", "proxied live", "proxied file", "token", "none"};
    std::ostringstream out;
    out << TYPES[parser.GetSrcType()];
    const auto put = [&out](const char* title, const std::string& value) {
        out << (value != "-" ? title + value : "");
    };
    put(" ", text_or(parser.GetContent()) == text ? "-" : "[" + text_or(parser.GetContent()) + "]");
    put(" as ", auth_of(parser, 0));
    put(" at ", addr_of(parser, 0));
    put(" through ", text_or(parser.GetProxyUrl(), "-"));
    put(" as ", auth_of(parser, 1));
    put(" at ", addr_of(parser, 1));
    put(" protocol ", parser.GetLocalStreamProto() > 0 ? std::to_string(parser.GetLocalStreamProto()) : "-");
    put(" file ", text_or(parser.GetFileName(), "-"));
    put(" service ", text_or(parser.GetParam("ServiceType"), "-"));
    if (const identifier_t* live = parser.GetIdentifier()) {
        out << " channel " << live->channel << "/" << live->subtype;
    }
    if (const playback_info* playback = parser.GetPlayback_info()) {
        put(" token ", playback->token[0] != '\0' ? playback->token : "-");
        put(" from ", time_of(playback->start));
        put(" to ", time_of(playback->end));
        if (playback->channel != 0) {
            out << " channel " << playback->channel << "/" << playback->subtype;
        }
    }
    return out.str();
}

struct Row {
    const char* text;
    const char* found;
};

}  // namespace

TEST(RtspUrlParser, SplitsUrlIntoCredentialsHostAndContent) {
    const Row rows[] = {
        {"rtsp://user:pw@127.0.0.1:8554/cam/realmonitor?channel=1&subtype=0",
         "live [cam/realmonitor?channel=1&subtype=0] as user:pw at 127.0.0.1:8554 channel 1/0"},
        {"RtSp://127.0.0.1/dir/x.kav", "file [dir/x.kav] at 127.0.0.1:554 file dir/x.kav"},
        {"rtsp://[::1]:8554/x.kav", "file [x.kav] at ::1:8554 file x.kav"},
        {"rtsp://127.0.0.1/", "none [] at 127.0.0.1:554"},
        {"rtsp://127.0.0.1", "none [] at 127.0.0.1:554"},
        {"rtsp://user:@127.0.0.1/", "none [] as user: at 127.0.0.1:554"},
        {"rtsp://:pw@127.0.0.1/", "none [(null)]"},
        // An "@" in the path isn't the end of credentials, and a "proxy" in front of one has its own.
        {"rtsp://127.0.0.1/u:p@x.kav", "file [u:p@x.kav] at 127.0.0.1:554 file u:p@x.kav"},
        {"rtsp://proxy:x@127.0.0.1/a", "none [a]"},
        // No host but a file name with an "@" in it: the port isn't a number, and no path follows.
        {"rtsp://user:pw@x.kav", "none [(null)]"},
        // A host that can't be read doesn't end the parse, a port out of range leaves the address empty.
        {"rtsp://?/x.kav", "file [x.kav] file x.kav"},
        {"rtsp://127.0.0.1:99999/x.kav", "file [x.kav] file x.kav"},
        // Text in front of the scheme: the host is looked for at the eighth byte all the same.
        {"xrtsp://127.0.0.1/x.kav", "file [127.0.0.1/x.kav] file 127.0.0.1/x.kav"},
        {"http://127.0.0.1/x.kav", "none [(null)]"},
        {"", "none [(null)]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        CRtspUrlParser parser;
        const bool good = parse_url(parser, row.text);
        EXPECT_EQ(good, parser.GetContent() != nullptr);
        EXPECT_EQ(found(parser, row.text), row.found);
    }
    const CLogCapture log;
    CRtspUrlParser parser;
    EXPECT_TRUE(parse_url(parser, "rtsp://?/x.kav"));
    EXPECT_EQ(log.Count(" Parse RTSP connection info failed!\n"), 1);
    EXPECT_EQ(parser.GenerateUrl("x"), nullptr);
}

TEST(RtspUrlParser, ClassifiesContentAndReadsWhatItNames) {
    const Row rows[] = {
        {"cam/realmonitor?channel=1&subtype=0", "live channel 1/0"},
        // One character of subtype is all that the test of the type admits, but the identifier is there.
        {"cam/realmonitor?channel=3&subtype=12", "none channel 3/12"},
        {"cam/realmonitor?channel=3&subtype=12&x=1", "none channel 3/12"},
        {"cam/realmonitor?channel=1&subtype=", "none"},
        {"a&unicast=true&proto=Onvif", "none [a] protocol 2"},
        {"cam/realmonitor?channel=1&authbasic=QQ==&proto=Kavio3&subtype=0",
         "live [cam/realmonitor?channel=1&subtype=0] protocol 1 channel 1/0"},
        // The later test wins.
        {"a&proto=Kavio3Onvif", "none [a] protocol 2"},
        // A parameter at the very front leaves its "&", or nothing.
        {"authbasic=QQ==&x.kav", "file [&x.kav] file &x.kav"},
        {"unicast=true", "none []"},
        {"cam/playback?token=abc", "token token abc"},
        {"dir/x.kav?from=1", "none file dir/x.kav"},
        {"dir/x.kav?y", "none file dir/x.kav"},
        {".kav", "none file .kav"},
        {"x.kav ServiceType=vod&y", "file file x.kav service vod&y"},
        {"x.kav?ServiceType=vod&y a", "file file x.kav service vod&y"},
        // Something behind the times: they are answered all the same.
        {"cam/playback?channel=1&starttime=2020_1_2_3_4_5", "file from 2020-01-02T03:04:05 channel 1/0"},
        {"cam/playback?channel=2&subtype=1&starttime=2020_01_02_03_04_05&endtime=2020_1_2_4_0_0",
         "file from 2020-01-02T03:04:05 to 2020-01-02T04:00:00 channel 2/1"},
        {"cam/playback?channel=2&starttime=2020_1_2_3_4_5&x=1", "file from 2020-01-02T03:04:05 channel 2/0"},
        {"cam/playback?channel=2&starttime=2020_1_2_3_4", "file"},
        {"cam/playback?channel=2", "file"},
        {"cam/playback?channel=x&starttime=2020_1_2_3_4_5", "file"},
        // With a proxy "proto=" stays in the content and tells the kind of source; in front of "proxy=" it isn't seen.
        {"live/1?proxy=127.0.0.2:8554", "proxy through rtsp://127.0.0.2:8554/live/1 at 127.0.0.2:8554"},
        {"cam/realmonitor?channel=1&subtype=0&proxy=u:p@127.0.0.2&proto=Kavio3",
         "proxied live through rtsp://u:p@127.0.0.2/cam/realmonitor?channel=1&subtype=0 as u:p at 127.0.0.2:554 "
         "channel 1/0"},
        {"x.kav?proxy=127.0.0.2&proto=Kavio3&unicast=true",
         "proxied file [x.kav?proxy=127.0.0.2&proto=Kavio3] through rtsp://127.0.0.2/x.kav at 127.0.0.2:554 file "
         "x.kav"},
        {"x?proxy=127.0.0.2&proto=Kavio3", "none through rtsp://127.0.0.2/x at 127.0.0.2:554"},
        {"x.kav?proto=Kavio3&proxy=127.0.0.2",
         "proxy through rtsp://127.0.0.2/x.kav?proto=Kavio3 at 127.0.0.2:554 file x.kav"},
        {"x?proxy=", "none [(null)]"},
        {"x?proxy=:p@127.0.0.2", "none [(null)]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        CRtspUrlParser parser;
        testing::internal::CaptureStdout();
        const Kavio::Support::CLogCapture log;
        const bool good = parse_content(parser, row.text);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the host's
        EXPECT_EQ(log.Count("failed.") == 0, good);
        EXPECT_EQ(good, parser.GetContent() != nullptr);
        EXPECT_EQ(found(parser, row.text), row.found);
    }
    CRtspUrlParser token;
    ASSERT_TRUE(parse_content(token, "cam/playback?token=" + std::string(300, 't') + "&x"));
    EXPECT_EQ(token.GetPlayback_info()->token, std::string(255, 't'));
    EXPECT_EQ(token.GetParam(nullptr), nullptr);
    EXPECT_EQ(token.GetParam("proto"), nullptr);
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
