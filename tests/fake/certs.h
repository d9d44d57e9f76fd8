// Certificates made at test time with the openssl command: a test CA, a
// server certificate it signed for localhost/127.0.0.1/::1, one it signed
// for another name, a self-signed localhost certificate no one trusts, and
// one under a root forged to look like the CA.
#pragma once

#include <memory>
#include <string>

namespace testsupport {
class TempDir;
}

namespace fake {

struct KeyPair {
  std::string cert_file, key_file;
};

class TestCerts {
 public:
  // Made once per process; throws when openssl fails.
  static const TestCerts& Get();

  std::string ca_file;  // trust this to accept `localhost` and `other_name`
  KeyPair localhost;    // signed by the CA for localhost, 127.0.0.1, ::1
  KeyPair other_name;   // signed by the CA for other.invalid only
  KeyPair self_signed;  // localhost, but signed by no trusted CA
  // Signed by the CA for localhost, 127.0.0.1 and the name 2130706433: the
  // loopback address as one number, which a proxy's resolver reads as
  // 127.0.0.1 while the program, knowing no such form, sends it through
  // the proxy.
  KeyPair loopback_number;
  // localhost, signed by a root of its own that copies the test CA's name
  // and serial number; cert_file holds the leaf and that root.
  KeyPair forged_root;

 private:
  TestCerts();
  std::shared_ptr<testsupport::TempDir> dir_;
};

}  // namespace fake
