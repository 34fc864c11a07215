// The client session against a server that says what the test wants.

#include "Vidora/RtspClientSession.h"

#include <gtest/gtest.h>

#include <map>

#include "RtspClient/ClientTypes.h"
#include "Vidora/SdpInfo.h"
#include "support/Capture.h"
#include "support/ClientHost.h"
#include "support/Descriptors.h"
#include "support/RtspText.h"
#include "support/SampleTable.h"
#include "support/ScriptedServer.h"
#include "support/TestClock.h"
#include "support/UdpPeer.h"

namespace Kavio::Vidora {
namespace {

using namespace Support;
using Server = CScriptedServer;

// Clocks that are a twentieth of the usual ones.
class CSessionTest : public testing::Test {
protected:
    CSessionTest() : m_usual(ClientTiming()) {
        ClientTiming().tick_us = 50000;
        ClientTiming().reply_ms = 1000;
        ClientTiming().redirect_us = 50000;
    }
    ~CSessionTest() override { ClientTiming() = m_usual; }

    CPool m_pool{4};

private:
    const client_timing m_usual;
};

// What a server says instead of `text`, whose parts stand between " + ": "usual", "silence", "close", "rtp NUMBER", a
// status with its headers and body, or other bytes.
std::string Said(const std::string& text, const ServerRequest& request) {
    const size_t plus = text.find(" + ");
    if (plus != std::string::npos) {
        return Said(text.substr(0, plus), request) + Said(text.substr(plus + 3), request);
    }
    if (text == "usual" || text == "silence" || text == "close") {
        return text == "usual" ? Server::Answer(request) : text == "close" ? Server::CLOSE : "";
    }
    if (text.find("rtp ") == 0) {
        return Server::Rtp(static_cast<unsigned int>(std::stoul(text.substr(4))));
    }
    const std::string bytes = Crlf(Unescaped(text));
    if (isdigit(bytes[0]) == 0) {
        return bytes;
    }
    const size_t line = bytes.find("\r\n") + 2;
    const size_t body = std::min(bytes.find("\r\n\r\n"), bytes.size() - 2) + 2;
    return Server::Reply(request, bytes.substr(0, line - 2), bytes.substr(line, body - line),
                         bytes.substr(std::min(body + 2, bytes.size())));
}

// Expects a session's end by a status or the name of a code, and by the name of a failure.
void ExpectEnd(CClientHost& host, const std::string& code, const std::string& failure) {
    static const std::map<std::string, rtsp_client_failure_t> failures = {
        {"STATUS", RTSP_CLIENT_FAILURE_STATUS},     {"PROTOCOL", RTSP_CLIENT_FAILURE_PROTOCOL},
        {"NO_REPLY", RTSP_CLIENT_FAILURE_NO_REPLY}, {"UNAUTHORISED", RTSP_CLIENT_FAILURE_UNAUTHORISED},
        {"LOST", RTSP_CLIENT_FAILURE_LOST},         {"NONE", RTSP_CLIENT_FAILURE_NONE},
        {"REFUSED", RTSP_CLIENT_FAILURE_REFUSED},   {"NAME", RTSP_CLIENT_FAILURE_NAME}};
    static const std::map<std::string, long> codes = {{"PROTOCOL", RTSP_CLIENT_CODE_PROTOCOL},
                                                      {"CONNECTION", RTSP_CLIENT_CODE_CONNECTION},
                                                      {"ENDED", RTSP_CLIENT_CODE_ENDED}};
    EXPECT_EQ(codes.count(code) > 0 ? codes.at(code) : RTSP_CLIENT_CODE_STATUS + std::stol(code), host.EndCode());
    EXPECT_EQ(failures.at(failure), host.session->GetFailure());
    EXPECT_EQ(-1, host.session->Play(0.0F, 0.0F, 1.0F, false));
    host.Close();
    EXPECT_EQ(1, host.Count(MSG_RTSP_TEARDOWN));
}

TEST_F(CSessionTest, EachFaultOfTheServerEndsInOneNotification) {
    for (const auto& row : ReadTable(VIDORA_TEST_DATA "/faults.txt", "faults", 5)) {
        SCOPED_TRACE(row[0]);
        CScriptedServer server([&](const ServerRequest& request) {
            std::string answer = Said(request.method == row[1] ? row[2] : "usual", request);
            const size_t place = answer.find("PAUSE, TEARDOWN");
            return place == std::string::npos ? answer : answer.insert(place, "GET_PARAMETER, ");
        });
        CClientHost host;
        host.session->SetAuthInfo("user", "secret");
        host.session->SetConformance(row[0] == "ByeByConformance");
        ASSERT_EQ(0, host.Start(server.Url()));
        const bool is_silent = row[4] == "NO_REPLY";
        EXPECT_TRUE(WaitUntil([&] {
            // Time runs fast for whom nobody answers any more.
            AdvanceClock(is_silent && server.Count(row[1]) > 0 ? 200 : 0);
            return host.Count(MSG_RTSP_TEARDOWN) > 0;
        }));
        ExpectEnd(host, row[3], row[4]);
        EXPECT_TRUE(row[0] != "ChallengesWithoutEnd" || server.Count("OPTIONS") == 9);
    }
}

// What a server says to requests that a line "METHOD [if TEXT | unless TEXT] -> ANSWER" fits.
struct Rule {
    std::string method;  // "*": any
    std::string text;    // what a request holds, or doesn't
    bool holds = true;
    std::string answer;

