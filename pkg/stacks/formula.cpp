/*
 * Maps formula numbers to names and shorthands through one constant table, which the lookups, the
 * lists and the name parser all scan, so a new entry reaches them together. A number outside the
 * table still gets a printable name but no shorthand. The attribute summary stands apart from the
 * table: it tests for the buildpack number alone and fills the caller's map.
 */
#include "pkg/stacks/formula.h"

#include <fmt/core.h>

namespace stacks {

namespace {

struct Entry {
  Formula formula;
  std::string_view name;
  std::string_view shortcut;
};

constexpr Entry kTable[] = {
    {FormulaDockerfile, "dockerfile", "d"},
    {FormulaBuildpack, "buildpack", "b"},
};

// The pointer is into the constant table and stays valid; null means the number has no entry.
const Entry* Find(Formula f) {
  for (const auto& e : kTable) {
    if (e.formula == f) return &e;
  }
  return nullptr;
}

}  // namespace

std::string Formula::Name() const {
  const Entry* e = Find(*this);
  return e ? std::string(e->name) : fmt::format("formula:{}", value_);
}

std::string Formula::Shorthand() const {
  const Entry* e = Find(*this);
  return e ? std::string(e->shortcut) : std::string();
}

std::vector<Formula> Formulas() {
  std::vector<Formula> out;
  for (const auto& e : kTable) out.push_back(e.formula);
  return out;
}

std::vector<std::string> ValidFormulaNames() {
  std::vector<std::string> out;
  for (const auto& e : kTable) out.emplace_back(e.name);
  return out;
}

std::optional<Formula> GetFormulaFromName(std::string_view name) {
  for (const auto& e : kTable) {
    if (e.name == name) return e.formula;
  }
  return std::nullopt;
}

statusprint::Printable LightGrey(std::string_view text, bool color) {
  return color ? statusprint::Printable::Colored256(kLightGrey, text)
               : statusprint::Printable(text);
}

void FormatFormulaAtts(const std::optional<ostrel::models::Formula>& formula,
                       statusprint::Attributes& attributes, bool color) {
  if (!formula) return;
  // Any type but 1 reads as Dockerfile, 5 included.
  attributes["formula"] =
      LightGrey(formula->Type == FormulaBuildpack.Int32() ? "Buildpack" : "Dockerfile", color);
  if (!formula->Buildpacks) return;
  const auto& settings = *formula->Buildpacks;
  attributes["builder"] = LightGrey(settings.Builder, color);
  // An absent order and an empty one both count as 0, hence "auto".
  const size_t n = settings.Order ? settings.Order->size() : 0;
  if (n > 0) {
    attributes["buildpacks"] = LightGrey(fmt::format("{} user-defined", n), color);
  } else {
    attributes["buildpacks"] = "auto";
  }
}

}  // namespace stacks
