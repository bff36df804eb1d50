#pragma once
// Certificates made at test time by a throwaway CA (tests/net/make_tls_certs.sh): ca.pem, and
// server, wrong (another name), expired and self (self-signed), each NAME.pem with NAME.key and
// its SHA-256 fingerprint in NAME.fp.

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/common/RunCommand.h"

namespace testutil {

class TestCertificates {
 public:
  TestCertificates() {
    const std::string script = std::string(ONLYSEND_SOURCE_DIR) + "/tests/net/make_tls_certs.sh";
    const std::string command = "sh '" + script + "' '" + FDir.Path + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot make certificates");
  }
  std::string File(const std::string& Name) const { return FDir.File(Name); }
  // "AB:CD:...", as openssl prints it.
  std::string Fingerprint(const std::string& Name) const {
    std::string fp = ReadFile(FDir.File(Name + ".fp"));
    while (!fp.empty() && (fp.back() == '\n' || fp.back() == '\r')) fp.pop_back();
    return fp;
  }
  // The options of tests/smtp/smtp_server.py for TLS with NAME's certificate.
  std::vector<std::string> ServerOptions(const std::string& Tls, const std::string& Name,
                                         const std::string& Auth = "LOGIN") const {
    return {"--tls",  Tls, "--cert", File(Name + ".pem"), "--key", File(Name + ".key"),
            "--auth", Auth};
  }

 private:
  TempDir FDir;
};

}  // namespace testutil