    explicit Rule(const std::string& line) {
        const size_t arrow = line.find(" -> ");
        const auto [name, condition] = SplitWord(line.substr(0, arrow));
        const auto [kind, words] = SplitWord(condition);
        method = name;
        text = Unescaped(words);
        holds = kind != "unless";
        answer = line.substr(arrow + 4);
    }
    bool Fits(const ServerRequest& request) const {
        return (method == "*" || method == request.method) &&
               (text.empty() || (request.text.find(text) != std::string::npos) == holds);
    }
};

// A session that sessions.txt tells, with replies that come whole or in pieces of so many bytes.
class CSessionScriptTest : public CSessionTest, public testing::WithParamInterface<std::tuple<Script, size_t>> {
protected:
    CSessionScriptTest() { ClientTiming().reply_ms = 20000; }  // pieces take their time on a busy machine

    std::string Answer(const ServerRequest& request) {
        const auto rule =
            std::find_if(m_rules.begin(), m_rules.end(), [&](const Rule& each) { return each.Fits(request); });
        return Said(rule == m_rules.end() ? "usual" : rule->answer, request);
    }
    static int CountRequests(CScriptedServer& server, const std::string& words) {
        const Rule rule(words + " -> ");
        return server.requests.CountIf([&](const ServerRequest& each) { return rule.Fits(each); });
    }
    int CountNotes(const std::string& name) {
        static const std::map<std::string, unsigned int> notes = {{"SETUP_READY", MSG_RTSP_SETUP_READY},
                                                                  {"PLAY_READY", MSG_RTSP_PLAY_READY},
                                                                  {"PAUSE_READY", MSG_RTSP_PAUSE_READY},
                                                                  {"TEARDOWN", MSG_RTSP_TEARDOWN}};
        return m_host.Count(notes.at(name));
    }
    int Play(const std::string& words) {
        float start = 0, end = 0, rate = 1;
        int is_scale = 0;
        sscanf(words.c_str(), "%f %f %f %d", &start, &end, &rate, &is_scale);
        return m_host.session->Play(start, end, rate, is_scale != 0);
    }
    void Run(const std::string& line);

