#include "buildpacks/mutator.h"

#include <algorithm>

#include "platform/errors/result.h"

namespace buildpacks {

errors::Error ErrMutatorIndex() {
  static const errors::Error err = errors::New("buildpack index out of range");
  return err;
}

errors::Error ErrBuildpacksNotFound() {
  static const errors::Error err = errors::New("buildpack not found");
  return err;
}

FormulaBuildpacks& Mutator::EnsureInit() {
  if (!*Buildpacks) Buildpacks->emplace();
  return **Buildpacks;
}

void Mutator::SetBuilder(const std::string& builder) { EnsureInit().Builder = builder; }

errors::Error Mutator::Insert(int64_t index, const std::string& reference) {
  auto& order = EnsureInit().Order;
  const auto n = static_cast<int64_t>(order ? order->size() : 0);
  if (index < 0 || index > n) return ErrMutatorIndex();
  if (!order) order.emplace();
  order->insert(order->begin() + index, reference);
  return {};
}

errors::Error Mutator::Append(const std::string& reference) {
  const auto& settings = *Buildpacks;
  const auto n = settings && settings->Order ? settings->Order->size() : 0;
  return Insert(static_cast<int64_t>(n), reference);
}

errors::Result<int64_t> Mutator::Remove(const std::string& reference) {
  auto& settings = *Buildpacks;
  if (!settings || !settings->Order) return ErrBuildpacksNotFound();
  auto& order = *settings->Order;
  auto it = std::find(order.begin(), order.end(), reference);
  if (it == order.end()) return ErrBuildpacksNotFound();
  const auto index = static_cast<int64_t>(it - order.begin());
  order.erase(it);
  return index;
}

}  // namespace buildpacks
