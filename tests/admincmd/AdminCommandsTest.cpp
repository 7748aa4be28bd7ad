// The administrators' commands over loopback: an administrator client, players, and what each of
// them sees, with the stores and the log behind them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "admincmd/CommandTestServer.h"
#include "core/BanType.h"
#include "core/PlayerService.h"
#include "core/components/ChatMuteStateComponent.h"
#include "core/components/SignedPlayer.h"
#include "core/components/SpawnOverrideComponent.h"
#include "login/BanService.h"
#include "login/IdentityService.h"
#include "support/WaitFor.h"
#include "testclient/SignIn.h"
#include "wire/packets/control.h"
#include "wire/packets/core.h"
#include "wire/packets/players.h"
#include "wire/rivo/DualConnection.h"

namespace vek::test {
namespace {
namespace admin_commands_test {

using Lines = std::vector<std::string>;
using server::components::SignedPlayer;
using Client = ChatTestServer::Client;

// The reply to a target name that matches no online player, used by /tp with an unknown first
// name.
constexpr std::string_view kNotFound =
    " ! The target player couldn't be found. Please check your spelling and try again.";

// Google Test builds a new fixture for each test, so every test starts with its own server, stores
// and log.
class AdminCommands : public ::testing::Test {
 protected:
  // The players' clients pass over the arrivals and departures of others.
  static testclient::ClientOptions PassingOverRoster() {
    // Without this, each later Connect would put a roster notice among the packets a test expects.
    testclient::ClientOptions options;
    options.passed_over = {packets::players::PlayerJoined::packet_type,
                           packets::players::PlayerLeft::packet_type};
    return options;
  }
  Client Admin(const std::string& name = "admin") {
    // PlayerComponents::Admin() gives the rights; "admin" is the name the log lines below expect.
    return server_.Chat().Connect(name, PlayerComponents::Admin(), PassingOverRoster());
  }
  // No components, so no rights: these clients get the "denied" replies.
  Client Player(const std::string& name) { return server_.Chat().Connect(name, {}, PassingOverRoster()); }
  // Looks up the server's side of the client's connection; the tests read and set state there.
  std::shared_ptr<SignedPlayer> PlayerOf(const Client& client) {
    return server_.Connection(client)->GetComponent<SignedPlayer>();
  }
  void PlaceAt(const Client& client, const lm::Vec3& position) {
    // Stored with sequence 1 on a player with no sync yet; /tp, /tpall and /info read this
    // position.
    SyncState state{};
    state.SetWorldPosition(position);
    PlayerOf(client)->StoreSyncIfNewer(1, state);
  }
  void Spawn(const Client& client, std::uint32_t model, float handling) {
    // Both the current and the spawned vehicle are set, so the player counts as spawned, and the
    // tuning tests start from this handling.
    server::components::PlayerVehicle vehicle{model, {}};
    vehicle.customization.tuning.handling = handling;
    PlayerOf(client)->SetCurrentVehicle(vehicle);
    PlayerOf(client)->SetSpawnedVehicle(vehicle);
  }
  bool Logged(const std::string& line) {
    // False when the line does not show up before WaitFor gives up.
    return WaitFor([&] { return server_.Chat().Log().Contains("[info] " + line); });
  }

