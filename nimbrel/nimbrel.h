// Friendly names: readable, unlikely to repeat, made of words drawn from
// tables and random characters. Draws come from the process-wide generator
// seeded at start; the names are not secrets.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel {

// Returns one word each time it is called.
using WordGenerator = std::function<std::string()>;
// A constant table of words, in static storage.
using WordTable = std::span<const std::string_view>;

// length characters, each drawn independently and uniformly from the
// alphabet's bytes (repeats allowed).
WordGenerator NewRandomCharWord(size_t length, std::string alphabet);
// Always word.
WordGenerator StaticWord(std::string word);
// A uniformly chosen word of the list (its length taken now).
WordGenerator CreateRandomizer(std::vector<std::string> words);
// The same over a table, which is not copied: it must outlive the generator.
WordGenerator CreateRandomizer(WordTable words);
// Each generator called once, in order, the words joined with delimiter.
std::string Generate(const std::string& delimiter, const std::vector<WordGenerator>& generators);

// 740 positive adjectives and 212 animal names.
WordTable PositiveAdjectives();
WordTable AnimalNames();
// Generators over the two tables, made once.
const WordGenerator& PositiveAdjectivesRandomizer();
const WordGenerator& AnimalNamesRandomizer();

// adjective "-" animal "-" four characters of "123456789".
std::string Simple();

}  // namespace nimbrel
