/*
 * Composes environment and rack names from the shared word generators, so both draw on the
 * process-wide random state.
 */
#include "nimbrel/uses/uses.h"

#include "nimbrel/nimbrel.h"

namespace nimbrel::uses {

std::string EnvironmentName() { return Simple(); }

std::string RackName(const std::string& vendor, const std::string& region) {
  return Generate("-", {AnimalNamesRandomizer(), NewRandomCharWord(3, kRackAlphabet),
                        StaticWord(vendor), StaticWord(region)});
}

}  // namespace nimbrel::uses
