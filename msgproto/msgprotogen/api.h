// The message types of the stream schema api.proto (package pellixmsg):
// fourteen messages and their eight enumerations, plus the imported
// google.protobuf.Timestamp. Written from api.proto, which stays the source
// of truth: a test checks these lists against protoc's descriptor of it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "msgproto/msgprotogen/message.h"

namespace msgproto::msgprotogen {

// pellixmsg.EnvironmentEvent.Source
inline constexpr EnumValueInfo kEnvironmentEvent_SourceValues[] = {
    {0, "SourceInstance"},
    {1, "SourceBuilder"},
    {2, "SourcePlatform"},
    {3, "SourceDeployment"},
};
inline constexpr EnumInfo kEnvironmentEvent_SourceInfo{"pellixmsg.EnvironmentEvent.Source", 0, 0, 0,
                                                       kEnvironmentEvent_SourceValues};
using EnvironmentEvent_Source = EnumValue<kEnvironmentEvent_SourceInfo>;
inline constexpr EnvironmentEvent_Source EnvironmentEvent_SourceInstance{0};
inline constexpr EnvironmentEvent_Source EnvironmentEvent_SourceBuilder{1};
inline constexpr EnvironmentEvent_Source EnvironmentEvent_SourcePlatform{2};
inline constexpr EnvironmentEvent_Source EnvironmentEvent_SourceDeployment{3};
inline const std::map<int32_t, std::string>& EnvironmentEvent_Source_name() {
  return EnvironmentEvent_Source::NameTable();
}
inline const std::map<std::string, int32_t, std::less<>>& EnvironmentEvent_Source_value() {
  return EnvironmentEvent_Source::ValueTable();
}

// pellixmsg.EnvironmentEvent.InstanceEventType
inline constexpr EnumValueInfo kEnvironmentEvent_InstanceEventTypeValues[] = {
    {0, "InstanceLog"},
};
inline constexpr EnumInfo kEnvironmentEvent_InstanceEventTypeInfo{
    "pellixmsg.EnvironmentEvent.InstanceEventType", 1, 0, 1,
    kEnvironmentEvent_InstanceEventTypeValues};
using EnvironmentEvent_InstanceEventType = EnumValue<kEnvironmentEvent_InstanceEventTypeInfo>;
inline constexpr EnvironmentEvent_InstanceEventType EnvironmentEvent_InstanceLog{0};
inline const std::map<int32_t, std::string>& EnvironmentEvent_InstanceEventType_name() {
  return EnvironmentEvent_InstanceEventType::NameTable();
}
inline const std::map<std::string, int32_t, std::less<>>&
EnvironmentEvent_InstanceEventType_value() {
  return EnvironmentEvent_InstanceEventType::ValueTable();
}

// pellixmsg.EnvironmentEvent.BuilderEventType
inline constexpr EnumValueInfo kEnvironmentEvent_BuilderEventTypeValues[] = {
    {0, "BuilderLog"},
    {1, "BuilderBegins"},
    {2, "BuilderSuccess"},
    {3, "BuilderFailed"},
};
inline constexpr EnumInfo kEnvironmentEvent_BuilderEventTypeInfo{
    "pellixmsg.EnvironmentEvent.BuilderEventType", 2, 0, 2,
    kEnvironmentEvent_BuilderEventTypeValues};
using EnvironmentEvent_BuilderEventType = EnumValue<kEnvironmentEvent_BuilderEventTypeInfo>;
inline constexpr EnvironmentEvent_BuilderEventType EnvironmentEvent_BuilderLog{0};
inline constexpr EnvironmentEvent_BuilderEventType EnvironmentEvent_BuilderBegins{1};
inline constexpr EnvironmentEvent_BuilderEventType EnvironmentEvent_BuilderSuccess{2};
inline constexpr EnvironmentEvent_BuilderEventType EnvironmentEvent_BuilderFailed{3};
inline const std::map<int32_t, std::string>& EnvironmentEvent_BuilderEventType_name() {
  return EnvironmentEvent_BuilderEventType::NameTable();
}
inline const std::map<std::string, int32_t, std::less<>>&
EnvironmentEvent_BuilderEventType_value() {
  return EnvironmentEvent_BuilderEventType::ValueTable();
}

// pellixmsg.EnvironmentEvent.PlatformEventType
inline constexpr EnumValueInfo kEnvironmentEvent_PlatformEventTypeValues[] = {
    {0, "PlatformDeploymentStatusChanged"},
};
inline constexpr EnumInfo kEnvironmentEvent_PlatformEventTypeInfo{
    "pellixmsg.EnvironmentEvent.PlatformEventType", 3, 0, 3,
    kEnvironmentEvent_PlatformEventTypeValues};
using EnvironmentEvent_PlatformEventType = EnumValue<kEnvironmentEvent_PlatformEventTypeInfo>;
inline constexpr EnvironmentEvent_PlatformEventType
    EnvironmentEvent_PlatformDeploymentStatusChanged{0};
inline const std::map<int32_t, std::string>& EnvironmentEvent_PlatformEventType_name() {
  return EnvironmentEvent_PlatformEventType::NameTable();
}
inline const std::map<std::string, int32_t, std::less<>>&
EnvironmentEvent_PlatformEventType_value() {
  return EnvironmentEvent_PlatformEventType::ValueTable();
}

// pellixmsg.EnvironmentEvent.DeploymentEventType
inline constexpr EnumValueInfo kEnvironmentEvent_DeploymentEventTypeValues[] = {
    {0, "DeploymentBegin"},
    {1, "DeploymentFinishing"},
    {2, "DeploymentEnd"},
};
inline constexpr EnumInfo kEnvironmentEvent_DeploymentEventTypeInfo{
    "pellixmsg.EnvironmentEvent.DeploymentEventType", 4, 0, 4,
    kEnvironmentEvent_DeploymentEventTypeValues};
using EnvironmentEvent_DeploymentEventType = EnumValue<kEnvironmentEvent_DeploymentEventTypeInfo>;
inline constexpr EnvironmentEvent_DeploymentEventType EnvironmentEvent_DeploymentBegin{0};
inline constexpr EnvironmentEvent_DeploymentEventType EnvironmentEvent_DeploymentFinishing{1};
inline constexpr EnvironmentEvent_DeploymentEventType EnvironmentEvent_DeploymentEnd{2};
inline const std::map<int32_t, std::string>& EnvironmentEvent_DeploymentEventType_name() {
  return EnvironmentEvent_DeploymentEventType::NameTable();
}
inline const std::map<std::string, int32_t, std::less<>>&
EnvironmentEvent_DeploymentEventType_value() {
  return EnvironmentEvent_DeploymentEventType::ValueTable();
}

// pellixmsg.LogLine.Stream
inline constexpr EnumValueInfo kLogLine_StreamValues[] = {
    {0, "Stderr"},
    {1, "Stdout"},
};
inline constexpr EnumInfo kLogLine_StreamInfo{"pellixmsg.LogLine.Stream", 5, 10, 0,
                                              kLogLine_StreamValues};
using LogLine_Stream = EnumValue<kLogLine_StreamInfo>;
inline constexpr LogLine_Stream LogLine_Stderr{0};
inline constexpr LogLine_Stream LogLine_Stdout{1};
inline const std::map<int32_t, std::string>& LogLine_Stream_name() {
  return LogLine_Stream::NameTable();
}
inline const std::map<std::string, int32_t, std::less<>>& LogLine_Stream_value() {
  return LogLine_Stream::ValueTable();
}

// pellixmsg.AliveStreamMessage.Version
inline constexpr EnumValueInfo kAliveStreamMessage_VersionValues[] = {
    {0, "V1"},
};
inline constexpr EnumInfo kAliveStreamMessage_VersionInfo{"pellixmsg.AliveStreamMessage.Version", 6,
                                                          13, 0, kAliveStreamMessage_VersionValues};
using AliveStreamMessage_Version = EnumValue<kAliveStreamMessage_VersionInfo>;
inline constexpr AliveStreamMessage_Version AliveStreamMessage_V1{0};
inline const std::map<int32_t, std::string>& AliveStreamMessage_Version_name() {
  return AliveStreamMessage_Version::NameTable();
}
inline const std::map<std::string, int32_t, std::less<>>& AliveStreamMessage_Version_value() {
  return AliveStreamMessage_Version::ValueTable();
}

// pellixmsg.AliveStreamMessage.Type
inline constexpr EnumValueInfo kAliveStreamMessage_TypeValues[] = {
    {0, "Chunk"},
    {1, "KeepAlive"},
};
inline constexpr EnumInfo kAliveStreamMessage_TypeInfo{"pellixmsg.AliveStreamMessage.Type", 7, 13,
                                                       1, kAliveStreamMessage_TypeValues};
using AliveStreamMessage_Type = EnumValue<kAliveStreamMessage_TypeInfo>;
inline constexpr AliveStreamMessage_Type AliveStreamMessage_Chunk{0};
inline constexpr AliveStreamMessage_Type AliveStreamMessage_KeepAlive{1};
inline const std::map<int32_t, std::string>& AliveStreamMessage_Type_name() {
  return AliveStreamMessage_Type::NameTable();
}
inline const std::map<std::string, int32_t, std::less<>>& AliveStreamMessage_Type_value() {
  return AliveStreamMessage_Type::ValueTable();
}

// google.protobuf.Timestamp: a point in time as seconds and nanoseconds
// since 1970-01-01T00:00:00Z.
class Timestamp : public Message<Timestamp> {
 public:
  static constexpr MessageInfo kInfo{"google.protobuf.Timestamp", -1};

