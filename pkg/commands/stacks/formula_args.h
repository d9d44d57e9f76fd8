// The formula selection flags (--dockerfile/-d, --buildpack/-b) of the
// commands that create a stack or switch its formula.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pkg/stacks/formula.h"
#include "platform/cli/command.h"
#include "platform/errors/result.h"

namespace stackscmd {

class FormulaArgs {
 public:
  // One unselected flag per formula.
  FormulaArgs();
  FormulaArgs(const FormulaArgs&) = delete;
  FormulaArgs& operator=(const FormulaArgs&) = delete;

  // Registers the flags on the command; "%s" in the help is the formula's
  // name ("creates the stack with %s formula").
  void PrepareTypeCommand(cli::Command& cmd, std::string_view help_format);
  // The formula of the one flag given as true; UndefinedFormulaType for
  // none; "--<a> can not be used with --<b>" for two.
  errors::Result<stacks::Formula> ParseType() const;

 private:
  struct formulaArg {
    stacks::Formula formula;
    bool Selected = false;
  };
  std::vector<formulaArg> flags_;  // never resized once built: the flags point into it
  cli::Command* cmd_ = nullptr;
};

}  // namespace stackscmd
