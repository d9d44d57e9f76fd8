// A stand-in for the environments manager, for the tests of the managers
// that resolve an environment through it: a fixed list, a current name, a
// failure to give instead, and a record of which resolution was asked for.
// Header only, so a test needs nothing beyond the interface.
#pragma once

#include <fmt/core.h>

#include <optional>
#include <string>
#include <vector>

#include "pkg/environments/environments.h"

namespace testsupport {

class FakeEnvironments : public environments::Manager {
 public:
  using Header = environments::EnvironmentHeader;
  template <class T>
  using Result = errors::Result<T>;

  std::vector<Header> list;
  // An id or a name; empty: none, and the picker fails.
  std::string current;
  // When set, every resolution fails with it.
  errors::Error err;
  // What the resolutions were asked, in order: "current" or "flag:<text>".
  std::vector<std::string> asked;
  // Calls of the operations no manager under test should make.
  int other_calls = 0;

  Result<Header> RequireCurrentUI(const context::Context&) override {
    asked.push_back("current");
    return Current();
  }
  Result<Header> FindNameIDOrRequireCurrentUI(const context::Context&,
                                              const std::string& name) override {
    asked.push_back("flag:" + name);
    if (name.empty()) return Current();
    if (err) return err;
    if (auto found = Match(name)) return *found;
    return errors::New(fmt::format("environment {} not found", name));
  }

  Result<std::vector<Header>> List(const context::Context&) override { return list; }
  Result<environments::Found> FindName(const context::Context&, const std::string&) override {
    return Unused<environments::Found>();
  }
  Result<environments::Found> FindID(const context::Context&, const std::string&) override {
    return Unused<environments::Found>();
  }
  Result<environments::Found> FindNameID(const context::Context&, const std::string&) override {
    return Unused<environments::Found>();
  }
  Result<environments::Found> FindNameIDCurrent(const context::Context&,
                                                const std::string&) override {
    return Unused<environments::Found>();
  }
  Result<environments::Found> GetCurrent(const context::Context&) override {
    return Unused<environments::Found>();
  }
  Result<Header> RequireNameIDUI(const context::Context&, const std::string&) override {
    return Unused<Header>();
  }
  Result<Header> SwitchUI(const context::Context&, const std::string&) override {
    return Unused<Header>();
  }
  Result<Header> PickUI(const context::Context&) override { return Unused<Header>(); }
  errors::Error ListUI(const context::Context&) override { return Unused<Header>().error(); }
  Result<Header> CreateUI(const context::Context&, const std::string&,
                          const std::string&) override {
    return Unused<Header>();
  }
  Result<Header> UpdateUI(const context::Context&, const std::string&,
                          const std::optional<std::string>&,
                          const std::optional<std::string>&) override {
    return Unused<Header>();
  }
  errors::Error DeleteUI(const context::Context&, bool, const std::string&) override {
    return Unused<Header>().error();
  }
  errors::Error InfoUI(const context::Context&, const std::string&) override {
    return Unused<Header>().error();
  }
  Result<std::vector<environments::EnvironmentMember>> ListMembers(const context::Context&,
                                                                   const std::string&) override {
    return Unused<std::vector<environments::EnvironmentMember>>();
  }
  errors::Error ListMembersUI(const context::Context&, const std::string&) override {
    return Unused<Header>().error();
  }
  Result<environments::EnvironmentMember> Invite(const context::Context&, const std::string&,
                                                 const std::string&) override {
    return Unused<environments::EnvironmentMember>();
  }
  Result<environments::EnvironmentMember> InviteUI(const context::Context&, const std::string&,
                                                   const std::string&) override {
    return Unused<environments::EnvironmentMember>();
  }

 private:
  std::optional<Header> Match(const std::string& text) const {
    for (const auto& e : list) {
      if (e.ID == text) return e;
    }
    for (const auto& e : list) {
      if (e.Name == text) return e;
    }
    return std::nullopt;
  }
  Result<Header> Current() const {
    if (err) return err;
    if (!current.empty()) {
      if (auto found = Match(current)) return *found;
    }
    return errors::New("no current environment (the picker would ask)");
  }
  template <class T>
  Result<T> Unused() {
    ++other_calls;
    return errors::New("not used by this manager");
  }
};

}  // namespace testsupport