  int64_t Seconds = 0;
  int32_t Nanos = 0;

  int64_t GetSeconds() const { return Seconds; }
  int32_t GetNanos() const { return Nanos; }

  template <class Self, class V>
  static void Fields(Self& m, V&& v) {
    v({1, "seconds"}, m.Seconds);
    v({2, "nanos"}, m.Nanos);
  }
  bool operator==(const Timestamp&) const = default;
};

class Environment : public FileMessage<Environment> {
 public:
  static constexpr MessageInfo kInfo{"pellixmsg.Environment", 2};

  std::string Identifier;

  const std::string& GetIdentifier() const { return Identifier; }

  template <class Self, class V>
  static void Fields(Self& m, V&& v) {
    v({1, "identifier"}, m.Identifier);
  }
  bool operator==(const Environment&) const = default;
};

class Rack : public FileMessage<Rack> {
 public:
  static constexpr MessageInfo kInfo{"pellixmsg.Rack", 3};

  std::string Identifier;
  std::string Name;

  const std::string& GetIdentifier() const { return Identifier; }
  const std::string& GetName() const { return Name; }

  template <class Self, class V>
  static void Fields(Self& m, V&& v) {
    v({1, "identifier"}, m.Identifier);
    v({2, "name"}, m.Name);
  }
  bool operator==(const Rack&) const = default;
};

class Formation : public FileMessage<Formation> {
 public:
  static constexpr MessageInfo kInfo{"pellixmsg.Formation", 4};

