#include <gtest/gtest.h>

#include "Vidora/RtspUrlParser.h"
#include "support/Capture.h"
#include "support/SampleTable.h"

using namespace Kavio::Vidora;
using Kavio::Support::CLogCapture;
using Kavio::Support::ReadTable;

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
std::string found(CRtspUrlParser& parser, const std::string& text) {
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

}  // namespace

TEST(RtspUrlParser, SplitsUrlIntoCredentialsHostAndContent) {
    for (const auto& row : ReadTable(VIDORA_TEST_DATA "/urls.txt", "urls", 2)) {
        SCOPED_TRACE(row[0]);
        CRtspUrlParser parser;
        const bool good = parse_url(parser, row[0]);
        EXPECT_EQ(good, parser.GetContent() != nullptr);
        EXPECT_EQ(found(parser, row[0]), row[1]);
    }
    const CLogCapture log;
    CRtspUrlParser parser;
    EXPECT_TRUE(parse_url(parser, "rtsp://?/x.kav"));
    EXPECT_EQ(log.Count(" Parse RTSP connection info failed!\n"), 1);
    EXPECT_EQ(parser.GenerateUrl("x"), nullptr);
}

TEST(RtspUrlParser, ClassifiesContentAndReadsWhatItNames) {
    for (const auto& row : ReadTable(VIDORA_TEST_DATA "/urls.txt", "contents", 2)) {
        SCOPED_TRACE(row[0]);
        CRtspUrlParser parser;
        testing::internal::CaptureStdout();
        const Kavio::Support::CLogCapture log;
        const bool good = parse_content(parser, row[0]);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the host's
        EXPECT_EQ(log.Count("failed.") == 0, good);
        EXPECT_EQ(good, parser.GetContent() != nullptr);
        EXPECT_EQ(found(parser, row[0]), row[1]);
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
    const identifier_t identifier = {1, 0};
    CRtspUrlParser parser;
    EXPECT_EQ(parser.GenerateUrl("x.kav"), nullptr);
    EXPECT_EQ(parser.AddConnection(0, "2001:db8::1", 8554), 0);
    EXPECT_EQ(text_or(parser.GenerateUrl("x.kav")), "rtsp://[2001:db8::1]:8554/x.kav");
    EXPECT_TRUE(parse_url(parser, "rtsp://[::1]:8554/"));
    EXPECT_EQ(text_or(parser.GenerateUrl("x.kav")), "rtsp://[::1]:8554/x.kav");
    EXPECT_EQ(parser.AddConnection(0, "127.0.0.1", 8554) | parser.AddAuth(0, auth), 0);
    EXPECT_EQ(parser.AppendParam("proto", "Kavio3"), 0);
    // Parameters are written together with a proxy only.
    EXPECT_EQ(text_or(parser.GenerateUrl(&identifier)),
              "rtsp://admin:secret@127.0.0.1:8554/cam/realmonitor?channel=1&subtype=0");
    EXPECT_EQ(parser.AddConnection(1, "nvr.local", 556) | parser.AddAuth(1, auth), 0);
    EXPECT_EQ(parser.AppendParam("a", std::string(80, 'v').c_str()), 0);
    const std::string content = "cam/realmonitor?channel=1&subtype=0&proxy=admin:secret@nvr.local:556&a=";
    EXPECT_EQ(text_or(parser.GenerateContent(&identifier)), content + std::string(60, 'v') + "&proto=Kavio3");
    CRtspUrlParser again;
    ASSERT_TRUE(parse_url(again, text_or(parser.GenerateUrl(&identifier))));
    EXPECT_EQ(again.GetSrcType(), SRC_TYPE_PROXY_LIVE);
    EXPECT_EQ(auth_of(again, 0) + auth_of(again, 1), "admin:secretadmin:secret");
    EXPECT_EQ(again.GetIdentifier()->channel, 1);

    CRtspUrlParser first;
    EXPECT_EQ(first.AddConnection(1, "127.0.0.2", 554), 0);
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
    std::string user(300, 'u');
    const std::string kept = user.substr(0, 127) + ":" + user.substr(0, 127);
    ASSERT_TRUE(parse_url(parser, "rtsp://" + user + ":" + user + "@127.0.0.1/" + path));
    EXPECT_EQ(text_or(parser.GetContent()), path.substr(0, 511));
    EXPECT_EQ(auth_of(parser, 0), kept);
    EXPECT_EQ(text_or(parser.GenerateUrl(path.c_str())).size(), 511U);
    ASSERT_EQ(parser.AddAuth(0, {user.data(), user.data()}), 0);  // a host's longer ones
    EXPECT_EQ(auth_of(parser, 0), kept);
    ASSERT_TRUE(parse_content(parser, std::string(300, 'f') + ".kav"));
    EXPECT_EQ(text_or(parser.GetFileName()), std::string(127, 'f'));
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
