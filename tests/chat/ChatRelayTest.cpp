// Chat lines over loopback to the whole server: the relay to every connection, the line bounds, the command
// answers, private messages, mutes and the log line.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/ChatTestServer.h"
#include "support/WaitFor.h"

namespace vek::test {
namespace {
namespace chat_relay_test {

// The message every failed number conversion carries; BadNumber puts it inside the reply a sender
// gets for a token that does not convert.
constexpr const char* kBadCast = "bad lexical cast: source type value could not be interpreted as target";

// A line the client sends after the case: the next thing it receives must be this line, relayed,
// so nothing else was sent to it in between.
void ExpectNothingMoreFor(ChatTestServer::Client& client) {
  // Relayed public lines come back to their sender too, so this marker is the next thing read
  // unless something else was queued for the client before it.
  ChatTestServer::Say(client, "end of case");
  // ReadChat throws on a closed connection or a packet of another type, so a stray packet of any
  // kind also fails the case.
  EXPECT_EQ(ReadChat(*client.tcp), (ReceivedChat{client.id, "end of case"}));
}

bool LogHas(const ChatTestServer& server, const std::string& line) {
  // Polls until the line appears or WaitFor gives up, so a line the server writes after the
  // client's send has returned is still found.
  return WaitFor([&] { return server.Log().Contains(line); });
}

// Whether the server logs that a connection ended on this error.
bool LogsEndBy(const ChatTestServer& server, const std::string& error) {
  // Only the end of each line is compared, so whatever the server writes before this phrase does
  // not affect the match.
  const std::string ending = "disconnected due to an exception: " + error;
  return WaitFor([&] {
    for (const std::string& line : server.Log().Lines()) {
      // The length check comes first: for a shorter line the start offset would wrap around as an
      // unsigned value and compare would throw.
      if (line.size() >= ending.size() &&
          line.compare(line.size() - ending.size(), ending.size(), ending) == 0) {
        return true;
      }
    }
    return false;
  });
}

// The sender, another player and a connection that never signed in all get the line under the
// sender's connection id.
TEST(ChatRelay, PublicLineReachesEveryConnectionWithTheSendersId) {
  ChatTestServer server;
  auto alice = server.Connect("alice");
  auto bob = server.Connect("bob");
  // No name: the connection is accepted but gets no player components, so it is not signed in.
  auto stranger = server.Connect(std::nullopt);

  ChatTestServer::Say(alice, "hello all");
  const ReceivedChat expected{alice.id, "hello all"};
  EXPECT_EQ(ReadChat(*alice.tcp), expected);
  EXPECT_EQ(ReadChat(*bob.tcp), expected);
  EXPECT_EQ(ReadChat(*stranger.tcp), expected);
  // alice is the first connection, so her id is 1 and the log shows alice@1.
  EXPECT_TRUE(LogHas(server, "[info] [alice@1] hello all"));
  // Other events (the sign-ins) go to telemetry too.
  const auto chat_post = [&]() -> std::optional<HttpPost> {
    for (const HttpPost& post : server.Telemetry().Posts()) {
      if (post.path == "/api/vek/v1/telemetry/game/server/chat_message_sent") return post;
    }
    return std::nullopt;
  };
  ASSERT_TRUE(WaitFor([&] { return chat_post().has_value(); }));
  // message_length is 9, the byte count of "hello all".
  EXPECT_EQ(chat_post()->body, R"({"author":"alice","message_length":9})");
}

TEST(ChatRelay, LineOfTheLongestLengthIsRelayedUnchanged) {
  ChatTestServer server;
  auto alice = server.Connect("alice");
  // 512 bytes is the longest accepted line; the OneByteTooLong case shows that 513 ends the
  // connection.
  const std::string longest(512, 'x');
  ChatTestServer::Say(alice, longest);
  EXPECT_EQ(ReadChat(*alice.tcp), (ReceivedChat{alice.id, longest}));
}

TEST(ChatRelay, ControlCharactersCannotForgeALogLine) {
  ChatTestServer server;
  auto alice = server.Connect("al\rice");
  // The name holds a carriage return and the text a line feed and an escape byte. Players get them
  // unchanged, the log gets backslash escapes instead.
  const std::string text = "hi\n[fake] line\x1b";
  ChatTestServer::Say(alice, text);
  EXPECT_EQ(ReadChat(*alice.tcp), (ReceivedChat{alice.id, text})) << "players see the text as typed";
  EXPECT_TRUE(LogHas(server, "[info] [al\\rice@1] hi\\n[fake] line\\x1b"));
  // No captured line may hold a raw line feed or start with the forged tag, which a raw line feed
  // would have allowed.
  for (const std::string& line : server.Log().Lines()) {
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_NE(line.rfind("[fake]", 0), 0u) << line;
  }
}

// A line that makes the server end its sender's connection; signed_in decides whether the sender
// gets player components first.
struct ClosingCase {
  const char* name;
  bool signed_in;
  std::string text;
  // The exception that ended the connection.
  std::string error;
};

void PrintTo(const ClosingCase& c, std::ostream* os) {
  *os << c.name;
}

// The empty line and the 513-byte line both fail while the packet's message field is read, so both
// end with this same error.
constexpr const char* kBadChatLine =
    "quorvex::serializer.read_object: field 'vek::packets::chat::ChatMessage.message' caught exception - "
    "Constraint not satisfied";

class ChatClosing : public ::testing::TestWithParam<ClosingCase> {};

TEST_P(ChatClosing, EndsTheConnectionWithoutRelaying) {
  const ClosingCase& c = GetParam();
  ChatTestServer server;
  auto sender = c.signed_in ? server.Connect("alice") : server.Connect(std::nullopt);
  auto bob = server.Connect("bob");
  ChatTestServer::Say(sender, c.text);
  // The sender's connection must close, and the log must show the case's error as the reason.
  EXPECT_TRUE(sender.tcp->WaitClosed());
  EXPECT_TRUE(LogsEndBy(server, c.error));
  // bob's next line must be his own marker, so nothing from the closed sender was relayed to him.
  ExpectNothingMoreFor(bob);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ChatClosing,
    ::testing::Values(ClosingCase{"Empty", true, "", kBadChatLine},
                      ClosingCase{"OneByteTooLong", true, std::string(513, 'x'), kBadChatLine},
                      ClosingCase{
                          "NotSignedIn", false, "hello",
                          "Componentable: Component class vek::server::components::SignedPlayer not found"}),
    [](const auto& info) { return std::string(info.param.name); });

// replies are read in order, each with sender id 0; rcon gives alice administrator components for
// the case that needs rights.
struct CommandCase {
  const char* name;
  std::string line;
  std::vector<std::string> replies;
  bool rcon = false;
};

void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << c.name;
}

// What the target of alice's /msg receives; the reply hint always names alice, the sender.
std::string PrivateFromAlice(const std::string& message) {
  return "Private message from alice:\n    " + message +
         "\nYou can reply by typing /msg alice <YOUR MESSAGE>";
}

// The sender's confirmation; it repeats the target as typed, so /msg ALICE confirms to ALICE.
std::string SentTo(const std::string& target, const std::string& message) {
  return "Sent a private message to " + target + ":\n    " + message;
}

// e.g. BadNumber("amount") gives "Invalid argument [amount]: " followed by kBadCast and a full
// stop.
std::string BadNumber(const std::string& argument) {
  return "Invalid argument [" + argument + "]: " + kBadCast + ".";
}

class CommandLines : public ::testing::TestWithParam<CommandCase> {};

// alice types the line to herself; she alone gets the replies, from the server, and nothing is
// relayed or logged.
TEST_P(CommandLines, AnswerTheSenderAlone) {
  const CommandCase& c = GetParam();
  ChatTestServer server;
  auto alice = server.Connect("alice", c.rcon ? PlayerComponents::Admin() : PlayerComponents{});
  auto bob = server.Connect("bob");
  ChatTestServer::Say(alice, c.line);
  // Replies come from the server itself, hence sender id 0.
  for (const std::string& reply : c.replies) EXPECT_EQ(ReadChat(*alice.tcp), (ReceivedChat{0, reply}));
  ExpectNothingMoreFor(alice);
  // bob's first line is alice's marker, relayed publicly, so neither the command nor its replies
  // reached him.
  EXPECT_EQ(ReadChat(*bob.tcp), (ReceivedChat{alice.id, "end of case"})) << "bob was sent nothing before";
  // A command line is never logged as chat, whatever its outcome.
  EXPECT_FALSE(server.Log().Contains("[info] [alice@1] " + c.line));
}

// An unclosed quote drops the rest of the line, so the message counts as missing;
// ParsedBeforeRights shows a bad token is reported before rights are checked; an unsigned value
// refuses a minus sign and 4294967296, one past its largest value.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLines,
    ::testing::Values(
        CommandCase{"LoneSlash", "/", {"Unknown command: /"}},
        CommandCase{"NamesAreCaseSensitive", "/MSG alice hi", {"Unknown command: /MSG"}},
        CommandCase{"Unknown", "/nosuch thing", {"Unknown command: /nosuch"}},
        CommandCase{"Msg", "/msg alice hi", {PrivateFromAlice("hi"), SentTo("alice", "hi")}},
        CommandCase{"MsgQuoted",
                    "/msg alice \"two words\"",
                    {PrivateFromAlice("two words"), SentTo("alice", "two words")}},
        CommandCase{"MsgUnquotedTakesTheRestOfTheLine",
                    "/msg alice two words\tas  typed ",
                    {PrivateFromAlice("two words\tas  typed"), SentTo("alice", "two words\tas  typed")}},
        CommandCase{"MsgWordsAfterTheQuotedText",
                    "/msg alice \"two words\" more",
                    {"Invalid argument [message]: text follows its closing quote; quote all of it or none."}},
        CommandCase{"MsgNameInOtherCase", "/msg ALICE hi", {PrivateFromAlice("hi"), SentTo("ALICE", "hi")}},
        CommandCase{
            "QuotedCommandWord", "\"/msg\" alice hi", {PrivateFromAlice("hi"), SentTo("alice", "hi")}},
        CommandCase{"LeadingSpaces", "   /msg alice hi", {PrivateFromAlice("hi"), SentTo("alice", "hi")}},
        CommandCase{"MsgUnknownTarget", "/msg Nobody hi", {"Error: player 'Nobody' not found"}},
        CommandCase{
            "MissingFirstArgument", "/msg", {"Error parsing command /msg: Missing argument [target_name]."}},
        CommandCase{
            "MissingArgument", "/msg alice", {"Error parsing command /msg: Missing argument [message]."}},
        CommandCase{"UnterminatedQuote",
                    "/msg alice \"never closed",
                    {"Error parsing command /msg: Missing argument [message]."}},
        CommandCase{"BadNumber", "/num 12abc", {BadNumber("value")}},
        CommandCase{"SignedNumber", "/num -12", {" ! value -12"}},
        CommandCase{"NegativeUnsigned", "/amount -5", {BadNumber("amount")}},
        CommandCase{"UnsignedOutOfRange", "/amount 4294967296", {BadNumber("amount")}},
        CommandCase{"ExtraTokensIgnored", "/amount +5 and more", {" ! amount 5"}},
        CommandCase{"NoRights", "/admin-num 3", {" ! You don't have permission to perform this action."}},
        CommandCase{"ParsedBeforeRights", "/admin-num three", {BadNumber("value")}},
        CommandCase{"WithRights", "/admin-num 3", {" ! admin 3"}, true},
        CommandCase{"HandlerFailure",
                    "/throw",
                    {"Caught exception while executing this command: 'the command failed'."}},
        CommandCase{"HandlerUnknownFailure",
                    "/throw-int",
                    {"Caught unknown exception while executing this command."}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrivateMessage, ReachesTheTargetAndConfirmsToTheSender) {
  ChatTestServer server;
  auto alice = server.Connect("alice");
  // Bob signs in as "Bob" but alice types "bob": the target lookup ignores case, and the
  // confirmation repeats the name as typed.
  auto bob = server.Connect("Bob");
  ChatTestServer::Say(alice, "/msg bob \"see you\"");
  EXPECT_EQ(ReadChat(*bob.tcp), (ReceivedChat{0, PrivateFromAlice("see you")}));
  EXPECT_EQ(ReadChat(*alice.tcp), (ReceivedChat{0, SentTo("bob", "see you")}));
  ExpectNothingMoreFor(bob);
  // alice's next line is bob's marker, so only the confirmation reached her before it.
  EXPECT_EQ(ReadChat(*alice.tcp), (ReceivedChat{bob.id, "end of case"})) << "alice was sent nothing before";
}

// alice carries two mutes; the refusal quotes the reason of the later one. Public lines, blank
// ones included, are refused, while /msg still runs.
TEST(Mute, RefusesPublicLinesWithTheLatestReasonWhileCommandsRun) {
  ChatTestServer server;
  auto alice =
      server.Connect("alice", PlayerComponents::Muted({MuteWithReason("first"), MuteWithReason("spamming")}));
  auto bob = server.Connect("bob");
  const ReceivedChat refused{0, "! You are currently muted! Latest mute reason: 'spamming'"};

  ChatTestServer::Say(alice, "hello");
  EXPECT_EQ(ReadChat(*alice.tcp), refused);
  ChatTestServer::Say(alice, "   ");
  EXPECT_EQ(ReadChat(*alice.tcp), refused) << "a muted player's blank line is refused too";
  ChatTestServer::Say(alice, "/msg bob still here");
  EXPECT_EQ(ReadChat(*bob.tcp), (ReceivedChat{0, PrivateFromAlice("still here")}));
  EXPECT_EQ(ReadChat(*alice.tcp), (ReceivedChat{0, SentTo("bob", "still here")}));

  ExpectNothingMoreFor(bob);
  // A refused line is never logged as chat.
  EXPECT_FALSE(server.Log().Contains("[info] [alice@1] hello"));
}

// A blank line from an unmuted player is neither relayed nor answered: each client's next line is
// alice's marker.
TEST(ChatRelay, BlankLineFromAnUnmutedPlayerDoesNothing) {
  ChatTestServer server;
  auto alice = server.Connect("alice");
  auto bob = server.Connect("bob");
  ChatTestServer::Say(alice, " \t ");
  ExpectNothingMoreFor(alice);
  EXPECT_EQ(ReadChat(*bob.tcp), (ReceivedChat{alice.id, "end of case"}));
}

}  // namespace chat_relay_test
}  // namespace
}  // namespace vek::test