  std::string Identifier;

  const std::string& GetIdentifier() const { return Identifier; }

  template <class Self, class V>
  static void Fields(Self& m, V&& v) {
    v({1, "identifier"}, m.Identifier);
  }
  bool operator==(const Formation&) const = default;
};

class Node : public FileMessage<Node> {
 public:
  static constexpr MessageInfo kInfo{"pellixmsg.Node", 5};

  std::string Name;

  const std::string& GetName() const { return Name; }

  template <class Self, class V>
  static void Fields(Self& m, V&& v) {
    v({1, "name"}, m.Name);
  }
  bool operator==(const Node&) const = default;
};

class Instance : public FileMessage<Instance> {
 public:
  static constexpr MessageInfo kInfo{"pellixmsg.Instance", 6};

  std::string Name;

  const std::string& GetName() const { return Name; }

  template <class Self, class V>
  static void Fields(Self& m, V&& v) {
    v({1, "name"}, m.Name);
  }
  bool operator==(const Instance&) const = default;
};

class Service : public FileMessage<Service> {
 public:
  static constexpr MessageInfo kInfo{"pellixmsg.Service", 7};

  std::string Identifier;
  std::string Name;
  std::string DefinitionChecksum;

  const std::string& GetIdentifier() const { return Identifier; }
  const std::string& GetName() const { return Name; }
  const std::string& GetDefinitionChecksum() const { return DefinitionChecksum; }

  template <class Self, class V>
  static void Fields(Self& m, V&& v) {
    v({1, "identifier"}, m.Identifier);
    v({2, "name"}, m.Name);
    v({3, "definitionChecksum"}, m.DefinitionChecksum);
  }
  bool operator==(const Service&) const = default;
};

class Deployment : public FileMessage<Deployment> {
 public:
  static constexpr MessageInfo kInfo{"pellixmsg.Deployment", 8};

