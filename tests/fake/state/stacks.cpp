// Stacks with their formulas, configuration variables, deployments and
// build-log tickets.
#include <algorithm>

#include "tests/fake/state/store.h"

namespace fake::state {

namespace {

Reply NoStack(const std::string& id) { return Fail(404, "stack " + id + " not found"); }

// The formula as the platform keeps it, or the refusal of a bad one; a
// buildpack listed twice is refused with `twice` (a conflict for an update).
std::optional<Reply> ReadFormula(const json::Value& in, json::Value& out, int twice) {
  // Every field is read before f.Error() is asked, here and in the handlers below, so nothing read
  // is acted on until the body's shape has been checked.
  Fields f(in);
  auto type = f.Number("type");
  auto buildpacks = f.Object("buildpacks");
  if (auto err = f.Error()) return err;
  // A missing type counts as 0, and 0 is not written to the kept object, so {} and {"type":0} are
  // kept alike. The comparison is made on the double, so 1.5 is refused and not cut down to 1.
  double t = type.value_or(0);
  if (t != 0 && t != 1) return Fail(422, "formula type must be 0 (Dockerfile) or 1 (buildpacks)");
  Obj o;
  if (buildpacks) {
    Fields b(*buildpacks);
    auto builder = b.Text("builder");
    auto order = b.Texts("order");
    if (auto err = b.Error()) return err;
    // Each entry is compared with those before it: ["a","b","a"] is refused at i=2, j=0. Without
    // an order the loop does not run.
    for (size_t i = 0; order && i < order->size(); ++i) {
      for (size_t j = 0; j < i; ++j) {
        if ((*order)[i] == (*order)[j]) {
          return Fail(twice, "buildpack " + (*order)[i] + " is listed twice");
        }
      }
    }
    Obj bp;
    // An empty builder is dropped as if it had not been sent.
    if (builder && !builder->empty()) bp.Str("builder", *builder);
    bp.Texts("order", order);
    o.Set("buildpacks", bp.Done());
  }
  if (t != 0) o.Int("type", static_cast<int64_t>(t));
  // The only write to out, after the last check, so a refusal leaves the caller's value as it was.
  out = o.Done();
  return std::nullopt;
}

// ---- stacks ----

Reply RetrieveStacks(Store& s, const Request& r) {
  const std::string& env = r.Path("environmentId");
  if (!s.FindEnvironment(env)) return Fail(404, "environment " + env + " not found");
  std::vector<json::Value> out;
  for (auto& st : s.stacks) {
    if (st.environment_id != env) continue;
    // Stacks move on when they are read, so each is brought up to the present before it is
    // rendered.
    s.AdvanceStack(st);
    out.push_back(s.StackJSON(st));
  }
  return Send(200, json::Value::Array(std::move(out)));
}

// The id must be new in the whole store, while the name need only be new within its environment. A
// missing name is read as empty text and goes through the same label check.
Reply CreateStack(Store& s, const Request& r) {
  const std::string& env = r.Path("environmentId");
  const std::string& id = r.Path("id");
  if (!s.FindEnvironment(env)) return Fail(404, "environment " + env + " not found");
  Fields f(r.body);
  auto name = f.Text("name").value_or("");
  auto formula = f.Object("formula");
  if (auto err = f.Error()) return *err;
  if (id.empty()) return Fail(422, "a stack needs an id");
  if (s.FindStack(id)) return Fail(409, "stack " + id + " already exists");
  if (!ValidLabel(name)) {
    return Fail(422, "a stack name is 1 to 63 lower-case letters, digits and dashes");
  }
  for (const auto& st : s.stacks) {
    if (st.environment_id == env && st.name == name) {
      return Fail(409, "a stack named " + name + " already exists in the environment");
    }
  }
  Stack st;
  st.id = id;
  st.environment_id = env;
  st.name = name;
  st.formula = json::Value::Object();
  if (formula) {
    // The new stack is still a local here, so a refused formula leaves nothing behind in the
    // store.
    if (auto refused = ReadFormula(*formula, st.formula, 422)) return *refused;
  }
  st.started = s.Now();
  s.stacks.push_back(std::move(st));
  // The answer is built from the stored element, as st has been moved from.
  return Send(201, s.StackJSON(s.stacks.back()));
}

// A stack that exists in another environment gives null just like a missing one, so callers answer
// 404 for both.
Stack* StackIn(Store& s, const Request& r) {
  Stack* st = s.FindStack(r.Path("id"));
  return st && st->environment_id == r.Path("environmentId") ? st : nullptr;
}

Reply UpdateStack(Store& s, const Request& r) {
  Stack* st = StackIn(s, r);
  if (!st) return NoStack(r.Path("id"));
  Fields f(r.body);
  auto formula = f.Object("formula");
  auto release = f.Texts("releaseCommand");
  if (auto err = f.Error()) return *err;
  // Starts as a copy of the kept formula, which stands when none is sent. A formula that is sent
  // replaces it whole: sending only an order drops the builder kept before.
  json::Value next = st->formula;
  if (formula) {
    if (auto refused = ReadFormula(*formula, next, 409)) return *refused;
  }
  // Must come before the Building check, which would otherwise judge the deployments as they stood
  // at the last read.
  s.AdvanceStack(*st);
  if (release && Building(*st)) {
    return Fail(409, "a deployment of stack " + st->name + " is in progress; try again once done");
  }
  st->formula = next;
  // Three cases: no list keeps the command, an empty list clears it, and any other list replaces
  // it.
  if (release) st->release_command = release->empty() ? std::nullopt : release;
  return Send(200, s.StackJSON(*st));
}

Reply RestartStack(Store& s, const Request& r) {
  Stack* st = StackIn(s, r);
  if (!st) return NoStack(r.Path("id"));
  Fields f(r.body);
  // The reason is read only so that a value of the wrong type is refused; the text itself is not
  // kept.
  f.Text("reason");
  if (auto err = f.Error()) return *err;
  s.AdvanceStack(*st);
  if (!s.Live(*st)) return Fail(422, "stack " + st->name + " has nothing deployed to restart");
  st->started = s.Now();
  for (const auto& v : st->services) s.ServiceStarted(*st, v);
  return Send(201, s.StackJSON(*st));
}

Reply DeleteStack(Store& s, const Request& r) {
  Stack* st = StackIn(s, r);
  if (!st) return NoStack(r.Path("id"));
  // Copied because st points into s.stacks: the erase below shifts elements while its predicate
  // still compares ids, so st->id could change midway.
  std::string id = st->id;
  // Bindings live in the store and not in the stack, so they are removed by service id, and before
  // the stack goes, since its services go with it.
  for (const auto& v : st->services) {
    std::erase_if(s.bindings, [&](const Binding& b) { return b.service_id == v.id; });
  }
  std::erase_if(s.stacks, [&](const Stack& x) { return x.id == id; });
  return Done();
}

// ---- configuration variables ----

json::Value VarsJSON(const Stack& st) {
  std::vector<json::Value> vars;
  for (const auto& v : st.vars) {
    Obj o;
    o.Str("key", v.key);
    if (!v.tags.empty()) {
      Obj tags;
      for (const auto& [k, val] : v.tags) tags.Str(k, val);
      o.Set("tags", tags.Done());
    }
    o.Str("value", v.value);
    vars.push_back(o.Done());
  }
  return Obj().Set("vars", json::Value::Array(std::move(vars))).Done();
}

Reply RetrieveStackTaggedConfigVars(Store& s, const Request& r) {
  Stack* st = s.FindStack(r.Path("stackId"));
  if (!st) return NoStack(r.Path("stackId"));
  return Send(200, VarsJSON(*st));
}

Reply UpdateStackTaggedConfigVars(Store& s, const Request& r) {
  Stack* st = s.FindStack(r.Path("stackId"));
  if (!st) return NoStack(r.Path("stackId"));
  Fields f(r.body);
  auto changes = f.Array("changes");
  if (auto err = f.Error()) return *err;
  // Checked whole before any is applied: a refused change changes nothing.
  struct Change {
    std::string key;
    std::map<std::string, std::string> tags;
    std::optional<std::string> value;
  };
  std::vector<Change> todo;
  for (const auto& item : changes ? changes->items() : std::vector<json::Value>{}) {
    Fields c(item);
    Change ch;
    ch.key = c.Text("key").value_or("");
    // Stays optional on purpose: no value means the variable is removed below, while "" is a value
    // to store.
    ch.value = c.Text("value");
    auto tags = c.Object("tags");
    if (auto err = c.Error()) return *err;
    if (ch.key.empty()) return Fail(422, "a configuration variable needs a key");
    if (ch.key.find('=') != std::string::npos) {
      return Fail(422, "a configuration variable key holds no \"=\"");
    }
    for (const auto& [k, v] : tags ? tags->members() : std::vector<json::Value::Member>{}) {
      if (!v.is_string()) return Fail(400, "tag values must be texts");
      ch.tags[k] = v.text();
    }
    todo.push_back(std::move(ch));
  }
  // A variable is its key with its tags.
  for (auto& ch : todo) {
    // The search is made afresh for each change, as an erase or push_back may invalidate earlier
    // iterators. Later changes also see earlier ones: setting A and then sending A without a value
    // leaves no A.
    auto it = std::find_if(st->vars.begin(), st->vars.end(), [&](const ConfigVar& v) {
      return v.key == ch.key && v.tags == ch.tags;
    });
    if (!ch.value) {
      // Unsetting a variable that is not there is no error.
      if (it != st->vars.end()) st->vars.erase(it);
    } else if (it != st->vars.end()) {
      it->value = *ch.value;
    } else {
      // New variables go to the end and changed ones keep their place, so the answer lists them in
      // the order they were first set.
      st->vars.push_back({ch.key, ch.tags, *ch.value});
    }
  }
  return Send(200, VarsJSON(*st));
}

// ---- deployments ----

Deployment* FindDeployment(Stack& st, const std::string& id_or_version) {
  // The version is matched as plain decimal text: "1" finds version 1, "01" does not. The first
  // match in order of creation wins, whether by id or by version.
  for (auto& d : st.deployments) {
    if (d.id == id_or_version || std::to_string(d.version) == id_or_version) return &d;
  }
  return nullptr;
}

Reply CreateDeployment(Store& s, const Request& r) {
  Fields f(r.body);
  auto id = f.Text("id").value_or("");
  auto md5 = f.Text("sourceMD5").value_or("");
  auto stack_id = f.Text("stackId").value_or("");
  if (auto err = f.Error()) return *err;
  if (id.empty() || md5.empty() || stack_id.empty()) {
    return Fail(422, "a deployment needs an id, a stack id and the source's MD5");
  }
  Stack* st = s.FindStack(stack_id);
  if (!st) return NoStack(stack_id);
  // The id must be new across all stacks, not just this one; UploadURL below is given the
  // deployment without its stack.
  for (const auto& other : s.stacks) {
    for (const auto& d : other.deployments) {
      if (d.id == id) return Fail(409, "deployment " + id + " already exists");
    }
  }
  Deployment d;
  d.id = id;
  d.md5 = md5;
  // Deployments are appended in order of version, so the last one holds the highest: after 1 and 2
  // comes 3.
  d.version = st->deployments.empty() ? 1 : st->deployments.back().version + 1;
  d.created = d.since = s.Now();
  st->deployments.push_back(d);
  return Send(201,
              Obj().Str("sourceUploadURL", s.UploadURL(r.base_url, st->deployments.back())).Done());
}

Reply RetrieveStackDeployments(Store& s, const Request& r) {
  Stack* st = s.FindStack(r.Path("stackId"));
  if (!st) return NoStack(r.Path("stackId"));
  s.AdvanceStack(*st);
  std::vector<json::Value> out;
  // Walked backwards, so the newest deployment comes first.
  for (auto it = st->deployments.rbegin(); it != st->deployments.rend(); ++it) {
    out.push_back(s.DeploymentJSON(*st, *it));
  }
  return Send(200, json::Value::Array(std::move(out)));
}

Reply RetrieveDeployment(Store& s, const Request& r) {
  Stack* st = s.FindStack(r.Path("stackId"));
  if (!st) return NoStack(r.Path("stackId"));
  Deployment* d = FindDeployment(*st, r.Path("id"));
  if (!d) return Fail(404, "deployment " + r.Path("id") + " not found");
  s.AdvanceDeployment(*st, *d);
  return Send(200, s.DeploymentJSON(*st, *d));
}

Reply UpdateDeployment(Store& s, const Request& r) {
  Stack* st = s.FindStack(r.Path("stackId"));
  if (!st) return NoStack(r.Path("stackId"));
  Deployment* d = FindDeployment(*st, r.Path("id"));
  if (!d) return Fail(404, "deployment " + r.Path("id") + " not found");
  Fields f(r.body);
  auto uploaded = f.Bool("uploaded");
  if (auto err = f.Error()) return *err;
  if (!uploaded) return Fail(422, "uploaded is required");
  // An upload cannot be taken back. Sending false before the upload changes nothing, and sending
  // true again skips the block below, so a running build is not restarted.
  if (!*uploaded && d->uploaded) return Fail(409, "the source of this deployment is uploaded");
  if (*uploaded && !d->uploaded) {
    d->uploaded = true;
    d->stage = 0;
    // Moves the start of the stage from creation to the upload, so time spent waiting for the
    // source does not count towards the build.
    d->since = s.Now();
    s.StartBuild(*st, *d);
  }
  return Send(200, s.DeploymentJSON(*st, *d));
}

Reply CreateDeploymentBuildLogTicket(Store& s, const Request& r) {
  Stack* st = s.FindStack(r.Path("stackId"));
  if (!st) return NoStack(r.Path("stackId"));
  Deployment* d = FindDeployment(*st, r.Path("deploymentId"));
  if (!d) return Fail(404, "deployment " + r.Path("deploymentId") + " not found");
  Fields f(r.body);
  bool download = f.Bool("download").value_or(false);
  if (auto err = f.Error()) return *err;
  return Send(200, Obj().Str("fetchUrl", s.BuildLogURL(r.base_url, *d, download)).Done());
}

}  // namespace

// The keys are the operation names that PlatformState::Handle looks up. Assigning through [] means
// that a name registered twice would keep the later handler.
void AddStackOperations(Operations& ops) {
  ops["retrieveStacks"] = RetrieveStacks;
  ops["createStack"] = CreateStack;
  ops["updateStack"] = UpdateStack;
  ops["restartStack"] = RestartStack;
  ops["deleteStack"] = DeleteStack;
  ops["retrieveStackTaggedConfigVars"] = RetrieveStackTaggedConfigVars;
  ops["updateStackTaggedConfigVars"] = UpdateStackTaggedConfigVars;
  ops["createDeployment"] = CreateDeployment;
  ops["retrieveStackDeployments"] = RetrieveStackDeployments;
  ops["retrieveDeployment"] = RetrieveDeployment;
  ops["updateDeployment"] = UpdateDeployment;
  ops["createDeploymentBuildLogTicket"] = CreateDeploymentBuildLogTicket;
}

}  // namespace fake::state
