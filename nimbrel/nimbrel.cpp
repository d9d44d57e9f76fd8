/*
 * Builds names by joining the words of small closures, which draw a fresh index from the shared
 * prng on each call unless their word is fixed or their source is empty. Since the draws share one
 * state, the order of calls decides which names a seed gives.
 */
#include "nimbrel/nimbrel.h"

#include "platform/prng/prng.h"

namespace nimbrel {

WordGenerator NewRandomCharWord(size_t length, std::string alphabet) {
  return [length, alphabet = std::move(alphabet)]() {
    std::string word;
    // An empty alphabet gives an empty word whatever the length, so Uniform is not asked for an
    // index below 0.
    if (alphabet.empty()) return word;
    word.reserve(length);
    for (size_t i = 0; i < length; ++i) word += alphabet[prng::Uniform(alphabet.size())];
    return word;
  };
}

WordGenerator StaticWord(std::string word) {
  return [word = std::move(word)]() { return word; };
}

WordGenerator CreateRandomizer(std::vector<std::string> words) {
  return [words = std::move(words)]() {
    if (words.empty()) return std::string();
    return words[prng::Uniform(words.size())];
  };
}

WordGenerator CreateRandomizer(WordTable words) {
  return [words]() {
    if (words.empty()) return std::string();
    return std::string(words[prng::Uniform(words.size())]);
  };
}

std::string Generate(const std::string& delimiter, const std::vector<WordGenerator>& generators) {
  std::string out;
  for (size_t i = 0; i < generators.size(); ++i) {
    if (i > 0) out += delimiter;
    out += generators[i]();
  }
  return out;
}

const WordGenerator& PositiveAdjectivesRandomizer() {
  // Built on the first call and kept for the rest of the process.
  static const WordGenerator g = CreateRandomizer(PositiveAdjectives());
  return g;
}

const WordGenerator& AnimalNamesRandomizer() {
  static const WordGenerator g = CreateRandomizer(AnimalNames());
  return g;
}

std::string Simple() {
  // 740 * 212 * 9^4 is about 1.03 billion combinations; nothing here checks for a repeat.
  return Generate("-", {PositiveAdjectivesRandomizer(), AnimalNamesRandomizer(),
                        NewRandomCharWord(4, "123456789")});
}

}  // namespace nimbrel
