/*
 * Parses the options for the server, logon and proxy, checks how they combine, and turns them into
 * the settings for a logon. TakeServerOption handles one argument at a time and can judge only
 * that value. CheckServerOptions runs after the last argument, because its rules compare options
 * that may come in either order. ReadLogOnSettings relies on those rules and is the step that
 * opens the secret files, so wrong arguments are told before a password is read.
 */
#include "cli/ServerOptions.h"

#include <charconv>

#include "cli/PasswordFile.h"
#include "net/Tls.h"
#include "smtp/ProxyAddress.h"
#include "support/IpUtils.h"

namespace onlysend {

namespace {

// The proxy's text is read here, so that a mistake in it is a usage error and nothing starts.
void CheckProxyOptions(const ServerOptions& Options) {
  if (Options.Proxy.empty()) {
    if (!Options.ProxyPasswordFile.empty()) throw UsageError("--proxy-password-file needs --proxy");
    return;
  }
  ip::TProxyAddress proxy;
  try {
    proxy = ip::ParseProxyAddress(Options.Proxy);
  } catch (const ip::EIpBaseException& e) {
    throw UsageError(e.what());
  }
  // The password file and a socks5 user must come together. A socks5 address with a user needs the
  // file; one without a user, or another proxy version, refuses it.
  const bool socks5User = proxy.Version == ip::svSocks5 && !proxy.User.empty();
  if (socks5User && Options.ProxyPasswordFile.empty()) {
    throw UsageError("--proxy with a user name needs --proxy-password-file");
  }
  if (!socks5User && !Options.ProxyPasswordFile.empty()) {
    throw UsageError(
        "--proxy-password-file needs a socks5:// proxy with a user name "
        "(socks5://USER@HOST:PORT)");
  }
}

}  // namespace

bool TakeServerOption(const Arguments& Args, std::size_t& I, ServerOptions& Options) {
  const std::string& arg = Args[I];
  auto value = [&]() -> const std::string& {
    if (I + 1 >= Args.size()) throw UsageError(arg + " needs a value");
    return Args[++I];
  };
  if (arg == "--server") {
    Options.Server = value();
  } else if (arg == "--domain") {
    Options.Domain = value();
  } else if (arg == "--user") {
    Options.User = value();
  } else if (arg == "--password-file") {
    Options.PasswordFile = value();
  } else if (arg == "--oauth2-token-file") {
    Options.TokenFile = value();
  } else if (arg == "--tls") {
    Options.Tls = value();
    if (Options.Tls != "starttls" && Options.Tls != "implicit" && Options.Tls != "none") {
      throw UsageError("--tls takes starttls, implicit or none, not '" + Options.Tls + "'");
    }
  } else if (arg == "--timeout") {
    const std::string& text = value();
    std::uint32_t seconds = 0;
    // The whole text has to be a number: "30s" stops before the end, "-5" does not parse as
    // unsigned, and a number too large for 32 bits gives an error code. The upper limit also keeps
    // the later conversion to milliseconds small: 86400 * 2000 is 172800000.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || seconds == 0 ||
        seconds > 86400) {
      throw UsageError("--timeout takes seconds from 1 to 86400, not '" + text + "'");
    }
    Options.TimeoutSeconds = seconds;
  } else if (arg == "--ca-file") {
    Options.CAFile = value();
  } else if (arg == "--fingerprint") {
    const std::string& text = value();
    // The parse serves only as a test here; the text is kept as it was typed.
    if (ip::ParseFingerprint(text).empty()) {
      throw UsageError(
          "--fingerprint takes a SHA-256 fingerprint: 64 hex digits, with or without colons, or "
          "the line that openssl x509 -fingerprint -sha256 prints, not '" +
          ip::EscapeControls(text) + "'");
    }
    Options.Fingerprints.push_back(text);
  } else if (arg == "--proxy") {
    Options.Proxy = value();
  } else if (arg == "--proxy-password-file") {
    Options.ProxyPasswordFile = value();
  } else if (arg == "--password") {
    // Raised without looking for a value or repeating one, so a password typed after it does not
    // appear in the message.
    throw UsageError("a password is never given on the command line; use --password-file");
  } else {
    return false;
  }
  return true;
}

// Returns how many secrets are to come from standard input, 0 to 2. The send command adds one for
// --text - and refuses a sum above 1, since the input can be read only once.
int CheckServerOptions(const ServerOptions& Options) {
  if (Options.Server.empty()) throw UsageError("--server is required");
  if (!Options.PasswordFile.empty() && !Options.TokenFile.empty()) {
    throw UsageError("--password-file and --oauth2-token-file exclude each other");
  }
  // At most one of the two is set by now, so this is the one given, or empty when neither was.
  const std::string& secretFile =
      Options.TokenFile.empty() ? Options.PasswordFile : Options.TokenFile;
  if (!Options.User.empty() && secretFile.empty()) {
    throw UsageError("--user needs --password-file or --oauth2-token-file");
  }
  if (Options.User.empty() && !secretFile.empty()) {
    throw UsageError((Options.TokenFile.empty() ? "--password-file" : "--oauth2-token-file") +
                     std::string(" needs --user"));
  }
  CheckProxyOptions(Options);
  return (secretFile == "-") + (Options.ProxyPasswordFile == "-");
}

// Expects options that passed CheckServerOptions; otherwise a user could arrive here without a
// file to read.
ip::TLogOnSettings ReadLogOnSettings(const ServerOptions& Options) {
  ip::TLogOnSettings logOn;
  logOn.AuthorizationRequired = !Options.User.empty();
  if (logOn.AuthorizationRequired) {
    logOn.Login = Options.User;
    if (Options.TokenFile.empty()) {
      logOn.Password = ReadSecretFile(Options.PasswordFile, "Password file");
    } else {
      // The token travels in the Password field, and LogonKind is what marks it as a token.
      logOn.Password = ReadSecretFile(Options.TokenFile, "Token file");
      logOn.LogonKind = ip::lkOAuth2Token;
    }
  }
  logOn.Domain = Options.Domain;
  // Empty means --tls was not given, so the choice depends on the server text. The last branch can
  // only be "starttls", as TakeServerOption refuses other words.
  logOn.Security = Options.Tls.empty()         ? ip::DefaultSecurityFor(Options.Server)
                   : Options.Tls == "none"     ? ip::secNone
                   : Options.Tls == "implicit" ? ip::secImplicitTls
                                               : ip::secStartTls;
  logOn.CAFile = Options.CAFile;
  logOn.Proxy = Options.Proxy;
  if (!Options.ProxyPasswordFile.empty()) {
    logOn.ProxyPassword = ReadSecretFile(Options.ProxyPasswordFile, "Proxy password file");
  }
  logOn.TrustedFingerprints = Options.Fingerprints;
  return logOn;
}

}  // namespace onlysend
