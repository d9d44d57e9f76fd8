/*
 * Builds a small certificate authority and several server key pairs in a temporary directory by
 * running openssl commands. The order matters: the CA comes first because the signing helper uses
 * its certificate and key, and the forged chain comes last because it reads the CA's serial and
 * reuses the extension file written for localhost.
 */
#include "tests/fake/certs.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "tests/support/temp_dir.h"

namespace fake {
namespace {

void Run(const std::string& cmd) {
  if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error("openssl failed: " + cmd);
  }
}

// Each use makes a new P-256 key; -nodes leaves it unencrypted, so openssl asks for no passphrase.
const char* kKey = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

}  // namespace

const TestCerts& TestCerts::Get() {
  // Never deleted, so the paths stay usable during static destruction. If the constructor throws,
  // the static stays uninitialised and the next call tries again.
  static const TestCerts* certs = new TestCerts();
  return *certs;
}

TestCerts::TestCerts() : dir_(std::make_shared<testsupport::TempDir>()) {
  const std::string d = dir_->path();
  ca_file = d + "/ca.pem";
  Run("openssl req -x509 " + std::string(kKey) + " -keyout " + d + "/ca.key -out " + ca_file +
      " -days 2 -subj /CN=tolv-test-ca -addext basicConstraints=critical,CA:TRUE"
      " -addext keyUsage=critical,keyCertSign,cRLSign");
  auto sign = [&](const std::string& name, const std::string& cn, const std::string& san) {
    KeyPair kp{d + "/" + name + ".pem", d + "/" + name + ".key"};
    // The temporary stream closes at the end of this statement, so the file is complete before
    // openssl reads it.
    std::ofstream(d + "/" + name + ".ext") << "subjectAltName=" << san << "\n";
    Run("openssl req -new " + std::string(kKey) + " -keyout " + kp.key_file + " -out " + d + "/" +
        name + ".csr -subj /CN=" + cn);
    Run("openssl x509 -req -in " + d + "/" + name + ".csr -CA " + ca_file + " -CAkey " + d +
        "/ca.key -CAcreateserial -days 2 -out " + kp.cert_file + " -extfile " + d + "/" + name +
        ".ext");
    return kp;
  };
  localhost = sign("localhost", "localhost", "DNS:localhost,IP:127.0.0.1,IP:::1");
  other_name = sign("other", "other.invalid", "DNS:other.invalid");
  loopback_number = sign("number", "localhost", "DNS:localhost,DNS:2130706433,IP:127.0.0.1,IP:::1");
  self_signed = {d + "/self.pem", d + "/self.key"};
  Run("openssl req -x509 " + std::string(kKey) + " -keyout " + self_signed.key_file + " -out " +
      self_signed.cert_file +
      " -days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1");

  // The forged root: the CA's subject and serial, another key.
  const std::string serial = d + "/ca.serial";
  // Writes a line such as "serial=1A2B"; the part after '=' is passed on below as 0x1A2B.
  Run("openssl x509 -in " + ca_file + " -noout -serial -out " + serial);
  std::string line;
  std::getline(std::ifstream(serial), line);
  const std::string forged = d + "/forged-ca";
  Run("openssl req -x509 " + std::string(kKey) + " -keyout " + forged + ".key -out " + forged +
      ".pem -days 2 -subj /CN=tolv-test-ca -set_serial 0x" + line.substr(line.find('=') + 1) +
      " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
  Run("openssl req -new " + std::string(kKey) + " -keyout " + d + "/forged.key -out " + d +
      "/forged.csr -subj /CN=localhost");
  // Signed with the forged root's key but with localhost's names, so only the chain of trust can
  // tell this leaf from the real one.
  Run("openssl x509 -req -in " + d + "/forged.csr -CA " + forged + ".pem -CAkey " + forged +
      ".key -CAcreateserial -days 2 -out " + d + "/forged-leaf.pem -extfile " + d +
      "/localhost.ext");
  forged_root = {d + "/forged.pem", d + "/forged.key"};
  // The leaf goes first and its root after it, the order in which a PEM chain file is read.
  std::ofstream(forged_root.cert_file)
      << std::ifstream(d + "/forged-leaf.pem").rdbuf() << std::ifstream(forged + ".pem").rdbuf();
}

}  // namespace fake
