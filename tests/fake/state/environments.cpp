// Environments, their members and invitations, and their log stream.
#include <algorithm>

#include "tests/fake/state/store.h"

namespace fake::state {

namespace {

bool Ready(const Rack& r) { return r.stage == std::size(kRackStatuses) - 1; }

// The refusal of a rack an environment cannot be placed on, if any. A rack
// still provisioning is a conflict for a creation and, as for every other
// refused change, unprocessable for an update.
std::optional<Reply> CheckRack(Store& s, const std::string& name, int not_ready) {
  Rack* rack = s.FindRackByName(name);
  if (!rack) return Fail(422, "rack " + name + " not found");
  s.AdvanceRack(*rack);
  if (!Ready(*rack)) return Fail(not_ready, "rack " + name + " is not ready yet");
  return std::nullopt;
}

Reply RetrieveEnvironments(Store& s, const Request&) {
  std::vector<json::Value> out;
  for (const auto& e : s.environments) out.push_back(s.EnvironmentJSON(e));
  return Send(200, json::Value::Array(std::move(out)));
}

Reply CreateEnvironment(Store& s, const Request& r) {
  const std::string& id = r.Path("id");
  Fields f(r.body);
  auto name = f.Text("name").value_or("");
  auto rack = f.Text("datacenterName").value_or("");
  if (auto e = f.Error()) return *e;
  if (id.empty()) return Fail(422, "an environment needs an id");
  if (s.FindEnvironment(id)) return Fail(409, "environment " + id + " already exists");
  if (!ValidName(name)) return Fail(422, "an environment name is 1 to 63 characters without \"/\"");
  if (s.FindEnvironmentByName(name)) {
    return Fail(409, "an environment named " + name + " already exists");
  }
  if (auto refused = CheckRack(s, rack, 409)) return *refused;
  return Send(201, s.EnvironmentJSON(s.AddEnvironment(id, name, rack)));
}

Reply UpdateEnvironment(Store& s, const Request& r) {
  Environment* e = s.FindEnvironment(r.Path("id"));
  if (!e) return Fail(404, "environment " + r.Path("id") + " not found");
  Fields f(r.body);
  auto name = f.Text("name");
  auto rack = f.Text("datacenterName");
  if (auto err = f.Error()) return *err;
  if (name && *name != e->name) {
    if (!ValidName(*name)) {
      return Fail(422, "an environment name is 1 to 63 characters without \"/\"");
    }
    if (s.FindEnvironmentByName(*name)) {
      return Fail(409, "an environment named " + *name + " already exists");
    }
  }
  if (rack && *rack != e->rack_name) {
    if (auto refused = CheckRack(s, *rack, 422)) return *refused;
  }
  if (name) e->name = *name;
  if (rack) e->rack_name = *rack;
  return Send(200, s.EnvironmentJSON(*e));
}

Reply DeleteEnvironment(Store& s, const Request& r) {
  const std::string& id = r.Path("id");
  Environment* e = s.FindEnvironment(id);
  if (!e) return Fail(404, "environment " + id + " not found");
  for (const auto& st : s.stacks) {
    if (st.environment_id == id) {
      return Fail(409, "environment " + e->name + " still has stack " + st.name);
    }
  }
  std::erase_if(s.bindings, [&](const Binding& b) {
    for (const auto& p : e->endpoints) {
      if (p.id == b.endpoint_id) return true;
    }
    return false;
  });
  std::erase_if(s.environments, [&](const Environment& x) { return x.id == id; });
  return Done();
}

Reply RetrieveEnvironmentMembers(Store& s, const Request& r) {
  Environment* e = s.FindEnvironment(r.Path("environmentId"));
  if (!e) return Fail(404, "environment " + r.Path("environmentId") + " not found");
  std::vector<json::Value> out;
  for (const auto& m : e->members) out.push_back(s.MemberJSON(m));
  return Send(200, json::Value::Array(std::move(out)));
}

Reply InviteEnvironmentMember(Store& s, const Request& r) {
  Environment* e = s.FindEnvironment(r.Path("environmentId"));
  if (!e) return Fail(404, "environment " + r.Path("environmentId") + " not found");
  Fields f(r.body);
  auto email = f.Text("email").value_or("");
  if (auto err = f.Error()) return *err;
  auto at = email.find('@');
  if (at == std::string::npos || at == 0 || at + 1 == email.size()) {
    return Fail(422, "an invitation needs an e-mail address");
  }
  for (const auto& m : e->members) {
    if (m.user.email == email) {
      return Fail(
          422,
          email + (m.accepted ? " is already a member of " : " is already invited to ") + e->name);
    }
  }
  Member m;
  m.user.id = s.NewID();
  m.user.email = email;
  m.created = s.Now();
  e->members.push_back(m);
  return Send(201, s.MemberJSON(m));
}

Reply ReplyEnvironmentInvitation(Store& s, const Request& r) {
  const std::string& name = r.Path("environmentName");
  Fields f(r.body);
  bool accepted = f.Bool("accepted").value_or(false);
  if (auto err = f.Error()) return *err;
  Environment* e = s.FindEnvironmentByName(name);
  // Who answers is not known here: the oldest pending invitation is theirs.
  auto pending = e ? std::find_if(e->members.begin(), e->members.end(),
                                  [](const Member& m) { return !m.accepted; })
                   : std::vector<Member>::iterator();
  if (!e || pending == e->members.end()) {
    return Fail(422, "you have no pending invitation to environment " + name);
  }
  Member m = *pending;
  if (accepted) {
    pending->accepted = s.Now();
    m = *pending;
  } else {
    e->members.erase(pending);
  }
  return Send(200, s.MemberJSON(m));
}

}  // namespace

void AddEnvironmentOperations(Operations& ops) {
  ops["retrieveEnvironments"] = RetrieveEnvironments;
  ops["createEnvironment"] = CreateEnvironment;
  ops["updateEnvironment"] = UpdateEnvironment;
  ops["deleteEnvironment"] = DeleteEnvironment;
  ops["retrieveEnvironmentMembers"] = RetrieveEnvironmentMembers;
  ops["inviteEnvironmentMember"] = InviteEnvironmentMember;
  ops["replyEnvironmentInvitation"] = ReplyEnvironmentInvitation;
}

}  // namespace fake::state
