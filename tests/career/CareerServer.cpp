/*
 * Wraps a WholeServer set up for the online career. Options turns on the roles, telemetry and
 * accounts stubs and adds a configure step. That step switches on authentication with a stub that
 * accepts every sign-in and points the career section at the fake backend's endpoint. It then lets
 * the test's prepare callback edit both the configuration and the fake. The other methods forward
 * to the wrapped server.
 */
#include "career/CareerServer.h"

namespace vek::test {

namespace {

const char* const kAnyoneSignsIn =
    R"({"status":200,"auth_status":"Success","message":"Succesfully authorized!",)"
    R"("account_id":1,"access_level":"Regular"})";

}  // namespace

WholeServerOptions CareerServer::Options(const Prepare& prepare) {
  WholeServerOptions options;
  options.roles_stub = true;
  options.telemetry_stub = true;
  options.accounts = AccountsStub::Answering;
  options.work_in_folder = true;
  // Capturing this is sound here: career_ is declared before server_, so it is already built when
  // server_'s initializer calls Options and when this step reads its endpoint.
  options.configure = [this, prepare](server::CoreServerConfig& config, WholeServer& whole) {
    // The career needs verified names: the remote authentication service is asked, and says yes.
    config.auth.enabled = true;
    whole.AnsweringAccounts().AnswerPosts(200, kAnyoneSignsIn);
    config.purgatory.enabled = false;
    const auto endpoint = career_.Endpoint();
    config.career.enabled = true;
    config.career.hostname = endpoint.host;
    config.career.port = endpoint.port;
    config.career.apiToken = endpoint.token;
    // A 404 for every roles lookup leaves each player without a role.
    whole.Roles().AnswerGets(404, "{}");
    if (prepare) prepare(config, career_);
  };
  return options;
}

CareerServer::CareerServer(const Prepare& prepare) : server_("the career server", Options(prepare)) {}

const server::ServerServices& CareerServer::Services() const {
  return server_.Services();
}

std::unique_ptr<testclient::TestClient> CareerServer::Connect() const {
  return server_.Connect();
}

std::unique_ptr<testclient::TestClient> CareerServer::ConnectFrom(const std::string& local_address) const {
  testclient::ClientOptions options = testclient::From(local_address);
  return server_.Connect(options);
}

std::string CareerServer::Log() const {
  return server_.Log();
}

bool CareerServer::WaitForLogLine(const std::string& text) const {
  return server_.WaitForLogLine(text);
}

}  // namespace vek::test
