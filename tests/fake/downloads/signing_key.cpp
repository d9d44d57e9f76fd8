/*
 * Makes EC key pairs and signatures by running openssl on files in a scratch directory. The key
 * object itself keeps only the PEM texts, so each operation writes what it needs and reads the
 * result back before its directory is removed.
 */
#include "tests/fake/downloads/signing_key.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/support/files.h"

namespace fake {

namespace {

// The stream closes on return, so openssl sees the complete file.
void Spit(const std::filesystem::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary);
  out << data;
}

class Scratch {
 public:
  Scratch() {
    std::string t = (std::filesystem::temp_directory_path() / "signing-key-XXXXXX").string();
    // mkdtemp replaces the X characters in place, hence the mutable buffer.
    if (mkdtemp(t.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir = t;
  }
  ~Scratch() { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

void Run(const std::string& command) {
  if (std::system((command + " 2>/dev/null").c_str()) != 0) {
    std::fprintf(stderr, "openssl failed: %s\n", command.c_str());
    std::abort();
  }
}

}  // namespace

SigningKey SigningKey::Generate(const std::string& curve) {
  Scratch s;
  auto priv = s.dir / "key.pem", pub = s.dir / "pub.pem";
  Run("openssl ecparam -name '" + curve + "' -genkey -noout -out '" + priv.string() + "'");
  Run("openssl ec -in '" + priv.string() + "' -pubout -out '" + pub.string() + "'");
  SigningKey k;
  // Read into memory while the scratch directory still exists.
  k.private_pem_ = testsupport::ReadFile(priv);
  k.public_pem_ = testsupport::ReadFile(pub);
  return k;
}

std::string SigningKey::Sign(const std::string& data) const {
  Scratch s;
  auto priv = s.dir / "key.pem", in = s.dir / "data", sig = s.dir / "data.sig";
  Spit(priv, private_pem_);
  Spit(in, data);
  // ECDSA signatures normally differ from run to run, so check them by verifying, not by comparing
  // bytes.
  Run("openssl dgst -sha256 -sign '" + priv.string() + "' -out '" + sig.string() + "' '" +
      in.string() + "'");
  return testsupport::ReadFile(sig);
}

}  // namespace fake