    std::vector<Rule> m_rules;
    CScriptedServer m_other{Server::Answer};
    CScriptedServer m_server{[this](const ServerRequest& request) { return Answer(request); }, std::get<1>(GetParam())};
    CClientHost m_host;
    CLogCapture m_log;
};

void CSessionScriptTest::Run(const std::string& line) {
    typedef CSessionScriptTest& T;
    typedef const ScriptWords& W;
    static const std::map<std::string, void (*)(T, W)> steps = {
        {"login",
         [](T t, W w) {
             const auto [user, password] = SplitWord(w.all);
             t.m_host.session->SetAuthInfo(user.c_str(), password.c_str());
         }},
        {"conformance", [](T t, W) { t.m_host.session->SetConformance(true); }},
        {"private", [](T t, W) { t.m_host.session->SetPacketType(PACKET_TYPE_KX); }},
        {"header",
         [](T t, W w) {
             const auto [name, value] = SplitWord(w.all);
             EXPECT_EQ(0, t.m_host.session->SetCmdExtKey(RTSP_METHOD_DESCRIBE, name.c_str(), value.c_str()));
         }},
        {"wait-to-play", [](T t, W) { t.m_host.play_at_ready = false; }},
        {"start", [](T t, W w) { EXPECT_EQ(0, t.m_host.Start(w.all)); }},
        {"cannot-start", [](T t, W w) { EXPECT_EQ(-1, t.m_host.Start(w.all)); }},
        {"play", [](T t, W w) { EXPECT_EQ(0, t.Play(w.all)); }},
        {"cannot-play", [](T t, W w) { EXPECT_EQ(-1, t.Play(w.all)); }},
        {"pause", [](T t, W) { t.m_host.session->Pause(); }},
        {"close", [](T t, W) { t.m_host.Close(); }},
        {"noted", [](T t, W w) { EXPECT_TRUE(WaitUntil([&] { return t.CountNotes(w.rest) == w.number; })); }},
        {"noted-least", [](T t, W w) { EXPECT_TRUE(WaitUntil([&] { return t.CountNotes(w.rest) >= w.number; })); }},
        {"asked",
         [](T t, W w) { EXPECT_TRUE(WaitUntil([&] { return CountRequests(t.m_server, w.rest) == w.number; })); }},
        {"asked-least",
         [](T t, W w) { EXPECT_TRUE(WaitUntil([&] { return CountRequests(t.m_server, w.rest) >= w.number; })); }},
        {"asked-most", [](T t, W w) { EXPECT_LE(CountRequests(t.m_server, w.rest), w.number); }},
        {"other-asked", [](T t, W w) { EXPECT_EQ(w.number, CountRequests(t.m_other, w.rest)); }},
        {"end",
         [](T t, W w) {
             const auto [code, failure] = SplitWord(w.all);
             ExpectEnd(t.m_host, code, failure);
         }},
        {"media",
         [](T t, W w) {
             EXPECT_TRUE(WaitUntil([&] {
                 t.m_server.SendAll(Said(w.all, ServerRequest()));
                 return t.m_host.sink.Count() > 6;
             }));
         }},
        {"send", [](T t, W w) { t.m_server.SendAll(Said(w.all, ServerRequest())); }},
        // The wall time of a time stamp.
        {"video-at",
         [](T t, W w) {
             int64_t utc_us = 0;
             const auto stamp = static_cast<uint32_t>(std::stoul(w.all));
             EXPECT_TRUE(w.rest == "none" ? t.m_host.session->GetWallTime('V', stamp, utc_us) == -1 : WaitUntil([&] {
                 return t.m_host.session->GetWallTime('V', stamp, utc_us) == 0 && std::to_string(utc_us) == w.rest;
             }));
         }},
        {"payload", [](T t, W w) { EXPECT_EQ(w.number, t.m_host.session->GetSdpInfo()->GetPayloadType(w.rest[0])); }},
        {"log", [](T t, W w) { EXPECT_EQ(w.number, t.m_log.Count(w.rest)); }},
    };
    SCOPED_TRACE(line);
    const auto [step, words] = SplitWord(line);
    ASSERT_EQ(1u, steps.count(step));
    steps.at(step)(*this, ScriptWords(words));
}

TEST_P(CSessionScriptTest, RunsAsWritten) {
    for (std::string line : std::get<0>(GetParam()).lines) {
        line = Replaced(line, "$server", m_server.Url().substr(7));
        line = Replaced(line, "$other", m_other.Url().substr(7));
        line = Replaced(line, "$nobody", "127.0.0.1:" + std::to_string(CBoundSocket(SOCK_STREAM).Port()));
        if (line.find(" -> ") != std::string::npos) {
            m_rules.emplace_back(line);
        } else {
            Run(line);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Script, CSessionScriptTest,
                         testing::Combine(testing::ValuesIn(ReadScripts(VIDORA_TEST_DATA "/sessions.txt")),
                                          testing::Values(0, 1, 7)),
                         [](const auto& info) {
                             return std::get<0>(info.param).name + "_" + std::to_string(std::get<1>(info.param));
                         });

// It is behind a NAT as well, and names the address that it has there.
TEST_F(CSessionTest, ServerMayMoveTheClientsPort) {
    const int moved = CBoundSocket(SOCK_DGRAM).Port();
    CUdpPeer sender;
    CScriptedServer server([&](const ServerRequest& request) {
        return request.method != "SETUP"
                   ? Server::Answer(request)
                   : Server::Reply(request, "200 OK",
                                   "Session: 1\r\nTransport: RTP/AVP;unicast;source=192.0.2.1;client_port=" +
                                       std::to_string(moved) + ";server_port=" + std::to_string(sender.Port()) + "-" +
                                       std::to_string(sender.Port()) + "\r\n");
    });
    CClientHost host;
    ASSERT_TRUE(host.Plays(server.Url(), RTP_OVER_UDP));
    unsigned int sequence = 0;
    EXPECT_TRUE(WaitUntil([&] {
        sender.Send(Server::Rtp(++sequence).substr(4), moved);
        return host.sink.Count() > 3;
    }));
    EXPECT_EQ("\x81\xc9", sender.Recv(20000).substr(0, 2));  // its report
}

// A report is refused here as by a route that is away, until the socket may send to all.
TEST_F(CSessionTest, ReportsGoOnBehindOneThatCouldNotBeSent) {
    CUdpPeer all(0, "0.0.0.0");
    std::atomic<int> port{0};
    CScriptedServer server([&](const ServerRequest& request) {
        if (request.method != "SETUP") {
            return Server::Answer(request);
        }
        port = std::stoi(request.text.substr(request.text.find("client_port=") + 12));
        return Server::Reply(request, "200 OK",
                             "Session: 1;timeout=24\r\nTransport: RTP/AVP;unicast;source=127.255.255.255;client_port=" +
                                 std::to_string(port) + ";server_port=9-" + std::to_string(all.Port()) + "\r\n");
    });
    CClientHost host;
    host.session->SetConformance(true);
    ASSERT_EQ(0, host.Start(server.Url(), RTP_OVER_UDP));
    ASSERT_TRUE(host.WaitFor(MSG_RTSP_PLAY_READY));
    EXPECT_TRUE(WaitUntil([&] { return server.Count("OPTIONS") > 1; }));  // twelve ticks: two reports were due
    const int on = 1;
    ASSERT_EQ(0, setsockopt(UdpSocketAt(port + 1), SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)));
    EXPECT_EQ("\x80\xc9", all.Recv(20000).substr(0, 2));
}

// Over UDP a BYE may overtake the answer to PLAY; what was played before may have had one as well.
TEST_F(CSessionTest, ByesFromPlayOnEndAUdpSession) {
    const std::string bye("\x80\xc9\0\x01\0\0\0\x05\x81\xcb\0\x01\0\0\0\x05", 16);
    CUdpPeer sender;
    CClientHost host;
    std::vector<int> ports;
    unsigned int sequence = 0;
    const auto send_media = [&] {
        const size_t count = host.sink.Count();
        return WaitUntil([&] {
            ++sequence;
            sender.Send(Server::Rtp(sequence).substr(4), ports[0]);
            sender.Send(Server::Rtp(sequence).substr(4), ports[1]);
            return host.sink.Count() > count + 2;
        });
    };
    CScriptedServer server([&](const ServerRequest& request) {
        if (request.method == "DESCRIBE") {
            return Server::Reply(request, "200 OK", "Content-Type: application/sdp\r\n",
                                 Server::Sdp("m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:v\r\n"
                                             "m=audio 0 RTP/AVP 8\r\na=control:a\r\n"));
        }
        if (request.method == "SETUP") {
            ports.push_back(request.ClientPort());
        }
        if (request.method == "PLAY") {
            EXPECT_TRUE(send_media());
            const int ends = host.sink.EndCount();
            sender.Send(bye, ports[0] + 1);
            EXPECT_TRUE(WaitUntil([&] { return host.sink.EndCount() > ends; }));
            EXPECT_TRUE(send_media());  // its receiver has handed the BYE on by then
        }
        return Server::Answer(request);
    });
    host.session->SetConformance(true);
    ASSERT_TRUE(host.Plays(server.Url(), RTP_OVER_UDP));
    sender.Send(bye, ports[1] + 1);
    EXPECT_EQ(RTSP_CLIENT_CODE_ENDED, host.EndCode());
}

TEST_F(CSessionTest, AStartThatFailedLeavesNoPasswordBehind) {
    CScriptedServer server([](const ServerRequest& request) {
        return Server::Reply(request, "401 No", "WWW-Authenticate: Basic realm=\"r\"\r\n");
    });
    CClientHost host;
    EXPECT_EQ(-1, host.session->Start("rtsp://user:secret@127.0.0.1/x", host.HandlerId(), 1 << 20));
    ASSERT_EQ(0, host.Start(server.Url()));
    EXPECT_EQ(RTSP_CLIENT_CODE_STATUS + 401, host.EndCode());
    EXPECT_EQ(1, server.Count("OPTIONS"));
}

// However many requests its host has under way, and whatever these ask for.
TEST_F(CSessionTest, RequestsOfTheHostLeaveTheSessionsOwnTheirPlace) {
    CScriptedServer server([](const ServerRequest& request) {
        return request.method == "SET_PARAMETER" ? std::string() : Server::Answer(request);
    });
    CClientHost host;
    host.play_at_ready = false;
    ASSERT_EQ(0, host.Start(server.Url()));
    ASSERT_TRUE(host.WaitFor(MSG_RTSP_SETUP_READY));
    EXPECT_EQ(0, host.session->SendExtMsg(RTSP_METHOD_PLAY, nullptr, nullptr, 0));
    EXPECT_TRUE(host.WaitFor(MSG_RTSP_PARAMETER_REPLY));  // there is no receiver yet
    int taken = 0;
    while (host.session->SendExtMsg(RTSP_METHOD_SET_PARAMETER, nullptr, nullptr, 0) == 0) {
        ++taken;
    }
    EXPECT_EQ(64, taken);
    EXPECT_EQ(0, host.session->Play(0.0F, 0.0F, 1.0F, false));
    EXPECT_TRUE(host.WaitFor(MSG_RTSP_PLAY_READY));
    EXPECT_EQ(0, host.Count(MSG_RTSP_TEARDOWN));
}

TEST_F(CSessionTest, ApplicationRequestsAnswerOnceAndFailAlone) {
    CScriptedServer server([](const ServerRequest& request) {
        if (request.method != "SET_PARAMETER" && request.method != "GET_PARAMETER") {
            return Server::Answer(request);
        }
        const bool asks = request.text.find("wanted") != std::string::npos;
        return asks ? Server::Reply(request, "200 OK", "", "the answer") : Server::Reply(request, "451 No");
    });
    const CLogCapture log;
    CClientHost host;
    char out[7] = "xxxxxx";
    char other[64] = "kept";
    host.session->SetKeepAlive(RTSP_METHOD_GET_PARAMETER);
    EXPECT_EQ(0, host.session->SetCmdExtKey(RTSP_METHOD_DESCRIBE, "X-Mark", "1"));
    EXPECT_EQ(-1, host.session->SetCmdExtKey(RTSP_METHOD_PLAY, "X-Mark", "1\r\nX: 2"));
    ASSERT_TRUE(host.Plays(server.Url()));
    EXPECT_EQ(0, host.session->SendExtMsg(RTSP_METHOD_SET_PARAMETER, "wanted", out, sizeof(out)));
    EXPECT_TRUE(host.WaitFor(MSG_RTSP_PARAMETER_REPLY));
    EXPECT_STREQ("the an", out);
    EXPECT_EQ(0, host.session->SendExtMsg(RTSP_METHOD_GET_PARAMETER, "refused", other, sizeof(other)));
    EXPECT_TRUE(WaitUntil([&] { return host.Count(MSG_RTSP_PARAMETER_REPLY) == 2; }));
    EXPECT_STREQ("kept", other);
    EXPECT_EQ(RTSP_CLIENT_CODE_STATUS + 451, host.Notes().back().param);
    EXPECT_EQ(0, host.Count(MSG_RTSP_TEARDOWN));
    EXPECT_EQ(-1, host.session->SendExtMsg(RTSP_METHOD_SET_PARAMETER, std::string(5000, 'x').c_str(), nullptr, 0));
    EXPECT_EQ(1, log.Count(",KeepLive Mothod=GET_PARAMETER rtsp://"));
}

// A sink is called by one thread at a time, also when a server sends its client away while the sink is slow.
TEST_F(CSessionTest, RedirectAtPlayDoesNotOvertakeASlowSink) {
    const auto with_media = [](const ServerRequest& request) {
        return Server::Answer(request) + (request.method == "PLAY" ? Server::Rtp(1) + Server::Rtp(2) : "");
    };
    CScriptedServer other(with_media);
    CScriptedServer server([&](const ServerRequest& request) {
        return request.method != "PLAY" ? Server::Answer(request)
                                        : Server::Reply(request, "302 Moved", "Location: " + other.Url() + "\r\n") +
                                              Server::Rtp(1) + Server::Rtp(2);
    });
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    CClientHost host;
    host.sink.on_put = [&] {
        most = std::max(most.load(), ++inside);
        if (other.Count("PLAY") == 0) {
            WaitUntil([&] { return inside.load() > 1; }, 1000);  // long enough for the other server's media
        }
        --inside;
    };
    ASSERT_EQ(0, host.Start(server.Url()));
    EXPECT_TRUE(WaitUntil([&] { return other.Count("PLAY") == 1 && host.sink.Count() > 1; }));
    EXPECT_EQ(1, most.load());
}

// What it sets meanwhile is for the next server; without an engine it can ask for nothing.
TEST_F(CSessionTest, MayBeUsedAndClosedInASinkThatARedirectWaitsFor) {
    int held = 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
        CScriptedServer other(Server::Answer);
        CScriptedServer server([&](const ServerRequest& request) {
            return request.method == "PLAY"
                       ? Server::Reply(request, "302 Moved", "Location: " + other.Url() + "\r\n") + Server::Rtp(1)
                       : Server::Answer(request);
        });
        CClientHost host;
        host.sink.on_put = [&] {
            EXPECT_TRUE(WaitUntil([&] { return host.session->GetSdpInfo() == nullptr; }));
            EXPECT_EQ(-1, host.session->Play(0.0F, 0.0F, 1.0F, false));
            EXPECT_EQ(-1, host.session->SendExtMsg(RTSP_METHOD_OPTIONS, nullptr, nullptr, 0));
            EXPECT_EQ(0, host.session->SetCmdExtKey(RTSP_METHOD_DESCRIBE, "X-Mark", "2"));
            EXPECT_EQ(0, host.session->SetKeepAlive(RTSP_METHOD_GET_PARAMETER));
            host.session->Pause();
            host.Statistics();
            if (attempt % 2 != 0) {
                host.Close();
            }
        };
        ASSERT_EQ(0, host.Start(server.Url()));
        EXPECT_TRUE(
            WaitUntil([&] { return other.Count("PLAY") == 1 || (attempt % 2 != 0 && host.sink.Count() == 1); }));
        EXPECT_EQ(0, host.Count(MSG_RTSP_TEARDOWN));
        EXPECT_TRUE(host.sink.Count() == 0 || other.Count("DESCRIBE") == 0 || other.Holds("X-Mark: 2"));
        held += host.sink.Count() == 1 ? 1 : 0;
    }
    EXPECT_GT(held, 0);  // its receiver may end before it puts
}

TEST_F(CSessionTest, SilentStreamEndsUnlessAHostIsBusyWithIt) {
    CScriptedServer server(Server::Answer);
    CClientHost host;
    std::atomic<bool> holds{true};
    std::atomic<bool> inside{false};
    host.session->SetStreamIdleTimeout(2000);  // two ticks of the test's clock
    host.sink.on_put = [&] {
        inside = true;
        WaitUntil([&] { return !holds; });
    };
    host.on_note = [&](const ClientNote& note) {
        if (note.msg == MSG_RTSP_PLAY_READY) {
            server.SendAll(Server::Rtp(1) + Server::Rtp(2) + Server::Rtp(3));
        }
    };
    ASSERT_EQ(0, host.Start(server.Url()));
    ASSERT_TRUE(WaitUntil([&] { return inside.load(); }));
    const auto ends_in = [&](int rounds) {
        while (rounds-- > 0 && host.Count(MSG_RTSP_TEARDOWN) == 0) {
            AdvanceClock(100);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return host.Count(MSG_RTSP_TEARDOWN) > 0;
    };
    EXPECT_FALSE(ends_in(40));
    holds = false;
    EXPECT_TRUE(ends_in(4000));
    EXPECT_EQ(RTSP_CLIENT_CODE_PROTOCOL, host.EndCode());
    EXPECT_EQ(RTSP_CLIENT_FAILURE_IDLE, host.session->GetFailure());
}

}  // namespace
}  // namespace Kavio::Vidora
