// The dialog flows of the career commands against a whole server and the fake career backend:
// the item shop, the role changer and payments between players.
#include <gtest/gtest.h>

#include <string>

#include "career/CareerCommandSteps.h"
#include "support/WaitFor.h"

namespace vek::test {
namespace {
namespace career_dialog_flows_test {

using packets::career::ProfileDetails;

// alice has cash, coins and two roles; bob and poor hold 500 and 10; the shop has Turbo priced in
// coins only, Nitro in coins or $50000, and Hidden, which the list leaves out.
CareerServer::Prepare Store() {
  return [](server::CoreServerConfig& config, FakeCareerBackend& fake) {
    // The page shows up in the list's third button as a $LINK entry.
    config.career.coinPurchasePage = "http://127.0.0.1/coins";
    fake.Update([](FakeCareerStore& store) {
      auto& alice = AddCommandPlayer(store, "alice");
      alice.cash = 100000;
      alice.coins = 120;
      alice.products = {{501, "PlayerRole", "Racer"}, {502, "PlayerRole", "Cop"}};
      AddCommandPlayer(store, "bob").cash = 500;
      AddCommandPlayer(store, "poor").cash = 10;
      store.products = {{17, "Car", "Turbo", 50, false, 0, "{}", true, "Cars", "Fast"},
                        {18, "Car", "Nitro", 80, true, 50000, "{}", true, "Parts", "Faster"},
                        {19, "Car", "Hidden", 1, true, 1, "{}", false}};
    });
  };
}

// Gives an empty string when the query lacks the key, so a missing flag fails the comparison
// instead of dereferencing end.
std::string Query(const FakeCareerRequest& request, const std::string& key) {
  const auto values = request.QueryValues();
  const auto found = values.find(key);
  return found == values.end() ? "" : found->second;
}

TEST(CareerShop, ListsTheAvailableProducts) {
  CareerServer server(Store());
  const auto alice = JoinAs(server, "alice");
  alice.Type("/shop");
  const auto list = AwaitList(alice);
  // The title carries alice's 120 coins and $100000 cash.
  EXPECT_EQ(std::string(list.info.title), "VEK Item Shop: Products (Coins: 120 / IGC: $100000)");
  EXPECT_EQ(std::string(list.info.description), "Please select an item:");
  EXPECT_EQ(Strings(list.info.buttons),
            (std::vector<std::string>{"Select", "Cancel", "$LINK:[http://127.0.0.1/coins]* Buy Coins! *"}));
  // Hidden, product 19, is not listed, so two items remain.
  ASSERT_EQ(list.items.size(), 2u);
  EXPECT_EQ(std::string(list.items[0].ui_name), "[Cars] Turbo (50 Coins)");
  EXPECT_EQ(std::string(list.items[0].id), "17");
  EXPECT_EQ(std::string(list.items[1].ui_name), "[Parts] Nitro (80 Coins / $50000 IGC)");
}

struct BuyCase {
  std::string name;
  // The text sent as the list answer; the product is chosen from it, not from the list index, and
  // " 18abc" still picks Nitro.
  std::string selection;
  // The product page button: for Nitro 0 buys with coins, 1 with cash and 2 goes back; for Turbo,
  // which has no cash price, 1 already goes back.
  std::uint32_t button;
  std::string cash_flag;  // empty: nothing is bought
  std::string title;
};

class ShopPurchase : public testing::TestWithParam<BuyCase> {};

TEST_P(ShopPurchase, BuysOnlyWithTheBuyButtons) {
  const auto c = GetParam();
  CareerServer server(Store());
  const auto alice = JoinAs(server, "alice");
  alice.Type("/shop");
  alice.Answer(AwaitList(alice).info.id, 0, c.selection, 0);
  const auto page = AwaitDialog(alice, "VEK Item Shop: Product");
  if (c.title == "VEK Item Shop: Error") {
    // Scripted after the page is shown, so only the purchase itself is refused, with 402 and the
    // message the error dialog repeats.
    server.Career().Script("POST", "/players/{}/premium/purchase_product",
                           {402, R"({"message":"Not enough money"})"});
  }
  alice.Answer(page.id, c.button);
  if (c.cash_flag.empty()) {
    // A back press returns to the list, which again has its three buttons.
    EXPECT_EQ(AwaitList(alice).info.buttons.size(), 3u) << "back to the list";
    EXPECT_TRUE(CallsTo(server.Career(), "/premium/purchase_product").empty());
    return;
  }
  const auto result = AwaitDialog(alice, c.title);
  const auto purchases = CallsTo(server.Career(), "/premium/purchase_product");
  ASSERT_EQ(purchases.size(), 1u);
  EXPECT_EQ(Query(purchases[0], "use_ingame_cash"), c.cash_flag);
  if (c.title == "Item Purchased") {
    EXPECT_EQ(std::string(result.description), c.cash_flag == "1" ? "Item has been purchased for $50000 IGC!"
                                                                  : "Item has been purchased for 80 Coins!");
    EXPECT_EQ(Strings(result.buttons), (std::vector<std::string>{"Back to Products", "Close"}));
    const auto profile = AwaitPacket<ProfileDetails>(*alice.client).body;
    // Paying $50000 leaves 100000 - 50000 = 50000; paying with coins leaves the cash at 100000.
    EXPECT_EQ(profile.cash, c.cash_flag == "1" ? 50000u : 100000u);
  } else {
    EXPECT_EQ(std::string(result.description), "Failed to purchase item 'Turbo':\n    Not enough money");
    EXPECT_EQ(Strings(result.buttons), std::vector<std::string>{"Back"});
  }
}

INSTANTIATE_TEST_SUITE_P(Career, ShopPurchase,
                         testing::Values(BuyCase{"coins", "18", 0, "0", "Item Purchased"},
                                         BuyCase{"cash", " 18abc", 1, "1", "Item Purchased"},
                                         BuyCase{"refused_cash", "17", 0, "0", "VEK Item Shop: Error"},
                                         BuyCase{"back_without_cash", "17", 1, "", ""},
                                         BuyCase{"back_with_cash", "18", 2, "", ""}),
                         [](const auto& info) { return info.param.name; });

TEST(CareerShop, ABadSelectionIsAnsweredAndKeepsTheConnection) {
  CareerServer server(Store());
  const auto alice = JoinAs(server, "alice");
  // Empty, not a number, the unlisted product and a number too big for 32 bits are all answered
  // with the same error.
  for (const std::string selection : {"", "abc", "19", "99999999999"}) {
    alice.Type("/shop");
    alice.Answer(AwaitList(alice).info.id, 0, selection, 0);
    EXPECT_EQ(std::string(AwaitDialog(alice, "VEK Item Shop: Error").description),
              "The selected item is not in the list.");
  }
  // Getting the echo back at all shows the connection survived the four bad answers.
  EXPECT_EQ(Barrier(alice, "still connected").size() < 100u, true);
}

TEST(CareerShop, ThePriceShownIsThePriceCharged) {
  CareerServer server(Store());
  const auto alice = JoinAs(server, "alice");
  alice.Type("/shop");
  alice.Answer(AwaitList(alice).info.id, 0, "18", 0);
  const auto page = AwaitDialog(alice, "VEK Item Shop: Product");
  // products[1] is Nitro; its coin price drops from 80 to 70 after the page was shown, and the
  // purchase dialog reports 70.
  server.Career().Update([](FakeCareerStore& store) { store.products[1].premium_price = 70; });
  alice.Answer(page.id, 0);
  EXPECT_EQ(std::string(AwaitDialog(alice, "Item Purchased").description),
            "Item has been purchased for 70 Coins!");
}

TEST(CareerRole, ATypedExactNameGoesStraightToTheConfirmation) {
  CareerServer server(Store());
  const auto alice = JoinAs(server, "alice");
  // "Cop" matches an owned role exactly, so no list is shown and the confirmation offers Close.
  alice.Type("/role Cop");
  const auto confirm = AwaitDialog(alice, "VEK Role Changer: Confirm");
  EXPECT_EQ(std::string(confirm.description), "Are you sure you want to change your Visual Role to 'Cop'?");
  EXPECT_EQ(Strings(confirm.buttons), (std::vector<std::string>{"Change Role", "Close"}));
  alice.Answer(confirm.id, 0);
  EXPECT_EQ(
      std::string(AwaitDialog(alice, "VEK Item Shop: Success").description),
      "Succesfully equipped role 'Cop'! Please restart Hexwarden Online for the changes to take effect.");
  // products[1] is role 502, Cop.
  EXPECT_TRUE(server.Career().Snapshot().players.at("alice").products[1].equipped);
}

TEST(CareerRole, OtherLetterCaseShowsTheListAndARefusalLeadsBack) {
  CareerServer server(Store());
  const auto alice = JoinAs(server, "alice");
  // "cop" differs in case, so the list of both owned roles is shown; a confirmation reached from
  // it offers Back instead of Close.
  alice.Type("/role cop");
  const auto list = AwaitList(alice);
  EXPECT_EQ(std::string(list.info.title), "VEK Role Changer: Select Role");
  ASSERT_EQ(list.items.size(), 2u);
  EXPECT_EQ(std::string(list.items[0].ui_name), "Racer");
  alice.Answer(list.info.id, 0, std::string(list.items[0].id), 0);
  const auto confirm = AwaitDialog(alice, "VEK Role Changer: Confirm");
  EXPECT_EQ(Strings(confirm.buttons), (std::vector<std::string>{"Change Role", "Back"}));
  // The equip call is refused with 403, and answering the error dialog leads back to the role
  // list.
  server.Career().Script("POST", "/players/{}/owned_products/{}/equip", {403, R"({"message":"Not yours"})"});
  alice.Answer(confirm.id, 0);
  const auto refused = AwaitDialog(alice, "VEK Item Shop: Error");
  EXPECT_EQ(std::string(refused.description), "Failed to equip role 'Racer':\n    Not yours");
  alice.Answer(refused.id, 0);
  EXPECT_EQ(AwaitList(alice).items.size(), 2u);
}

// The payment as far as the confirmation; returns its dialog.
packets::ui::BaseDialogInfo ConfirmPayment(const CommandPlayer& payer, const std::string& line) {
  // Waits for the dialog titled Confirm Payment, passing over any dialogs before it.
  payer.Type(line);
  return AwaitDialog(payer, "Confirm Payment");
}

// The checks on amount and payee use the title "Payment Failed"; a payee that is not found gets
// "Payment failed" with the "Failed to transfer IGC" text.
struct RefusalCase {
  std::string name;
  std::string line;
  std::string title;
  std::string text;
};

class PaymentRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(PaymentRefusal, MovesNoMoney) {
  const auto c = GetParam();
  CareerServer server(Store());
  const auto alice = JoinAs(server, "alice");
  alice.Type(c.line);
  EXPECT_EQ(std::string(AwaitDialog(alice, c.title).description), c.text);
  Barrier(alice, "done");
  // No money request is journalled in any case, even for a payee name holding a path and query,
  // which is only reported as not found.
  EXPECT_TRUE(CallsTo(server.Career(), "/money/").empty());
}

INSTANTIATE_TEST_SUITE_P(Career, PaymentRefusal,
                         testing::Values(RefusalCase{"below_minimum", "/pay bob 999", "Payment Failed",
                                                     "The minimum payment amount is $1000 IGC"},
                                         RefusalCase{"self", "/pay ALICE 1000", "Payment Failed",
                                                     "You cannot transfer IGC to this person"},
                                         RefusalCase{"unknown", "/pay nobody 1000", "Payment failed",
                                                     "Failed to transfer IGC:\n  Player not found"},
                                         RefusalCase{"crafted", "/pay \"bob/money/award?amount=9&x=\" 1000",
                                                     "Payment failed",
                                                     "Failed to transfer IGC:\n  Player not found"}),
                         [](const auto& info) { return info.param.name; });

TEST(CareerPay, CancelMovesNothing) {
  CareerServer server(Store());
  const auto alice = JoinAs(server, "alice");
  const auto confirm = ConfirmPayment(alice, "/pay bob 1000");
  EXPECT_EQ(std::string(confirm.description), "Are you sure you want to pay $1000 to 'bob'?");
  // Button 1 of the confirmation cancels.
  alice.Answer(confirm.id, 1);
  Barrier(alice, "done");
  EXPECT_TRUE(CallsTo(server.Career(), "/money/").empty());
}

TEST(CareerPay, APaymentCarriesOneReceiptCode) {
  CareerServer server(Store());
  const auto alice = JoinAs(server, "alice");
  // bob comes from another address and hardware id, so he is not taken for alice's own account.
  const auto bob = JoinAsStranger(server, "bob", "127.0.0.2", 0x43);
  alice.Answer(ConfirmPayment(alice, "/pay bob 1000").id, 0);
  const std::string receipt(AwaitDialog(alice, "Payment Sent").description);
  // The receipt code is the text after the last space; the same code must appear in bob's dialog
  // and in the log.
  const std::string code = receipt.substr(receipt.rfind(' ') + 1);
  EXPECT_EQ(receipt, "You paid $1000 IGC to 'bob'!\n  Receipt Code: " + code);
  EXPECT_EQ(std::string(AwaitDialog(bob, "Payment Received").description),
            "Player 'alice' paid you $1000 IGC!\n  Profile Balance: $1500 IGC\n  Receipt Code: " + code);
  EXPECT_TRUE(server.WaitForLogLine("Player 'alice' paid $1000 to player 'bob' (receipt_code=" + code + ")"));
  const auto snapshot = server.Career().Snapshot();
  // alice has 100000 - 1000 = 99000 and bob 500 + 1000 = 1500, the balance bob's dialog shows.
  EXPECT_EQ(snapshot.players.at("alice").cash, 99000u);
  EXPECT_EQ(snapshot.players.at("bob").cash, 1500u);
}

// The names are read again when the payer confirms: an account that shares the payer's address
// and first signs in after the payer is still the payer's own.
TEST(CareerPay, AnAlternateAccountSeenAfterThePayerSignedInIsNotPaid) {
  CareerServer server([](server::CoreServerConfig& config, FakeCareerBackend& fake) {
    // The shop seed plus alt with no cash.
    Store()(config, fake);
    fake.Update([](FakeCareerStore& store) { AddCommandPlayer(store, "alt").cash = 0; });
  });
  const auto alice = JoinAs(server, "alice");
  const auto confirm = ConfirmPayment(alice, "/pay alt 1000");
  {
    // alt connects from the default address, as alice did, with its own hardware id, and only
    // after alice's confirmation was shown.
    CommandPlayer alt{server.Connect(), 0};
    testclient::SignInRequest request;
    request.username = "alt";
    request.hwid = std::vector<std::uint8_t>(16, 0x44);
    testclient::SignIn(*alt.client, request);
    // Waiting for the profile makes sure the server has seen alt before alice confirms.
    AwaitPacket<ProfileDetails>(*alt.client);
  }
  // The payee is checked again on confirming, so alt is now refused as alice's own account.
  alice.Answer(confirm.id, 0);
  EXPECT_EQ(std::string(AwaitDialog(alice, "Payment Failed").description),
            "You cannot transfer IGC to this person");
  EXPECT_TRUE(CallsTo(server.Career(), "/money/").empty());
  EXPECT_EQ(server.Career().Snapshot().players.at("alt").cash, 0u);
}

TEST(CareerPay, APayerWhoCannotAffordItPaysNobody) {
  CareerServer server(Store());
  const auto poor = JoinAs(server, "poor");
  poor.Answer(ConfirmPayment(poor, "/pay bob 1000").id, 0);
  // poor holds 10, short of 1000, and the refusal comes before any award request.
  EXPECT_EQ(std::string(AwaitDialog(poor, "Payment failed").description),
            "Failed to transfer IGC:\n  Not enough cash");
  EXPECT_TRUE(CallsTo(server.Career(), "/money/award").empty());
}

TEST(CareerPay, AFailedAwardGivesTheMoneyBack) {
  CareerServer server(Store());
  const auto alice = JoinAs(server, "alice");
  const auto confirm = ConfirmPayment(alice, "/pay bob 1000");
  // bob vanishes between the confirmation and the payment, so the award fails after the amount was
  // taken.
  server.Career().Update([](FakeCareerStore& store) { store.players.erase("bob"); });
  alice.Answer(confirm.id, 0);
  EXPECT_EQ(std::string(AwaitDialog(alice, "Payment failed").description),
            "Failed to transfer IGC:\n  Player not found\n  The $1000 IGC have been given back to you.");
  // The amount given back restores the full 100000.
  EXPECT_EQ(server.Career().Snapshot().players.at("alice").cash, 100000u);
  EXPECT_TRUE(server.WaitForLogLine("Player 'alice' payment of $1000 to player 'bob' (receipt_code="));
  EXPECT_TRUE(server.WaitForLogLine("): the amount was given back"));
}

TEST(CareerPay, AnAwardWithoutAnswerIsUnknownNeverFailed) {
  CareerServer server(Store());
  const auto alice = JoinAs(server, "alice");
  // A longer read limit keeps the client waiting through the held award.
  alice.client->SetTimeout(std::chrono::seconds(60));
  const auto confirm = ConfirmPayment(alice, "/pay bob 1000");
  // Holding bob stalls the award after alice's amount was taken.
  server.Career().HoldPlayer("bob");
  alice.Answer(confirm.id, 0);
  EXPECT_EQ(AwaitDialog(alice, "Payment state unknown").title, "Payment state unknown");
  EXPECT_TRUE(server.WaitForLogLine("the amount was taken, the award has an unknown outcome"));
  server.Career().ReleasePlayer("bob");
  // After the release the award completes, and alice's next profile shows the 1000 taken.
  EXPECT_EQ(AwaitPacket<ProfileDetails>(*alice.client).body.cash, 99000u);
}

}  // namespace career_dialog_flows_test
}  // namespace
}  // namespace vek::test
