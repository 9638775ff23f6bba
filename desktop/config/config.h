#pragma once
// The client's persistent settings: the relay server's address, the signed-in
// account, this computer's identity, the shared folders and three switches.
// They live in desktop_config.json, except the account token, which is kept
// in the system's secret store (the file's "token" key is always written
// empty, and still read from files written before the token moved).
//
// There is one shared record per process. Because the desktop service's
// methods run on concurrent tasks, nobody holds a reference to it:
//  - Get() returns a copy (a snapshot) of the shared record, loading it on
//    first use;
//  - Save(record) makes the given record the shared one and writes the file;
//  - Update(change) applies a change to the shared record and writes it in
//    one step under the package lock, so two changes never interleave. Use it
//    for every read-modify-write: Get() followed by Save() can lose a
//    concurrent change.
//
// Lock order: the desktop service's lock, then this package's lock, never
// the other way round. A change passed to Update runs under this package's
// lock: it must not call Get, Save or Update, nor take the service's lock.

#include "base/result.h"
#include "base/secrets/secrets.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop::config {

inline constexpr std::string_view kFileName = "desktop_config.json";

// Where the account token is kept in the secret store (on Windows the generic
// credential "Tidebox desktop/account-token").
inline constexpr std::string_view kTokenService = "Tidebox desktop";
inline constexpr std::string_view kTokenAccount = "account-token";

// The fields in the order of the file's keys.
struct Config {
  std::string ServerURL;  // scheme, host and optional port of the relay server
  std::string Token;      // the account's bearer token; empty when signed out
  uint64_t UserID = 0;    // 0 when signed out
  std::string Username;
  std::string Nickname;
  std::string DeviceID;                    // "dev_pc_" and 8 lower-case hexadecimal digits
  std::string DeviceName;                  // this computer's name as the relay server sees it
  std::vector<std::string> SharedFolders;  // in the order they were added
  bool AutoStart = false;
  bool KeepInBackground = true;
  bool OnboardingDone = false;

  bool operator==(const Config&) const = default;
};

// The relay servers a store knows: the default address, and the two retired
// servers whose addresses loading replaces by the default.
struct Servers {
  std::string default_url;
  // A stored address containing this one is on the first retired server:
  // loading switches to the default and signs the account out. Empty
  // matches nothing.
  std::string retired;
  // The host of the second retired server: a stored address of exactly
  // "http://HOST" or "http://HOST:8099" (blanks and trailing "/" aside) is
  // switched to the default, the account kept. Empty matches nothing.
  std::string retired_http_host;
};

// The servers this program was built with (build settings).
const Servers& BuildServers();

// The file's text for a record: every key in order, "token" empty, two
// spaces of indent, no line feed after the closing brace.
std::string Encode(const Config& config);

// The address without blanks at both ends and without trailing "/"; an empty
// result gives `default_url`.
std::string NormalizeServerURL(std::string_view address, std::string_view default_url);

// Picks the configuration file among the candidates, in order:
// <exe_dir>/desktop_config.json, <work_dir>/desktop_config.json,
// <work_dir>/Hearthvault/desktop/desktop_config.json and
// <home>/.hearthvault/desktop_config.json; the first that exists and is not
// a folder wins. When none does, <home>/.hearthvault is created (a failure is
// ignored) and the file is placed there; without a home folder it is
// desktop_config.json in the working folder. An unknown folder's candidates
// are skipped (an unknown working folder counts as the current one).
std::string ChooseConfigPath(const std::optional<std::string>& exe_dir,
                             const std::optional<std::string>& work_dir,
                             const std::optional<std::string>& home);

// One configuration file with its shared record. The package-level functions
// use one process-wide Store; tests make their own over temporary files.
class Store {
 public:
  Store(std::string path, base::secrets::Store& secrets, Servers servers);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::string& Path() const { return path_; }
  const Servers& servers() const { return servers_; }

  // A copy of the shared record, loaded from the file on the first call.
  // Never fails: a missing or malformed file gives the defaults.
  Config Get();
  // Makes `config` the shared record and writes it; the record stays shared
  // even when writing fails.
  base::Status Save(const Config& config);
  // Applies `change` to the shared record (loading it first when needed)
  // and writes it, all under the lock.
  base::Status Update(const std::function<void(Config&)>& change);

 private:
  void LoadLocked();
  base::Status WriteLocked(const Config& config);
  base::Status StoreTokenLocked(const Config& config);

  const std::string path_;
  base::secrets::Store& secrets_;
  const Servers servers_;

  std::mutex mu_;  // taken after the desktop service's lock, never before
  std::optional<Config> record_;
  // Set when loading could not read the secret store: the token it may hold
  // is unknown, so an empty token in the record does not mean signed out.
  // Holds the account loaded then; the stored token is removed only once the
  // account changes (a sign-out clears the user id too).
  std::optional<uint64_t> unread_token_of_;
};

// The package-level operations over the process-wide store, whose file is
// chosen by ChooseConfigPath from the running executable's folder, the
// working folder and the home folder when it is first used.
Config Get();
base::Status Save(const Config& config);
base::Status Update(const std::function<void(Config&)>& change);
// NormalizeServerURL with this build's default server address.
std::string NormalizeServerURL(std::string_view address);

}  // namespace desktop::config
