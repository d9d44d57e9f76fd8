// How a stack's source is built: the formula numbers with their names and
// flag shorthands, and the attribute summary of a formula record.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/models/stacks.h"
#include "pkg/statusprint/statusprint.h"

namespace stacks {

// A formula number: what the API record's "type" holds.
class Formula {
 public:
  constexpr explicit Formula(int32_t value) : value_(value) {}
  constexpr int32_t Int32() const { return value_; }
  // "dockerfile", "buildpack"; "formula:<n>" outside the table.
  std::string Name() const;
  // "d", "b"; "" outside the table.
  std::string Shorthand() const;
  constexpr bool operator==(const Formula&) const = default;

 private:
  int32_t value_;
};

inline constexpr Formula FormulaDockerfile{0};
inline constexpr Formula FormulaBuildpack{1};
// No formula chosen; a choice, never sent.
inline constexpr Formula UndefinedFormulaType{-1};

// Every formula of the table; callers rely on no order.
std::vector<Formula> Formulas();
std::vector<std::string> ValidFormulaNames();
// Exact names only.
std::optional<Formula> GetFormulaFromName(std::string_view name);

// Adds "formula", and with buildpack settings "builder" and "buildpacks",
// for a formula record; nothing for an absent one. Light grey where
// colour is on, "auto" never coloured.
void FormatFormulaAtts(const std::optional<ostrel::models::Formula>& formula,
                       statusprint::Attributes& attributes, bool color);

// The light grey of the summaries and views (256-colour foreground).
inline constexpr int kLightGrey = 255;
// The text in light grey where colour is on, else plain.
statusprint::Printable LightGrey(std::string_view text, bool color);

}  // namespace stacks
