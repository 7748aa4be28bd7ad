// Free text at the end of a command (a message, a reason) as players and administrators type it:
// without quotes it is the rest of the line, every word kept; in quotes it is the quoted text, and
// words after the closing quote are refused rather than dropped.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "admincmd/CommandTestServer.h"
#include "core/BanType.h"
#include "login/BanService.h"
#include "wire/packets/core.h"
#include "wire/packets/players.h"

namespace vek::test {
namespace {
namespace free_text_arguments_test {

using Lines = std::vector<std::string>;
using Client = ChatTestServer::Client;

// Where the text shows.
enum class Shown { PrivateMessage, Broadcast, KickReason, BanReason, MuteReason };

struct FreeTextCase {
  const char* name;
  Shown shown;
  std::string line;
  std::string text;
};

void PrintTo(const FreeTextCase& c, std::ostream* os) {
  *os << c.name;
}

testclient::ClientOptions PassingOverRoster() {
  testclient::ClientOptions options;
  options.passed_over = {packets::players::PlayerJoined::packet_type,
                         packets::players::PlayerLeft::packet_type};
  return options;
}

class FreeText : public ::testing::TestWithParam<FreeTextCase> {
 protected:
  // What the typed line's text became, read where it shows.
  std::string Shows(Client& bob) {
    switch (GetParam().shown) {
      case Shown::PrivateMessage: {
        const std::string prefix = "Private message from admin:\n    ";
        const std::string text = ReadChat(*bob.tcp).text;
        if (text.rfind(prefix, 0) != 0) return "not a private message: " + text;
        return text.substr(prefix.size(), text.find("\nYou can reply") - prefix.size());
      }
      case Shown::Broadcast:
        return ReadChat(*bob.tcp).text;
      case Shown::KickReason:
        return bob.tcp->Expect<packets::core::NotifyDisconnect>().body.reason;
      case Shown::BanReason: {
        const auto bans = server_.Bans().GetActiveBansOfType(BanType::Username, "bob");
        return bans.empty() ? "no ban" : bans.front().reason;
      }
      case Shown::MuteReason:
        return server_.Answer(bob, "hello").at(0);
    }
    return "";
  }

  CommandTestServer server_;
};

TEST_P(FreeText, KeepsEveryWordTyped) {
  const FreeTextCase& c = GetParam();
  auto admin = server_.Chat().Connect("admin", PlayerComponents::Admin(), PassingOverRoster());
  auto bob = server_.Chat().Connect("bob", {}, PassingOverRoster());
  const Lines answer = server_.Answer(admin, c.line);
  EXPECT_EQ(Shows(bob), c.text) << "the answer was: " << (answer.empty() ? "" : answer.front());
}

const std::string kMuted = "! You are currently muted! Latest mute reason: ";

INSTANTIATE_TEST_SUITE_P(
    EachCommand, FreeText,
    ::testing::Values(
        FreeTextCase{"MsgUnquoted", Shown::PrivateMessage, "/msg bob thanks for the tip",
                     "thanks for the tip"},
        FreeTextCase{"MsgSpacingAndQuotesAsTyped", Shown::PrivateMessage,
                     "/msg bob  it is 5\" long,\tsay \"wait  ", "it is 5\" long,\tsay \"wait"},
        FreeTextCase{"MsgQuoted", Shown::PrivateMessage, "/msg bob \"see you at the track\"",
                     "see you at the track"},
        FreeTextCase{"BroadcastUnquoted", Shown::Broadcast, "/broadcast Race at nine tonight",
                     "[SERVER] Race at nine tonight"},
        FreeTextCase{"KickUnquoted", Shown::KickReason, "/kick bob wall riding at the docks",
                     "wall riding at the docks"},
        FreeTextCase{"KickQuoted", Shown::KickReason, "/kick bob \"wall riding\"", "wall riding"},
        FreeTextCase{"BanUnquoted", Shown::BanReason, "/ban bob wall riding", "wall riding"},
        FreeTextCase{"MuteUnquoted", Shown::MuteReason, "/mute bob flood  again", kMuted + "'flood  again'"}),
    [](const auto& info) { return std::string(info.param.name); });

// Words after a quoted text: which the administrator meant cannot be told, so nothing is done and
// she is told how to type it.
TEST(FreeTextAfterAQuote, IsRefusedAndNothingIsDone) {
  CommandTestServer server;
  auto admin = server.Chat().Connect("admin", PlayerComponents::Admin(), PassingOverRoster());
  auto bob = server.Chat().Connect("bob", {}, PassingOverRoster());
  const std::string refusal =
      "Invalid argument [reason]: text follows its closing quote; quote all of it or none.";
  EXPECT_EQ(server.Answer(admin, "/kick bob \"wall riding\" at the docks"), Lines{refusal});
  EXPECT_EQ(server.Answer(admin, "/ban bob \"wall\" riding"), Lines{refusal});
  EXPECT_EQ(server.Answer(admin, "/msg bob \"hi\" there"),
            Lines{"Invalid argument [message]: text follows its closing quote; quote all of it or none."});
  EXPECT_TRUE(server.Bans().GetActiveBansOfType(BanType::Username, "bob").empty());
  EXPECT_EQ(server.Answer(bob, "still here"), Lines{"still here"})
      << "bob is neither kicked nor banned nor messaged";
}

}  // namespace free_text_arguments_test
}  // namespace
}  // namespace vek::test
