// The command framework on its own: splitting lines, converting tokens, running typed handlers.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "chat/ChatCommand.h"
#include "chat/CommandErrors.h"
#include "chat/CommandService.h"
#include "chat/CommandTokenizer.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {
namespace {
namespace command_framework_test {

// The message every failed conversion below must carry, checked through what() or Message().
constexpr const char* kBadCast = "bad lexical cast: source type value could not be interpreted as target";

struct TokenCase {
  const char* name;
  std::string line;
  std::vector<std::string> tokens;
};

class TokenizeTest : public ::testing::TestWithParam<TokenCase> {};

// TokenizeCommandLine alone: the whole line becomes a token list, with no command lookup.
TEST_P(TokenizeTest, SplitsAsTheChatLineRules) {
  EXPECT_EQ(TokenizeCommandLine(GetParam().line), GetParam().tokens);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TokenizeTest,
    ::testing::Values(TokenCase{"Empty", "", {}}, TokenCase{"Blank", " \t\n ", {}},
                      TokenCase{"Words", "  /kick  bob\tnow ", {"/kick", "bob", "now"}},
                      TokenCase{"Quoted", "/msg bob \"two words\"", {"/msg", "bob", "two words"}},
                      TokenCase{"EscapedQuote", R"("say \"hi\"")", {R"(say "hi")"}},
                      TokenCase{"EscapedBackslash", R"("a\\b")", {R"(a\b)"}},
                      TokenCase{"QuoteInsideWord", R"(a"b c\d)", {R"(a"b)", R"(c\d)"}},
                      TokenCase{"EmptyQuoted", "/x \"\" y", {"/x", "", "y"}},
                      TokenCase{
                          "UnclosedDroppedAndEnds", "/msg bob \"never closed and more", {"/msg", "bob"}},
                      TokenCase{"TrailingBackslashUnclosed", "a \"b\\", {"a"}},
                      TokenCase{"QuotedSlash", "\"/msg\" bob", {"/msg", "bob"}}),
    [](const auto& info) { return std::string(info.param.name); });

// value is a double, which holds every expected int32, uint32 and float value exactly; when ok is
// false, Parse must throw kBadCast.
struct ParseCase {
  const char* name;
  std::string token;
  bool ok;
  double value;
};

template <class T>
void ExpectParse(const ParseCase& c) {
  // A required argument named n; only Parse is exercised here.
  const ChatCommandArgument<T> argument("n", "a number", false);
  if (c.ok) {
    // The expected value is cast to T, so for float 2.5e1 is compared as 25.0f.
    EXPECT_EQ(argument.Parse(c.token), static_cast<T>(c.value)) << c.token;
  } else {
    try {
      argument.Parse(c.token);
      ADD_FAILURE() << "accepted " << c.token;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), kBadCast) << c.token;
    }
  }
}

TEST(ChatCommandArgumentTest, Int32Tokens) {
  // No leading space, fraction or trailing letters; both limits are accepted, and 2147483648 is
  // one past the largest.
  for (const ParseCase& c : {ParseCase{"", "12", true, 12},
                             {"", "+12", true, 12},
                             {"", "-0", true, 0},
                             {"", "-2147483648", true, -2147483648.0},
                             {"", "2147483647", true, 2147483647},
                             {"", "2147483648", false, 0},
                             {"", "12abc", false, 0},
                             {"", "", false, 0},
                             {"", " 1", false, 0},
                             {"", "1.5", false, 0}}) {
    ExpectParse<std::int32_t>(c);
  }
}

TEST(ChatCommandArgumentTest, Uint32TokensRefuseSignsThatWouldWrap) {
  // A minus sign is refused even on -0, so no negative token wraps to a large unsigned value;
  // 4294967296 is one past the largest.
  for (const ParseCase& c : {ParseCase{"", "5", true, 5},
                             {"", "+5", true, 5},
                             {"", "4294967295", true, 4294967295.0},
                             {"", "-5", false, 0},
                             {"", "-1", false, 0},
                             {"", "-0", false, 0},
                             {"", "4294967296", false, 0},
                             {"", "99999999999", false, 0},
                             {"", "x", false, 0}}) {
    ExpectParse<std::uint32_t>(c);
  }
}

