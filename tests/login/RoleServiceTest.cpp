// A player's role from a roles service played here by a small HTTP server on 127.0.0.1: the
// definition read from its answer, the failure definition, and how the name reaches the service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/PlayerNameStyle.h"
#include "core/components/RoleInfoComponent.h"
#include "login/RoleService.h"
#include "support/HttpBackend.h"
#include "wire/Componentable.h"

namespace vek::test {
namespace {
namespace role_service_test {

using server::RoleDefinition;
using server::RoleService;

// The token carries no scheme word; the test later expects it to arrive unchanged.
server::ApiEndpointConfig EndpointOf(const HttpBackend& backend) {
  return {"127.0.0.1", backend.Port(), "roles-token"};
}

// Wraps a definition in the answer shape, with "VIP" as the top-level role.
std::string Answer(const std::string& definition) {
  return R"({"role":"VIP","definition":)" + definition + "}";
}

TEST(RoleService, ReadsTheDefinitionOrGivesTheFailureDefinition) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    RoleDefinition expected;
  };
  const RoleDefinition failure = RoleService::FailureDefinition();
  // A three-element colour gets alpha 1, and a five-element colour keeps only the first four
  // values (the 9 is dropped). A missing field, a missing definition, a 404 or a body that is not
  // JSON each give the failure definition.
  const std::vector<Case> cases = {
      {"whole",
       200,
       Answer(R"({"role":"VIP","fe_name":"V.I.P.","show_fe_name":true,"color":[1,0.5,0,0.25]})"),
       {"VIP", "V.I.P.", true, {1, 0.5F, 0, 0.25F}}},
      {"three-element colour",
       200,
       Answer(R"({"role":"VIP","fe_name":"","show_fe_name":false,"color":[0,1,0]})"),
       {"VIP", "", false, {0, 1, 0, 1}}},
      {"five-element colour",
       200,
       Answer(R"({"role":"VIP","fe_name":"","show_fe_name":false,"color":[0,0,0,0,9]})"),
       {"VIP", "", false, {0, 0, 0, 0}}},
      {"missing show_fe_name", 200, Answer(R"({"role":"VIP","fe_name":"V","color":[1,0,0,1]})"), failure},
      {"missing colour", 200, Answer(R"({"role":"VIP","fe_name":"V","show_fe_name":true})"), failure},
      {"no definition", 200, R"({"role":"VIP"})", failure},
      {"not found", 404, Answer(R"({"role":"VIP","fe_name":"","show_fe_name":false,"color":[]})"), failure},
      {"not JSON", 200, "<html>", failure},
  };
  HttpBackend backend;
  const RoleService roles(EndpointOf(backend));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend.AnswerGets(c.status, c.body);
    EXPECT_EQ(roles.GetRoleDefinition("alice"), c.expected);
    // GetRoleName reads only the top-level role, so it still gives VIP when the definition is
    // incomplete or absent, and gives Invalid only for the 404 and non-JSON cases.
    EXPECT_EQ(roles.GetRoleName("alice"), c.status == 200 && c.body != "<html>" ? "VIP" : "Invalid");
  }
  // The failure definition: role Invalid, no name to show, and white.
  EXPECT_EQ(failure, (RoleDefinition{"Invalid", "", false, {1, 1, 1, 1}}));
  // Each request, from both methods, goes to the name's path and carries the token unchanged.
  for (const HttpRequest& request : backend.Requests()) {
    EXPECT_EQ(request.target, "/api/vek/v1/roles/alice");
    EXPECT_EQ(request.authorization, "roles-token");
  }
}

TEST(RoleService, ANameArrivesAsOneEncodedSegment) {
  HttpBackend backend;
  const RoleService roles(EndpointOf(backend));
  // A slash, a dot-dot, a query, a fragment, a percent escape and a space: any of these left raw
  // would split the name or change the path.
  const std::string name = "a/../b?c=1#d%41 e";
  roles.GetRoleDefinition(name);
  EXPECT_EQ(roles.SetRole(name, "V&I=P#"), "V&I=P#");
  backend.AnswerPosts(500, "");
  // Once the backend answers 500, SetRole gives Invalid rather than the role it was asked to set.
  EXPECT_EQ(roles.SetRole(name, "VIP"), "Invalid");

  const std::vector<HttpRequest> requests = backend.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "GET");
  // Every such character is percent-encoded, and % itself becomes %25, so "d%41" is not read back
  // as "dA".
  EXPECT_EQ(requests[0].target, "/api/vek/v1/roles/a%2F..%2Fb%3Fc%3D1%23d%2541%20e");
  EXPECT_EQ(requests[0].path, "/api/vek/v1/roles/" + name) << "decoded, the name is whole again";
  EXPECT_EQ(requests[1].method, "PUT");
  // The role travels in the role query parameter, with &, = and # escaped, and the body stays
  // empty.
  EXPECT_EQ(requests[1].target, "/api/vek/v1/roles/a%2F..%2Fb%3Fc%3D1%23d%2541%20e?role=V%26I%3DP%23");
  EXPECT_EQ(requests[1].body, "");
}

TEST(RoleService, AppliedRoleGivesTheNameColourAndPrefixes) {
  HttpBackend backend;
  const RoleService roles(EndpointOf(backend));
  Componentable connection;
  // With no RoleInfoComponent yet, the name is white and has no prefixes.
  EXPECT_EQ(server::NameColor(connection), (lm::Vec4{1, 1, 1, 1})) << "no role yet";
  EXPECT_TRUE(server::NamePrefixes(connection).empty());

  backend.AnswerGets(200,
                     Answer(R"({"role":"VIP","fe_name":"V.I.P.","show_fe_name":true,"color":[1,0,0,1]})"));
  // The definition returned is the same one stored on the connection; with show_fe_name true, it
  // gives one prefix in the role's colour.
  const RoleDefinition shown = roles.ApplyRoleInfo(connection, "<<<nobody>>>");
  EXPECT_EQ(connection.GetComponent<server::components::RoleInfoComponent>()->role, shown);
  EXPECT_EQ(server::NameColor(connection), (lm::Vec4{1, 0, 0, 1}));
  EXPECT_EQ(server::NamePrefixes(connection),
            (std::vector<packets::roles::NicknamePrefix>{{{1, 0, 0, 1}, "V.I.P."}}));

  backend.AnswerGets(200,
                     Answer(R"({"role":"VIP","fe_name":"V.I.P.","show_fe_name":false,"color":[0,0,1,1]})"));
  // The second apply replaces the stored role: the colour turns blue and, with show_fe_name false,
  // the prefix is gone.
  roles.ApplyRoleInfo(connection, "<<<nobody>>>");
  EXPECT_EQ(server::NameColor(connection), (lm::Vec4{0, 0, 1, 1})) << "the later role replaces the earlier";
  EXPECT_TRUE(server::NamePrefixes(connection).empty());
  EXPECT_EQ(backend.Gets().back(), "/api/vek/v1/roles/<<<nobody>>>");
}

}  // namespace role_service_test
}  // namespace
}  // namespace vek::test