  CommandTestServer server_;
};

// A line that does not parse gets its parse error even from a player without rights; one that
// parses gets "denied" instead. The last loop checks that none of them reached the administrators'
// log.
TEST_F(AdminCommands, ParseErrorsComeBeforeTheRightsTest) {
  auto player = Player("bob");
  const std::string denied = " ! You don't have permission to perform this action.";
  const std::vector<std::pair<std::string, Lines>> cases = {
      {"/kick bob cheating", {denied}},
      {"/kick", {"Error parsing command /kick: Missing argument [username]."}},
      {"/tp bob", {denied}},
      {"/respawn bob car_a", {denied}},
      {"/update-tuning bob handling set",
       {"Error parsing command /update-tuning: Missing argument [value]."}},
      {"/update-tuning bob handling set x",
       {"Invalid argument [value]: bad lexical cast: source type value could not be interpreted as target."}},
      {"/reload-races", {denied}},
      {"/reload-roles", {"Error parsing command /reload-roles: Missing argument [username]."}},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(server_.Answer(player, line), expected) << line;
  for (const std::string& line : server_.Chat().Log().Lines()) {
    EXPECT_EQ(line.find("Administrator '"), std::string::npos) << line;
  }
}

TEST_F(AdminCommands, KickTellsThePlayerTheReason) {
  auto admin = Admin();
  auto bob = Player("bob");
  // "BOB" finds bob: the reply echoes the typed name, and the second kick, after bob left, finds
  // nobody.
  EXPECT_EQ(server_.Answer(admin, "/kick BOB \"wall riding\""),
            Lines{"Succesfully kicked player 'BOB' (ip=127.0.0.1)"});
  EXPECT_EQ(bob.tcp->Expect<packets::core::NotifyDisconnect>().body.reason, "wall riding");
  EXPECT_TRUE(bob.tcp->WaitClosed());
  EXPECT_TRUE(Logged("Administrator 'admin' kicked player 'BOB':127.0.0.1"));
  EXPECT_EQ(server_.Answer(admin, "/kick bob again"), Lines{"Player 'bob' not found"});
}

TEST_F(AdminCommands, BanCoversTheWholeIdentityAndUnbanExpiresIt) {
  auto& identities = server_.Identities();
  identities.RecordRelationship("bob", "10.0.0.1", "hw1");
  identities.RecordRelationship("bob", "10.0.0.2", "hw1");
  identities.RecordRelationship("carl", "10.0.0.2", "hw1");
  auto admin = Admin();
  auto bob = Player("bob");
  // The administrator signed in from bob's address and machine (every client here does): those are
  // left out.
  EXPECT_EQ(server_.Answer(admin, "/ban bob spam"),
            (Lines{"Succesfully performed IS/Dravlok on identity 'bob' - 5 ban records added",
                   "Names banned: [bob, carl]",
                   "Left out as your own (a ban never reaches the administrator who types it): 1 "
                   "address(es), 1 machine(s)"}));
  EXPECT_EQ(bob.tcp->Expect<packets::core::NotifyDisconnect>().body.reason, "IS/Dravlok invoked");
  EXPECT_TRUE(
      Logged("Administrator 'admin' performed IS/Dravlok on identity 'bob': spam (5 ban records added)"));
  // Carl is banned by name though only bob was typed.
  EXPECT_EQ(server_.Bans().GetActiveBansOfType(BanType::Username, "carl").size(), 1u);

  // Unban finds the same identity from carl and lifts all five records.
  EXPECT_EQ(server_.Answer(admin, "/unban carl"),
            (Lines{"Success: removed 5 ban record(s)", "Names let back in: [bob, carl]"}));
  EXPECT_TRUE(Logged("Administrator 'admin' performed IS/Resurrect on identity 'carl' (removed 5 records)"));
  EXPECT_EQ(server_.Answer(admin, "/unban carl"), Lines{"The identity specified has no ban entries"});
  // An unknown name bans nothing rather than falling back to anything.
  EXPECT_EQ(server_.Answer(admin, "/ban nobody x"),
            Lines{"Player 'nobody' is neither online nor known from a sign-in; nobody was banned"});
}

TEST_F(AdminCommands, BanNeverReachesTheAdministratorWhoTypesIt) {
  auto& identities = server_.Identities();
  identities.RecordRelationship("bob", "10.0.0.1", "hw1");
  // She once signed in from bob's address (a household, a LAN), on her own machine.
  identities.RecordRelationship("ada", "10.0.0.1", "hwA");
  identities.RecordRelationship("ada", "10.0.0.5", "hwA");
  auto admin = Admin("ada");
  auto bob = Player("bob");
  const std::string left_out =
      "Left out as your own (a ban never reaches the administrator who types it): names [ada], 3 "
      "address(es), 2 machine(s)";
  EXPECT_EQ(server_.Answer(admin, "/ban bob spam"),
            (Lines{"Succesfully performed IS/Dravlok on identity 'bob' - 2 ban records added",
                   "Names banned: [bob]", left_out}));
  EXPECT_EQ(bob.tcp->Expect<packets::core::NotifyDisconnect>().body.reason, "IS/Dravlok invoked");
  EXPECT_TRUE(server_.Bans().GetActiveBansOfType(BanType::Username, "ada").empty());

  // She leaves and comes back as herself, and can still lift the ban.
  admin.tcp.reset();
  // Her first session must be gone from the roster before she signs in as ada again.
  ASSERT_TRUE(WaitFor([&] { return server_.Chat().Players()->FindPlayerByName("ada") == nullptr; }));
  auto again = Admin("ada");
  EXPECT_EQ(server_.Answer(again, "/unban bob"),
            (Lines{"Success: removed 2 ban record(s)", "Names let back in: [bob]"}));

  // Her own name, typed in other letters, is refused: meant for another name, it would ban her
  // household without her. Nothing is banned, and she stays.
  const std::size_t stored = server_.Bans().GetAllBans().size();
  // The stored count is taken first, so the check below proves nothing was added.
  EXPECT_EQ(server_.Answer(again, "/ban ADA x"),
            Lines{"Nothing was banned: 'ADA' is your own name, and a ban never reaches the administrator who "
                  "types it"});
  EXPECT_EQ(server_.Bans().GetAllBans().size(), stored);
  EXPECT_TRUE(server_.Bans().GetActiveBansOfType(BanType::Username, "bob").empty());
  EXPECT_NE(server_.Chat().Players()->FindPlayerByName("ada"), nullptr);
}

TEST_F(AdminCommands, BanFindsThePlayerAsKickDoesAndRefusesANameThatFindsNobody) {
  server_.Identities().RecordRelationship("g2", "10.0.0.7", "hw7");
  auto admin = Admin();
  auto g2 = Player("g2");
  auto bystander = Player("eve");
  // Every client here signs in from one address and machine: g2's, which are the administrator's
  // own, are left out.
  EXPECT_EQ(
      server_.Answer(admin, "/ban G2 x"),
      (Lines{"Succesfully performed IS/Dravlok on identity 'G2' - 3 ban records added", "Names banned: [g2]",
             "Left out as your own (a ban never reaches the administrator who types it): 1 address(es), 1 "
             "machine(s)"}));
  EXPECT_EQ(g2.tcp->Expect<packets::core::NotifyDisconnect>().body.reason, "IS/Dravlok invoked");
  EXPECT_TRUE(g2.tcp->WaitClosed());
  // Connects without signing in, so SignIn can be called here and its refusal caught.
  auto back = server_.Chat().Connect(std::nullopt);
  try {
    testclient::SignIn(*back.tcp, "g2");
    ADD_FAILURE() << "g2 signed straight back in";
  } catch (const testclient::SignInRefused& refused) {
    // The refusal text starts with a line break and ends with the reason typed in the ban.
    EXPECT_EQ(std::string(refused.what()), "\nYou are banned from this server!\nLatest ban reason: 'x'");
  }

  const std::size_t stored = server_.Bans().GetAllBans().size();
  const std::vector<std::string> refusals = {"/ban ghost x", "/ban GHOST x"};
  for (const std::string& line : refusals) {
    // The five letters after "/ban ", so the expected reply echoes the name as typed.
    const std::string name = line.substr(5, 5);
    EXPECT_EQ(server_.Answer(admin, line),
              Lines{"Player '" + name + "' is neither online nor known from a sign-in; nobody was banned"})
        << line;
  }
  EXPECT_EQ(server_.Bans().GetAllBans().size(), stored);
  // Eve shares loopback and the clients' machine with everyone; her staying online shows the
  // refusals banned nothing.
  EXPECT_NE(server_.Chat().Players()->FindPlayerByName("eve"), nullptr);
}

TEST_F(AdminCommands, BanAndUnbanFindTheNameInAnyLetterCaseAsSignInDoes) {
  server_.Identities().RecordRelationship("p1", "10.0.0.1", "hw1");
  auto admin = Admin();
  struct Case {
    std::string typed_ban, typed_unban;
  };
  // Each case unbans before the next, so each starts with no records. p1 never signs in, so
  // nothing of the administrator's is in its identity and no left-out line follows.
  for (const Case& c : {Case{"P1", "p1"}, Case{"p1", "P1"}, Case{"P1", "P1"}}) {
    SCOPED_TRACE(c.typed_ban + " / " + c.typed_unban);
    EXPECT_EQ(
        server_.Answer(admin, "/ban " + c.typed_ban + " grief"),
        (Lines{"Succesfully performed IS/Dravlok on identity '" + c.typed_ban + "' - 3 ban records added",
               "Names banned: [p1]"}));
    EXPECT_EQ(server_.Bans().GetActiveBansOfType(BanType::Username, "p1").size(), 1u);
    EXPECT_EQ(server_.Answer(admin, "/unban " + c.typed_unban),
              (Lines{"Success: removed 3 ban record(s)", "Names let back in: [p1]"}));
    EXPECT_TRUE(server_.Bans().GetActiveBansOfType(BanType::Username, "p1").empty());
  }
  // A name stored in two letter cases is one account: both forms are banned and lifted together,
  // and the reply names it once.
  server_.Identities().RecordRelationship("P1", "10.0.0.2", "hw2");
  EXPECT_EQ(server_.Answer(admin, "/ban p1 grief"),
            (Lines{"Succesfully performed IS/Dravlok on identity 'p1' - 6 ban records added",
                   "Names banned: [P1]"}));
  EXPECT_EQ(server_.Answer(admin, "/unban p1"),
            (Lines{"Success: removed 6 ban record(s)", "Names let back in: [P1]"}));
}

TEST_F(AdminCommands, ABanOfTheAdministratorsOwnNameBansNobodyAndSaysWhy) {
  auto admin = Admin("ada");
  EXPECT_EQ(server_.Answer(admin, "/ban ADA x"),
            Lines{"Nothing was banned: 'ADA' is your own name, and a ban never reaches the administrator who "
                  "types it"});
  // Not even the records a ban of another player would have added: the store stays empty.
  EXPECT_TRUE(server_.Bans().GetAllBans().empty());
  EXPECT_NE(server_.Chat().Players()->FindPlayerByName("ada"), nullptr);
}

TEST_F(AdminCommands, AltsListsTheOtherNames) {
  auto& identities = server_.Identities();
  for (const char* name : {"cat", "Bob", "Ann"}) identities.RecordRelationship(name, "10.0.0.9", "hw9");
  identities.RecordRelationship("solo", "10.0.0.8", "hw8");
  auto admin = Admin();
  EXPECT_EQ(server_.Answer(admin, "/alts Bob"), Lines{"Player 'Bob' has 2 alts: [Ann, cat]"});
  EXPECT_EQ(server_.Answer(admin, "/alts solo"), Lines{"Player 'solo' has no known alts"});
  // An unknown name gets the same reply as a name with no alts.
  EXPECT_EQ(server_.Answer(admin, "/alts ghost"), Lines{"Player 'ghost' has no known alts"});
}

TEST_F(AdminCommands, NamesThatDifferOnlyInLetterCaseAreOneNameInAltsAndBan) {
  // One player signed in as tgt and as TGT (accounts match names in any letter case), another as
  // Mate and as MATE, on a machine and an address of tgt's.
  auto& identities = server_.Identities();
  identities.RecordRelationship("tgt", "10.0.0.3", "hw3");
  identities.RecordRelationship("TGT", "10.0.0.3", "hw3");
  identities.RecordRelationship("Mate", "10.0.0.3", "hwM");
  identities.RecordRelationship("MATE", "10.0.0.4", "hw3");
  identities.RecordRelationship("solo", "10.0.0.8", "hw8");
  identities.RecordRelationship("SOLO", "10.0.0.8", "hw8");
  auto admin = Admin();
  const std::vector<std::pair<std::string, Lines>> cases = {
      {"/alts solo", {"Player 'solo' has no known alts"}},
      {"/alts TGT", {"Player 'TGT' has 1 alts: [MATE]"}},
      {"/alts tgt", {"Player 'tgt' has 1 alts: [MATE]"}},
      {"/alts mate", {"Player 'mate' has 1 alts: [TGT]"}},
      {"/ban TGT x",
       {"Succesfully performed IS/Dravlok on identity 'TGT' - 8 ban records added",
        "Names banned: [MATE, TGT]"}},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(server_.Answer(admin, line), expected) << line;
  // A record for each form the name was stored in.
  for (const char* form : {"tgt", "TGT", "Mate", "MATE"}) {
    EXPECT_EQ(server_.Bans().GetActiveBansOfType(BanType::Username, form).size(), 1u) << form;
  }
}

TEST_F(AdminCommands, MuteAndUnmuteTakeEffectAtOnce) {
  auto admin = Admin();
  auto bob = Player("bob");
  // Each mute adds a record of its own, numbered BAN#1 and BAN#2; the unmute lifts both.
  EXPECT_EQ(server_.Answer(admin, "/mute bob flood"), Lines{"Succesfully muted player 'bob' - BAN#1"});
  EXPECT_TRUE(Logged("Administrator 'admin' muted player 'bob': flood (BAN#1)"));
  EXPECT_EQ(server_.Answer(bob, "hello"), Lines{"! You are currently muted! Latest mute reason: 'flood'"});
  EXPECT_EQ(server_.Answer(admin, "/mute bob again"), Lines{"Succesfully muted player 'bob' - BAN#2"});

  EXPECT_EQ(server_.Answer(admin, "/unmute bob"), Lines{"Success: removed 2 ban record(s)"});
  EXPECT_TRUE(Logged("Administrator 'admin' unmuted username 'bob' (removed 2 records)"));
  // The admin reads this line as chat, so bob was unmuted at once.
  ChatTestServer::Say(bob, "hello again");
  EXPECT_EQ(ReadChat(*admin.tcp).text, "hello again");
  EXPECT_EQ(server_.Answer(admin, "/unmute bob"), Lines{"The target specified is not muted"});
}

TEST_F(AdminCommands, TeleportMovesTheRightPlayer) {
  auto admin = Admin();
  auto bob = Player("bob");
  auto carol = Player("carol");
  PlaceAt(bob, {1, 2, 3});
  PlaceAt(carol, {4, 5, 6});

  std::vector<testclient::ReceivedPacket> moved;
  // With one name the admin moves: the position comes to the admin's client among the packets
  // collected in moved, not as a reply line.
  EXPECT_EQ(server_.Answer(admin, "/tp bob", &moved), Lines{});
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].Decode<packets::control::LocalTeleportRequest>().new_position, (lm::Vec3{1, 2, 3}));
  EXPECT_TRUE(Logged("Administrator 'admin' teleported player 'admin' to 'bob'"));
  // With two names the first is moved to the second: bob gets carol's position.
  EXPECT_EQ(server_.Answer(admin, "/tp bob carol"), Lines{});
  EXPECT_EQ(bob.tcp->Expect<packets::control::LocalTeleportRequest>().body.new_position, (lm::Vec3{4, 5, 6}));
  EXPECT_EQ(server_.Answer(admin, "/tp bob nobody"),
            Lines{" ! The destination player couldn't be found. Please check your spelling and try again."});
  EXPECT_EQ(server_.Answer(admin, "/tp nobody"), Lines{std::string(kNotFound)});

  moved.clear();
  // Everyone but the target is moved: admin and bob get carol's position.
  EXPECT_EQ(server_.Answer(admin, "/tpall carol", &moved), Lines{});
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].Decode<packets::control::LocalTeleportRequest>().new_position, (lm::Vec3{4, 5, 6}));
  EXPECT_EQ(bob.tcp->Expect<packets::control::LocalTeleportRequest>().body.new_position, (lm::Vec3{4, 5, 6}));
  EXPECT_TRUE(Logged("Administrator 'admin' teleported all freeroam players to player 'carol'"));
  // Carol was not moved: her next packet is the answer to her own marker line.
  EXPECT_EQ(server_.Answer(carol, "/num 1"), Lines{" ! value 1"});
}

TEST_F(AdminCommands, InfoAndComponentsDescribeThePlayer) {
  auto admin = Admin();
  auto bob = Player("bob");
  PlaceAt(bob, {1.5f, 2, 3});
  // "BOB" finds bob; the whole description comes as one line with line breaks inside, and the
  // position prints as 1.5 2 3.
  const Lines info = server_.Answer(admin, "/info BOB");
  ASSERT_EQ(info.size(), 1u);
  EXPECT_NE(info[0].find(" - Name: bob\n   Logged In For: "), std::string::npos) << info[0];
  EXPECT_NE(
      info[0].find("\n   Is Spawned: false\n   Vehicle Model: <unknown>\n   Position: 1.5 2 3\n"
                   "   Lobby Event ID: <not in lobby>\n - Please use /alts <name> to see this player's alt "
                   "accounts\n - Please use /components <name> to see this player's RIVO component list"),
      std::string::npos)
      << info[0];
  Spawn(bob, kCarB, 0);
  EXPECT_NE(server_.Answer(admin, "/info bob")[0].find("Is Spawned: true\n   Vehicle Model: car_b\n"),
            std::string::npos);
  EXPECT_TRUE(Logged("Administrator 'admin' requested /info for player 'bob'"));

  // A heading line, then one line per component, each with its type name.
  Lines components = server_.Answer(admin, "/components bob");
  ASSERT_FALSE(components.empty());
  EXPECT_EQ(components[0], " - Components of player 'bob':");
  components.erase(components.begin());
  EXPECT_NE(std::find(components.begin(), components.end(), "   class vek::server::components::SignedPlayer"),
            components.end());
  for (const std::string& line : components) EXPECT_NE(line.find("components"), std::string::npos) << line;
  EXPECT_TRUE(Logged("Administrator 'admin' requested /components for player 'bob'"));
}

TEST_F(AdminCommands, RespawnInItsThreeModes) {
  auto admin = Admin();
  auto bob = Player("bob");
  Spawn(bob, kCarA, 0.5f);
  const auto connection = server_.Connection(bob);

  // The default mode sends the new model with no tuning and stores no override.
  EXPECT_EQ(server_.Answer(admin, "/respawn bob car_b"), Lines{});
  auto respawn = bob.tcp->Expect<packets::control::PlayerSilentRespawn>();
  EXPECT_EQ(respawn.body.model, kCarB);
  EXPECT_FALSE(respawn.body.tuning.has_value());
  EXPECT_FALSE(connection->HasComponent<server::components::SpawnOverrideComponent>());
  EXPECT_TRUE(Logged("Administrator 'admin' respawned player 'bob' with vmodel 'car_b' (mode=default)"));

  // The override mode also stores the model on the connection.
  EXPECT_EQ(server_.Answer(admin, "/respawn bob car_b override"), Lines{});
  EXPECT_EQ(bob.tcp->Expect<packets::control::PlayerSilentRespawn>().body.model, kCarB);
  EXPECT_EQ(connection->GetComponent<server::components::SpawnOverrideComponent>()->model_hash, kCarB);

  // In clear mode the typed model is ignored: the current vehicle, car_a with handling 0.5, comes
  // back, and the override is removed.
  EXPECT_EQ(server_.Answer(admin, "/respawn bob ignored clear"), Lines{});
  respawn = bob.tcp->Expect<packets::control::PlayerSilentRespawn>();
  EXPECT_EQ(respawn.body.model, kCarA);
  ASSERT_TRUE(respawn.body.tuning.has_value());
  EXPECT_EQ(respawn.body.tuning->tuning.handling, 0.5f);
  EXPECT_FALSE(connection->HasComponent<server::components::SpawnOverrideComponent>());

  EXPECT_EQ(
      server_.Answer(admin, "/respawn bob car_z"),
      Lines{" ! The intended respawn vehicle can't be found. Please check your spelling and try again."});
}

struct TuningCase {
  std::string line;
  Lines reply;
  // An empty reply means the change was taken and a respawn with the new tuning was sent.
  float stored;  // handling afterwards
};

TEST_F(AdminCommands, UpdateTuningChangesOneValueWithinTheSpawnBounds) {
  auto admin = Admin();
  auto bob = Player("bob");
  // From 0.5 each time: add 0.25 gives 0.75, mul 2 gives 1.0, still within the bound, /= 4 gives
  // 0.125. div 0 gives inf and add 1 gives 1.5, both refused. Property names match letter case
  // exactly, so "Handling" is unknown.
  const std::vector<TuningCase> cases = {
      {"/update-tuning bob handling add 0.25", {}, 0.75f},
      {"/update-tuning bob handling = -0.5", {}, -0.5f},
      {"/update-tuning bob handling sub 0.25", {}, 0.25f},
      {"/update-tuning bob handling mul 2", {}, 1.0f},
      {"/update-tuning bob handling /= 4", {}, 0.125f},
      {"/update-tuning bob handling div 0",
       {" ! The result inf for property 'handling' is not a number within -1 to 1; nothing was changed."},
       0.5f},
      {"/update-tuning bob handling add 1",
       {" ! The result 1.5 for property 'handling' is not a number within -1 to 1; nothing was changed."},
       0.5f},
      {"/update-tuning bob handling pow 2", {" ! Invalid modification mode 'pow'"}, 0.5f},
      {"/update-tuning bob Handling set 0",
       {" ! Property with the name 'Handling' could not be found.",
        "   Supported property names: ", "       steering", "       handling", "       brakes",
        "       ride_height", "       aerodynamics", "       nos", "       induction"},
       0.5f},
  };
  for (const TuningCase& c : cases) {
    // Respawned with 0.5 before each case, so no case builds on the last.
    Spawn(bob, kCarA, 0.5f);
    EXPECT_EQ(server_.Answer(admin, c.line), c.reply) << c.line;
    EXPECT_EQ(PlayerOf(bob)->CurrentVehicle().customization.tuning.handling, c.stored) << c.line;
    if (c.reply.empty()) {
      // An accepted change reaches the player as a silent respawn that carries the new handling.
      EXPECT_EQ(bob.tcp->Expect<packets::control::PlayerSilentRespawn>().body.tuning->tuning.handling,
                c.stored);
    }
  }
  // The first case's log line: old 0.5, new 0.75, with its mode.
  EXPECT_TRUE(Logged(
      "Administrator 'admin' updated player 'bob' performance tuning: property 'handling' old=0.5 new=0.75 "
      "(mode='add')"));
  // Nothing else reached bob: the refused changes sent nothing.
  EXPECT_EQ(server_.Answer(bob, "/num 2"), Lines{" ! value 2"});

  // With no vehicle models bob counts as not spawned, so tuning is refused.
  PlayerOf(bob)->ClearVehicleModels();
  EXPECT_EQ(server_.Answer(admin, "/update-tuning bob handling set 0"),
            Lines{" ! The target player is not spawned."});
}

}  // namespace admin_commands_test
}  // namespace
}  // namespace vek::test
