// The buildpack settings of a formula edited in memory: the builder and the
// ordered list of buildpack references.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ostrel/models/stacks.h"
#include "platform/errors/error.h"

namespace buildpacks {

using ostrel::models::FormulaBuildpacks;

// What Remove returns for a reference the list lacks.
inline constexpr int64_t indexBuildpackNotFound = -1;

// "buildpack index out of range".
errors::Error ErrMutatorIndex();
// "buildpack not found".
errors::Error ErrBuildpacksNotFound();

// Edits the settings it points at in place; absent settings are created by
// the edits that need them.
class Mutator {
 public:
  explicit Mutator(std::optional<FormulaBuildpacks>& buildpacks) : Buildpacks(&buildpacks) {}

  // The settings, created empty when absent.
  FormulaBuildpacks& EnsureInit();
  void SetBuilder(const std::string& builder);
  // At 0..N (N the current length); the elements from index on move up.
  errors::Error Insert(int64_t index, const std::string& reference);
  // At the end.
  errors::Error Append(const std::string& reference);
  // Removes the first equal reference and returns its former index.
  errors::Result<int64_t> Remove(const std::string& reference);

  std::optional<FormulaBuildpacks>* Buildpacks;
};

}  // namespace buildpacks
