// vek-accounts: the server owner's tool for the local accounts file. Passwords are read from
// standard input only, so they never show in the process list or a shell's history.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "login/gpauth/sqlite/SqlAuthService.h"

namespace {

using gpauth::AuthAccessLevelType;

// A relative path, so it is resolved from the working directory the tool is started in.
constexpr const char* kDefaultDbPath = "./core-gpauth-accounts.sqlite";

// Exit codes.
constexpr int kDone = 0;
constexpr int kRefused = 1;  // the store refused the change (its reason is printed)
constexpr int kUsage = 2;    // the command line or the password was wrong
constexpr int kFailed = 3;   // the file could not be opened, migrated or written

// Printed whole on --help, and after a usage error only when the tool got no arguments at all.
constexpr const char* kUsageText =
    "usage: vek-accounts [--db PATH] COMMAND\n"
    "       vek-accounts --help\n"
    "  create NAME [--level LEVEL]   new account; password from standard input\n"
    "  list                          one line per account: id, name, level, uuid\n"
    "  set-password NAME             new password from standard input\n"
    "  set-level NAME LEVEL          LEVEL: 0-3 or Regular, Moderator, Administrator, God\n"
    "  delete NAME\n"
    "PATH defaults to the server's default, ./core-gpauth-accounts.sqlite; only create makes\n"
    "the file when it does not exist yet\n";

// A distinct type, so main can give exit code kUsage for it and kFailed for every other exception.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Options {
  std::string dbPath = kDefaultDbPath;
  // Set only by --level, and Run refuses it for any command but create.
  std::optional<std::string> level;
  std::vector<std::string> words;  // the command and its arguments
  bool help = false;
};

// Options may come before, between or after the words. For a repeated --db or --level the last
// value wins. A single-dash argument other than -h is kept as a word.
Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--db" || arg == "--level") {
      if (i + 1 >= argc) throw UsageError(arg + " needs a value");
      (arg == "--db" ? options.dbPath : options.level.emplace()) = argv[++i];
    } else if (arg.starts_with("--")) {
      throw UsageError("unknown option " + arg);
    } else {
      options.words.push_back(arg);
    }
  }
  return options;
}

// A single digit 0 to 3 maps straight to the level's number. Anything else, "4" included, goes
// through the name lookup, and both a thrown runtime_error and an Invalid result become a usage
// error.
AuthAccessLevelType ParseLevel(const std::string& text) {
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '3')
    return static_cast<AuthAccessLevelType>(text[0] - '0');
  try {
    const AuthAccessLevelType level = gpauth::AuthAccessLevelTypeFromString(text);
    if (level != AuthAccessLevelType::Invalid) return level;
  } catch (const std::runtime_error&) {
  }
  throw UsageError("invalid level '" + text + "' (0-3 or Regular, Moderator, Administrator, God)");
}

// One line of standard input; echo is off while a person types it.
std::string ReadPassword() {
  // Echo is turned off only for a terminal; piped input is read as it comes.
  const bool terminal = isatty(STDIN_FILENO) != 0;
  termios saved{};
  if (terminal) {
    std::cerr << "Password: " << std::flush;
    tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string password;
  const bool got = static_cast<bool>(std::getline(std::cin, password));
  // The saved terminal settings are put back before got is checked, so echo returns even when
  // input ended without a line.
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::cerr << '\n';
  }
  if (!got) throw UsageError("no password on standard input");
  // A trailing carriage return from a CRLF line is dropped, so an input of just "\r" counts as
  // empty.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.empty()) throw UsageError("empty password");
  return password;
}

// The file's migration lines, on standard output as the text alone, one a line.
std::shared_ptr<spdlog::logger> MigrationLines() {
  // A stdout logger with the pattern "%v" prints only the message text, without time or level.
  auto logger =
      std::make_shared<spdlog::logger>("vek-accounts", std::make_shared<spdlog::sinks::stdout_sink_st>());
  logger->set_pattern("%v");
  return logger;
}

gpauth::sqlite::SqlAuthService OpenAccounts(const Options& options) {
  // Opening a path that does not exist makes a new accounts file there.
  return gpauth::sqlite::SqlAuthService(options.dbPath, MigrationLines());
}