  std::string Identifier;

  const std::string& GetIdentifier() const { return Identifier; }

  template <class Self, class V>
  static void Fields(Self& m, V&& v) {
    v({1, "identifier"}, m.Identifier);
  }
  bool operator==(const Deployment&) const = default;
};

class Stack : public FileMessage<Stack> {
 public:
  static constexpr MessageInfo kInfo{"pellixmsg.Stack", 9};

  std::string Identifier;
  std::string Name;

  const std::string& GetIdentifier() const { return Identifier; }
  const std::string& GetName() const { return Name; }

  template <class Self, class V>
  static void Fields(Self& m, V&& v) {
    v({1, "identifier"}, m.Identifier);
    v({2, "name"}, m.Name);
  }
  bool operator==(const Stack&) const = default;
};

class LogLine : public FileMessage<LogLine> {
 public:
  static constexpr MessageInfo kInfo{"pellixmsg.LogLine", 10};

  std::optional<::msgproto::msgprotogen::Timestamp> Time;
  LogLine_Stream Stream;
  std::string Logtag;
  std::string Line;

  const ::msgproto::msgprotogen::Timestamp& GetTime() const {
    return Time ? *Time : ::msgproto::msgprotogen::Timestamp::DefaultInstance();
  }
  LogLine_Stream GetStream() const { return Stream; }
  const std::string& GetLogtag() const { return Logtag; }
  const std::string& GetLine() const { return Line; }

  template <class Self, class V>
  static void Fields(Self& m, V&& v) {
    v({1, "time"}, m.Time);
    v({2, "stream"}, m.Stream);
    v({3, "logtag"}, m.Logtag);
    v({4, "line"}, m.Line);
  }
  bool operator==(const LogLine&) const = default;
};

class DeploymentStreamRequest : public FileMessage<DeploymentStreamRequest> {
 public:
  static constexpr MessageInfo kInfo{"pellixmsg.DeploymentStreamRequest", 11};

  std::optional<::msgproto::msgprotogen::Timestamp> BeginTime;
  std::string ExportURL;

  const ::msgproto::msgprotogen::Timestamp& GetBeginTime() const {
    return BeginTime ? *BeginTime : ::msgproto::msgprotogen::Timestamp::DefaultInstance();
  }
  const std::string& GetExportURL() const { return ExportURL; }

  template <class Self, class V>
  static void Fields(Self& m, V&& v) {
    v({1, "beginTime"}, m.BeginTime);
    v({3, "exportURL"}, m.ExportURL);
  }
  bool operator==(const DeploymentStreamRequest&) const = default;
};

class DeploymentStreamResponse : public FileMessage<DeploymentStreamResponse> {
 public:
  static constexpr MessageInfo kInfo{"pellixmsg.DeploymentStreamResponse", 12};

  int64_t LineCount = 0;

  int64_t GetLineCount() const { return LineCount; }

  template <class Self, class V>
  static void Fields(Self& m, V&& v) {
    v({1, "lineCount"}, m.LineCount);
  }
  bool operator==(const DeploymentStreamResponse&) const = default;
};

class AliveStreamMessage : public FileMessage<AliveStreamMessage> {
 public:
  static constexpr MessageInfo kInfo{"pellixmsg.AliveStreamMessage", 13};

  AliveStreamMessage_Version Version;
  AliveStreamMessage_Type Type;
  std::string Chunk;

  AliveStreamMessage_Version GetVersion() const { return Version; }
  AliveStreamMessage_Type GetType() const { return Type; }
  const std::string& GetChunk() const { return Chunk; }

  template <class Self, class V>
  static void Fields(Self& m, V&& v) {
    v({1, "version"}, m.Version);
    v({2, "type"}, m.Type);
    v({3, "chunk", true}, m.Chunk);
  }
  bool operator==(const AliveStreamMessage&) const = default;
};

class EnvironmentEvent : public FileMessage<EnvironmentEvent> {
 public:
  static constexpr MessageInfo kInfo{"pellixmsg.EnvironmentEvent", 0};