TEST(ChatCommandArgumentTest, FloatTokens) {
  // Exponents are accepted, but one without digits, as in 1e or 2.5e+, is not.
  for (const ParseCase& c : {ParseCase{"", "2.5e1", true, 25},
                             {"", "-1.5", true, -1.5},
                             {"", "3", true, 3},
                             {"", "1e", false, 0},
                             {"", "2.5e+", false, 0},
                             {"", "abc", false, 0}}) {
    ExpectParse<float>(c);
  }
}

// The handler's values, as last called.
struct Seen {
  // calls shows whether the handler ran, so a failed parse can be shown to have left it unrun.
  int calls = 0;
  std::string name;
  std::uint32_t amount = 0;
};

std::shared_ptr<ChatCommandBase> MakeAward(Seen& seen) {
  // amount is optional with default 7; the handler captures seen by reference, so seen must
  // outlive the command.
  return std::make_shared<ChatCommand<std::string, std::uint32_t>>(
      "award", kEveryone, rivo::RunsOn::Strand,
      ChatCommand<std::string, std::uint32_t>::Arguments{{"username", "Who"},
                                                         {"amount", "How much", true, 7}},
      [&seen](rivo::DualConnection&, const std::string& name, const std::uint32_t& amount) {
        ++seen.calls;
        seen.name = name;
        seen.amount = amount;
      });
}

// A connection that is never started: the handlers here only need the reference.
rivo::DualConnection& NoConnection() {
  static rivo::DualConnection unstarted(1);
  return unstarted;
}

TEST(ChatCommandTest, ConvertsTokensInOrderAndIgnoresExtras) {
  Seen seen;
  const auto award = MakeAward(seen);
  // Tokens are matched to arguments in order; tokens past the last argument are ignored.
  award->ExecuteText(NoConnection(), "bob 12 extra tokens");
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.name, "bob");
  EXPECT_EQ(seen.amount, 12u);

  // amount is left out, so the handler gets its default, 7.
  award->ExecuteText(NoConnection(), "amy");
  EXPECT_EQ(seen.name, "amy");
  EXPECT_EQ(seen.amount, 7u) << "a left-out optional argument takes its default";
}

TEST(ChatCommandTest, ReportsTheFirstFailureWithItsFields) {
  Seen seen;
  const auto award = MakeAward(seen);
  try {
    // No tokens at all: the missing first argument is reported as a CommandParseError naming the
    // command.
    award->Execute(NoConnection(), {});
    ADD_FAILURE();
  } catch (const CommandParseError& e) {
    EXPECT_EQ(e.CommandName(), "award");
    EXPECT_EQ(e.Message(), "Missing argument [username]");
    EXPECT_STREQ(e.what(), "Command [award] parse failed: 'Missing argument [username]'");
  }
  try {
    // -5 fails the unsigned conversion, reported as an ArgumentParseError naming the argument; the
    // handler runs in neither case.
    award->ExecuteText(NoConnection(), "bob -5");
    ADD_FAILURE();
  } catch (const ArgumentParseError& e) {
    EXPECT_EQ(e.ArgumentName(), "amount");
    EXPECT_EQ(e.Message(), kBadCast);
    EXPECT_EQ(std::string(e.what()), std::string("Argument [amount] parse failed: '") + kBadCast + "'");
  }
  EXPECT_EQ(seen.calls, 0);
}

