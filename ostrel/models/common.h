// What all API records share: the enumerations, the error records, the map
// of configuration-variable tags and the free-value deletion bodies.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "ostrel/models/record.h"
#include "ostrel/models/validation.h"

namespace ostrel::models {

// Allowed values of the enumerations, in their order.
inline constexpr std::string_view kCommandControlTypeValues[] = {"OPTIONS", "RESIZE"};
inline constexpr std::string_view kFormulaTypeValues[] = {"0", "1"};
inline constexpr std::string_view kInstanceProcessStatusValues[] = {
    "STARTING", "RUNNING", "CRASHED", "DONE", "MISCONFIGURED", "CANCELLED"};
inline constexpr std::string_view kRackFormationStageValues[] = {"stable", "switching"};
inline constexpr std::string_view kResourceReferenceTypeValues[] = {"service"};

// A text type whose Validate tests its value against an enumeration.
template <const auto& kValues>
struct TextEnumeration {
  std::string Value;

  bool empty() const { return Value.empty(); }
  // Without a field name of its own, so the message begins " in body"; the
  // record holding it puts its key in front.
  errors::Error Validate(const FormatRegistry* /*formats*/ = nullptr) const {
    return validate::Enum("", "body", Value, kValues);
  }
  static constexpr std::span<const std::string_view> Allowed() { return kValues; }
  bool operator==(const TextEnumeration&) const = default;
};

// The kind of a control message of a remote command run.
using CommandControlType = TextEnumeration<kCommandControlTypeValues>;
inline const CommandControlType kCommandControlTypeOptions{"OPTIONS"};
inline const CommandControlType kCommandControlTypeResize{"RESIZE"};

// The stage of a rack's formation.
using RackFormationStage = TextEnumeration<kRackFormationStageValues>;
inline const RackFormationStage kRackFormationStageStable{"stable"};
inline const RackFormationStage kRackFormationStageSwitching{"switching"};

// Tags of a configuration variable: tag name to value. Written as an object
// with its keys in ascending byte order, and only when it has entries.
struct ConfigVarTags : std::map<std::string, std::string> {
  using std::map<std::string, std::string>::map;
  errors::Error Validate(const FormatRegistry* /*formats*/ = nullptr) const { return {}; }
};

// The server's error record: the payload of error replies.
#define TOLV_FIELDS_Error(F) \
  F(int32_t, Code, "code")   \
  F(std::string, Message, "message")
TOLV_MODEL(Error);

// An error record that names the request parameter that was refused.
// FieldsText shows the error part on its own: {Error:{Code:422 Message:m} Param:p}.
#define TOLV_FIELDS_ParamError(F)    \
  F(int32_t, Code, "code")           \
  F(std::string, Message, "message") \
  F(std::string, Param, "param")
TOLV_MODEL(ParamError);

// Optional free bodies of delete operations; the program never sets them.
using CertificateDeletion = AnyValue;
using DatacenterDeletion = AnyValue;
using EndpointDeletion = AnyValue;
using EnvironmentDeletion = AnyValue;
using ServiceDeletion = AnyValue;
using StackDeletion = AnyValue;

}  // namespace ostrel::models
