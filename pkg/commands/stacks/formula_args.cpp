/*
 * Turns the list of formulas into one boolean flag each and, once the command line is parsed,
 * reduces those flags to a single formula or an error, so PrepareTypeCommand has to run before
 * parsing and ParseType after it.
 */
#include "pkg/commands/stacks/formula_args.h"

#include <fmt/core.h>

namespace stackscmd {

FormulaArgs::FormulaArgs() {
  for (const auto& f : stacks::Formulas()) flags_.push_back({f});
}

void FormulaArgs::PrepareTypeCommand(cli::Command& cmd, std::string_view help_format) {
  cmd_ = &cmd;
  for (auto& flag : flags_) {
    std::string help(help_format);
    if (auto at = help.find("%s"); at != std::string::npos) {
      help.replace(at, 2, flag.formula.Name());
    }
    cmd.Flags().Bool(&flag.Selected, flag.formula.Name(), flag.formula.Shorthand(), false,
                     std::move(help));
  }
}

errors::Result<stacks::Formula> FormulaArgs::ParseType() const {
  const formulaArg* seen = nullptr;
  for (const auto& flag : flags_) {
    // Without a registered command nothing counts as chosen. --buildpack=false is changed but not
    // selected, so it does not clash with --dockerfile.
    if (!cmd_ || !cmd_->Changed(flag.formula.Name()) || !flag.Selected) continue;
    if (seen) {
      return errors::Errorf("--{} can not be used with --{}", flag.formula.Name(),
                            seen->formula.Name());
    }
    seen = &flag;
  }
  return seen ? seen->formula : stacks::UndefinedFormulaType;
}

}  // namespace stackscmd