// Only create makes the file: any other command on a mistyped --db would otherwise leave an empty
// accounts file behind and answer as if the account were missing.
void RequireExistingFile(const Options& options) {
  // The error code is discarded, so a path whose existence cannot be checked counts as missing.
  std::error_code ignored;
  if (!std::filesystem::exists(options.dbPath, ignored)) {
    throw std::runtime_error("no accounts file at " + options.dbPath);
  }
}

// The count includes the command word: "create NAME" is 2 words and "set-level NAME LEVEL" is 3.
void Expect(const Options& options, std::size_t words) {
  if (options.words.size() != words) throw UsageError("wrong number of arguments");
}

// Applies change to the id of the named account.
template <class Change>
gpauth::IAccountService::Outcome WithAccountId(const Options& options, Change change) {
  // words[1] is the account name. A missing account becomes an outcome text, which main prints
  // with exit code kRefused.
  gpauth::sqlite::SqlAuthService accounts = OpenAccounts(options);
  const std::optional<gpauth::AuthAccount> account = accounts.FindAccountByUsername(options.words[1]);
  if (!account) return "Account not found";
  return change(accounts, account->id);
}

gpauth::IAccountService::Outcome Run(const Options& options) {
  if (options.words.empty()) throw UsageError("no command");
  const std::string& command = options.words[0];
  // This is checked before the argument count, so "delete x --level 1" reports the misplaced
  // --level.
  if (command != "create" && options.level) throw UsageError("--level belongs to create");
  if (command == "create") {
    Expect(options, 2);
    const AuthAccessLevelType level =
        options.level ? ParseLevel(*options.level) : AuthAccessLevelType::Regular;
    // The password is read only after the arguments and level have passed their checks, so a bad
    // command line does not consume standard input.
    const std::string password = ReadPassword();
    return OpenAccounts(options).CreateAccount(options.words[1], password, level);
  }
  if (command == "list") {
    Expect(options, 1);
    RequireExistingFile(options);
    // The filter accepts every account. Each line is id, name, level as a number, and uuid,
    // separated by tabs, with "-" for an account with no uuid.
    return OpenAccounts(options).EnumerateAccounts([](const gpauth::AuthAccount&) { return true; },
                                                   [](const gpauth::AuthAccount& a) {
                                                     std::cout << a.id << '\t' << a.username << '\t'
                                                               << static_cast<int>(a.access) << '\t'
                                                               << a.uuid.value_or("-") << '\n';
                                                   });
  }
  if (command == "set-password") {
    Expect(options, 2);
    RequireExistingFile(options);
    // The password is read before the account is looked up, so a wrong name is reported only after
    // the password is typed.
    const std::string password = ReadPassword();
    return WithAccountId(options,
                         [&](auto& accounts, std::int32_t id) { return accounts.SetPassword(id, password); });
  }
  if (command == "set-level") {
    Expect(options, 3);
    // The level is parsed before the file check, so a bad level gives exit code 2 even when the
    // file is missing.
    const AuthAccessLevelType level = ParseLevel(options.words[2]);
    RequireExistingFile(options);
    return WithAccountId(options,
                         [&](auto& accounts, std::int32_t id) { return accounts.SetAccessLevel(id, level); });
  }
  if (command == "delete") {
    Expect(options, 2);
    RequireExistingFile(options);
    return OpenAccounts(options).DeleteAccount(options.words[1]);
  }
  throw UsageError("unknown command '" + command + "'");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = ParseOptions(argc, argv);
    if (options.help) {
      std::cout << kUsageText;
      return kDone;
    }
    // An empty outcome means success; any text it holds is the store's reason for refusing.
    const gpauth::IAccountService::Outcome error = Run(options);
    if (!error) return kDone;
    std::cerr << "vek-accounts: " << *error << '\n';
    return kRefused;
  } catch (const UsageError& e) {
    std::cerr << "vek-accounts: " << e.what() << '\n';
    // The full usage text follows only when the tool was run with no arguments at all.
    if (argc == 1) std::cerr << kUsageText;
    return kUsage;
  } catch (const std::exception& e) {
    std::cerr << "vek-accounts: " << e.what() << '\n';
    return kFailed;
  }
}
