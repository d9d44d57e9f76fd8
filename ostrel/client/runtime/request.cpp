/*
 * Gathers the parameters and credentials of one operation in a ClientRequest and composes the
 * escaped path from them. WriteParams pairs specs with values by position and passes each to the
 * setter for its kind; an auth writer then uses the same setters. Path values are stored raw and
 * are escaped only when ComposePath puts them into the template, so a caller must not escape them
 * beforehand.
 */
#include "ostrel/client/runtime/request.h"

#include <fmt/core.h>

#include "platform/fs/fs.h"
#include "platform/urls/urls.h"

namespace ostrel::client::runtime {

ClientRequest::ClientRequest(std::string_view method, std::string_view path_template)
    : method_(method), path_template_(path_template) {}

errors::Error ClientRequest::SetTimeout(std::chrono::milliseconds timeout) {
  timeout_ = timeout;
  return {};
}

errors::Error ClientRequest::SetPathParam(std::string_view name, std::string value) {
  path_.insert_or_assign(std::string(name), std::move(value));
  return {};
}

errors::Error ClientRequest::SetQueryParam(std::string_view name, std::vector<std::string> values) {
  query_.insert_or_assign(std::string(name), std::move(values));
  return {};
}

errors::Error ClientRequest::SetBodyParam(std::string json) {
  body_ = std::move(json);
  return {};
}

errors::Error ClientRequest::SetHeaderParam(std::string_view name, std::string_view value) {
  headers_.Set(name, value);
  return {};
}

namespace {

class BearerWriter : public ClientAuthInfoWriter {
 public:
  explicit BearerWriter(std::string token) : token_(std::move(token)) {}
  errors::Error AuthenticateRequest(ClientRequest& req,
                                    const models::FormatRegistry* /*formats*/) const override {
    return req.SetHeaderParam("Authorization", "Bearer " + token_);
  }

 private:
  std::string token_;
};

}  // namespace

AuthInfo BearerToken(std::string token) { return std::make_shared<BearerWriter>(std::move(token)); }

errors::Error WriteParams(std::span<const ParamSpec> specs, std::span<const ParamValue> values,
                          ClientRequest& req) {
  // Specs and values are paired by index alone, so a difference in number is refused before
  // anything reaches req.
  if (specs.size() != values.size()) {
    return errors::Errorf("parameters of {} {} do not match the operation: {} values for {}",
                          req.method(), req.path_template(), values.size(), specs.size());
  }
  for (size_t i = 0; i < specs.size(); ++i) {
    const ParamSpec& s = specs[i];
    const ParamValue& v = values[i];
    if (s.kind != v.kind) {
      return errors::Errorf("parameter {} of {} {} does not match the operation", s.name,
                            req.method(), req.path_template());
    }
    // Stays empty, meaning success, when an absent value is skipped below.
    errors::Error err;
    switch (s.kind) {
      case ParamKind::kPath:
        // Written without looking at present: an empty value still needs its entry, or ComposePath
        // would leave the placeholder in the path.
        err = req.SetPathParam(s.name, v.text);
        break;
      case ParamKind::kQueryBool:
      case ParamKind::kQueryDateTime:
        if (v.present) err = req.SetQueryParam(s.name, {v.text});
        break;
      case ParamKind::kQueryText:
        if (v.present && !v.text.empty()) err = req.SetQueryParam(s.name, {v.text});
        break;
      case ParamKind::kBodyRecord:
      case ParamKind::kBodyAny:
        if (v.present) {
          // encode and body are touched only for a present value, so both may stay null for an
          // absent one.
          auto json = v.encode(v.body);
          if (!json.ok()) return json.error();
          err = req.SetBodyParam(std::move(*json));
        }
        break;
    }
    if (err) return err;
  }
  return {};
}

std::string ComposePath(std::string_view base_path, std::string_view path_template,
                        const std::map<std::string, std::string, std::less<>>& values) {
  std::string base(base_path);
  if (base.empty() || base.front() != '/') base.insert(base.begin(), '/');
  std::string joined = base;
  if (!path_template.empty()) {
    joined += '/';
    joined += path_template;
  }
  // Cleaning comes before the values go in, so dots in a value cannot remove segments. It also
  // folds the doubled slashes of the join: "/api/" with "//x/./y/../z" becomes "/api/x/z".
  std::string path = fs::CleanSlashPath(joined);
  // Cleaning drops a trailing slash, so "/a/" gets its own back. A template of just "/" is exempt:
  // under base "/api" it yields "/api".
  if (path_template.size() > 1 && path_template.back() == '/' && path.back() != '/') path += '/';
  // Replace placeholders in one pass over the cleaned path, so an escaped
  // value is never looked at again.
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size();) {
    if (path[i] == '{') {
      size_t close = path.find('}', i);
      if (close != std::string::npos) {
        // An unknown name or an unclosed brace falls through to the plain copy, so "{missing}"
        // stays as written.
        auto it = values.find(std::string_view(path).substr(i + 1, close - i - 1));
        if (it != values.end()) {
          out += urls::PathSegment(it->second);
          i = close + 1;
          continue;
        }
      }
    }
    out += path[i++];
  }
  return out;
}

}  // namespace ostrel::client::runtime
