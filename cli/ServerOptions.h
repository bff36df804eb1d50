#pragma once
// The options that say how onlysend reaches a server - --server, --tls, --ca-file,
// --fingerprint, --domain, --user with --password-file or --oauth2-token-file, --proxy,
// --proxy-password-file and --timeout - read by the same rules for send and check, and the
// log-on settings they make.

#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/Commands.h"
#include "smtp/IpSmtp.h"
#include "smtp/SendLetter.h"

namespace onlysend {

struct ServerOptions {
  std::string Server;
  std::string Domain;
  std::string User;
  std::string PasswordFile;
  std::string TokenFile;
  std::string Tls;  // empty: by the port
  std::string CAFile;
  ip::TStringList Fingerprints;
  std::string Proxy;
  std::string ProxyPasswordFile;
  std::uint32_t TimeoutSeconds = ip::DefaultReplyTimeout / 1000;
};

// Takes Args[I] (and its value, moving I on) when it is one of the server options; false when
// it is not. Raises UsageError for a missing or bad value and for --password.
bool TakeServerOption(const Arguments& Args, std::size_t& I, ServerOptions& Options);

// Checks, once every option was read, what the server options need of each other: --server, a
// secret file with --user and a user with it, the proxy's text and its password file. Raises
// UsageError. Returns how many of the secret files read standard input ('-').
int CheckServerOptions(const ServerOptions& Options);

// The log-on settings the options ask for, the secrets read from their files (raises what
// ReadSecretFile raises).
ip::TLogOnSettings ReadLogOnSettings(const ServerOptions& Options);

}  // namespace onlysend