// Free text, as a message or a reason is: the rest of the line as typed, or the quoted text alone.
TEST(ChatCommandTest, FreeTextTakesTheRestOfTheLineOrTheQuotedTextAlone) {
  constexpr const char* kTextAfterQuote = "text follows its closing quote; quote all of it or none";
  struct Case {
    std::string line;
    std::string reason;  // the value the handler gets
    std::string error;   // or the parse error's message
  };
  // Unquoted text is taken as typed, trimmed only at its ends, with inner quotes and backslashes
  // kept; text opening with a quote is one escaped token after which only whitespace may follow; a
  // lone unclosed quote leaves the argument missing.
  const Case cases[] = {
      {"bob wall riding at the docks", "wall riding at the docks", ""},
      {"bob   wall\triding  at\t", "wall\triding  at", ""},
      {"bob it's 5\" long \"or so", "it's 5\" long \"or so", ""},
      {"bob \\n \\", "\\n \\", ""},
      {"bob \"wall riding\"", "wall riding", ""},
      {"bob \"say \\\"hi\\\"\"  ", "say \"hi\"", ""},
      {"bob \"\"", "", ""},
      {"bob \"wall\" riding", "", kTextAfterQuote},
      {"bob \"wall\" \"riding\"", "", kTextAfterQuote},
      {"bob \"wall\" \"never closed", "", kTextAfterQuote},
      {"bob", "", "Missing argument [reason]"},
      {"bob \"never closed", "", "Missing argument [reason]"},
  };
  std::string seen;
  // kRestOfLine makes reason free text, which only the last argument may be.
  ChatCommand<std::string, std::string> kick(
      "kick", kEveryone, rivo::RunsOn::Strand, {{"username", "Who"}, {"reason", "Why", kRestOfLine}},
      [&seen](rivo::DualConnection&, const std::string& name, const std::string& reason) {
        EXPECT_EQ(name, "bob");
        seen = reason;
      });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Reset for each case, so a case that throws can be told from one that ran.
    seen = "not run";
    try {
      kick.ExecuteText(NoConnection(), c.line);
      EXPECT_EQ(c.error, "");
      EXPECT_EQ(seen, c.reason);
    } catch (const ArgumentParseError& e) {
      EXPECT_EQ(e.ArgumentName(), "reason");
      EXPECT_EQ(e.Message(), c.error);
      EXPECT_EQ(seen, "not run");
    } catch (const CommandParseError& e) {
      EXPECT_EQ(e.Message(), c.error);
      EXPECT_EQ(seen, "not run");
    }
  }
}

TEST(ChatCommandTest, OnlyTheLastArgumentMayBeFreeText) {
  using Command = ChatCommand<std::string, std::string>;
  // kRestOfLine on the first of two arguments makes the constructor throw invalid_argument.
  EXPECT_THROW(
      Command("bad", kEveryone, rivo::RunsOn::Strand, {{"text", "Why", kRestOfLine}, {"name", "Who"}},
              [](rivo::DualConnection&, const std::string&, const std::string&) {}),
      std::invalid_argument);
}

TEST(ChatCommandTest, DescribesItsArguments) {
  Seen seen;
  // GetArguments reports each argument's name, description and whether it is optional, in
  // declaration order.
  const auto arguments = MakeAward(seen)->GetArguments();
  ASSERT_EQ(arguments.size(), 2u);
  EXPECT_EQ(arguments[0].name, "username");
  EXPECT_FALSE(arguments[0].optional);
  EXPECT_EQ(arguments[1].description, "How much");
  EXPECT_TRUE(arguments[1].optional);
}

TEST(ChatCommandTest, WithoutArgumentsRunsWhateverFollowsAndEmptyHandlerRaises) {
  int calls = 0;
  ChatCommand<> ping("ping", kEveryone, rivo::RunsOn::Strand, {},
                     [&calls](rivo::DualConnection&) { ++calls; });
  // A command without arguments ignores all of its text, quotes included.
  ping.ExecuteText(NoConnection(), "any \"thing\" at all");
  EXPECT_EQ(calls, 1);
  ChatCommand<> empty("empty", kEveryone, rivo::RunsOn::Strand, {}, {});
  // An empty handler is accepted at construction and throws bad_function_call only when the
  // command runs.
  EXPECT_THROW(empty.Execute(NoConnection(), {}), std::bad_function_call);
}

TEST(CommandServiceTest, FindsExactNamesAndKeepsTheLastRegistration) {
  CommandService commands;
  int first = 0;
  int second = 0;
  // Registering the same name twice: the second handler replaces the first.
  commands.Register({CommandRow<>("msg", kEveryone, rivo::RunsOn::Strand, {},
                                  [&first](rivo::DualConnection&) { ++first; })});
  commands.Register({CommandRow<>("msg", kEveryone, rivo::RunsOn::Strand, {},
                                  [&second](rivo::DualConnection&) { ++second; })});
  commands.FindCommand("msg")->Execute(NoConnection(), {});
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  // Lookup is by exact, case-sensitive name; a miss gives nullptr.
  EXPECT_EQ(commands.FindCommand("MSG"), nullptr);
  EXPECT_EQ(commands.FindCommand("nobody"), nullptr);
  EXPECT_EQ(commands.FindCommand("nobody"), nullptr);
}

}  // namespace command_framework_test
}  // namespace
}  // namespace vek::server
