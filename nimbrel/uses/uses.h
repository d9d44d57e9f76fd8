// The two name shapes the program proposes: environments and racks.
#pragma once

#include <string>

namespace nimbrel::uses {

// An adjective, an animal and four characters of 1 to 9: "zippy-otter-4821".
std::string EnvironmentName();
// An animal, three characters of digits 1 to 9 and lower-case letters, the
// vendor and the region unchanged: "wren-k3x-aws-us-east-1".
std::string RackName(const std::string& vendor, const std::string& region);

// The alphabet of the rack name's random part.
inline constexpr const char* kRackAlphabet = "123456789abcdefghijkmnlopqrstuvwxyz";

}  // namespace nimbrel::uses