  std::optional<::msgproto::msgprotogen::Rack> Rack;
  std::optional<::msgproto::msgprotogen::Formation> Formation;
  std::optional<::msgproto::msgprotogen::Node> Node;
  std::optional<::msgproto::msgprotogen::Environment> Environment;
  std::optional<::msgproto::msgprotogen::Stack> Stack;
  std::optional<::msgproto::msgprotogen::Service> Service;
  std::optional<::msgproto::msgprotogen::Instance> Instance;
  std::optional<::msgproto::msgprotogen::Deployment> Deployment;
  std::optional<::msgproto::msgprotogen::LogLine> LogLine;
  EnvironmentEvent_Source Source;
  EnvironmentEvent_InstanceEventType InstanceEventType;
  EnvironmentEvent_BuilderEventType BuilderEventType;
  EnvironmentEvent_PlatformEventType PlatformEventType;
  EnvironmentEvent_DeploymentEventType DeploymentEventType;

  const ::msgproto::msgprotogen::Rack& GetRack() const {
    return Rack ? *Rack : ::msgproto::msgprotogen::Rack::DefaultInstance();
  }
  const ::msgproto::msgprotogen::Formation& GetFormation() const {
    return Formation ? *Formation : ::msgproto::msgprotogen::Formation::DefaultInstance();
  }
  const ::msgproto::msgprotogen::Node& GetNode() const {
    return Node ? *Node : ::msgproto::msgprotogen::Node::DefaultInstance();
  }
  const ::msgproto::msgprotogen::Environment& GetEnvironment() const {
    return Environment ? *Environment : ::msgproto::msgprotogen::Environment::DefaultInstance();
  }
  const ::msgproto::msgprotogen::Stack& GetStack() const {
    return Stack ? *Stack : ::msgproto::msgprotogen::Stack::DefaultInstance();
  }
  const ::msgproto::msgprotogen::Service& GetService() const {
    return Service ? *Service : ::msgproto::msgprotogen::Service::DefaultInstance();
  }
  const ::msgproto::msgprotogen::Instance& GetInstance() const {
    return Instance ? *Instance : ::msgproto::msgprotogen::Instance::DefaultInstance();
  }
  const ::msgproto::msgprotogen::Deployment& GetDeployment() const {
    return Deployment ? *Deployment : ::msgproto::msgprotogen::Deployment::DefaultInstance();
  }
  const ::msgproto::msgprotogen::LogLine& GetLogLine() const {
    return LogLine ? *LogLine : ::msgproto::msgprotogen::LogLine::DefaultInstance();
  }
  EnvironmentEvent_Source GetSource() const { return Source; }
  EnvironmentEvent_InstanceEventType GetInstanceEventType() const { return InstanceEventType; }
  EnvironmentEvent_BuilderEventType GetBuilderEventType() const { return BuilderEventType; }
  EnvironmentEvent_PlatformEventType GetPlatformEventType() const { return PlatformEventType; }
  EnvironmentEvent_DeploymentEventType GetDeploymentEventType() const {
    return DeploymentEventType;
  }

  template <class Self, class V>
  static void Fields(Self& m, V&& v) {
    v({1, "rack"}, m.Rack);
    v({2, "formation"}, m.Formation);
    v({3, "node"}, m.Node);
    v({4, "environment"}, m.Environment);
    v({5, "stack"}, m.Stack);
    v({6, "service"}, m.Service);
    v({7, "instance"}, m.Instance);
    v({8, "deployment"}, m.Deployment);
    v({9, "logLine"}, m.LogLine);
    v({10, "source"}, m.Source);
    v({11, "instanceEventType"}, m.InstanceEventType);
    v({12, "builderEventType"}, m.BuilderEventType);
    v({13, "platformEventType"}, m.PlatformEventType);
    v({14, "deploymentEventType"}, m.DeploymentEventType);
  }
  bool operator==(const EnvironmentEvent&) const = default;
};

class EnvironmentEventBatch : public FileMessage<EnvironmentEventBatch> {
 public:
  static constexpr MessageInfo kInfo{"pellixmsg.EnvironmentEventBatch", 1};

  std::vector<::msgproto::msgprotogen::EnvironmentEvent> Events;

  const std::vector<::msgproto::msgprotogen::EnvironmentEvent>& GetEvents() const { return Events; }

  template <class Self, class V>
  static void Fields(Self& m, V&& v) {
    v({1, "events"}, m.Events);
  }
  bool operator==(const EnvironmentEventBatch&) const = default;
};

}  // namespace msgproto::msgprotogen
