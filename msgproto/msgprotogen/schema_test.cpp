// The hand-kept types against protoc's descriptor of api.proto: every
// message, field, enumeration and value in the same place, with the same
// number, name and type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgproto/msgprotogen/api.h"

namespace msgproto::msgprotogen {
namespace {

// The fields of one encoded descriptor message.
std::vector<wire::Field> Fields(std::string_view data) {
  std::vector<wire::Field> out;
  wire::Scanner s(data, 0);
  wire::Field f;
  for (;;) {
    auto more = s.Next(f);
    EXPECT_TRUE(more.ok()) << more.error().message();
    if (!more.ok() || !*more) return out;
    out.push_back(f);
  }
}

std::vector<std::string_view> Texts(std::string_view data, uint32_t number) {
  std::vector<std::string_view> out;
  for (const auto& f : Fields(data)) {
    if (f.number == number && f.type == wire::Type::kBytes) out.push_back(f.bytes);
  }
  return out;
}

uint64_t Number(std::string_view data, uint32_t number) {
  for (const auto& f : Fields(data)) {
    if (f.number == number && f.type == wire::Type::kVarint) return f.varint;
  }
  return 0;
}

std::string Text(std::string_view data, uint32_t number) {
  auto t = Texts(data, number);
  return t.empty() ? std::string() : std::string(t.back());
}

// A field as FieldDescriptorProto states it: number, name, label, type and
// type name.
struct FieldShape {
  uint64_t number;
  std::string name;
  uint64_t label;  // 1 optional, 3 repeated
  uint64_t type;   // 3 int64, 5 int32, 9 string, 11 message, 12 bytes, 14 enum
  std::string type_name;
  bool operator==(const FieldShape&) const = default;
};

[[maybe_unused]] std::ostream& operator<<(std::ostream& os, const FieldShape& f) {
  return os << f.number << " " << f.name << " label=" << f.label << " type=" << f.type << " "
            << f.type_name;
}

struct Recorder {
  std::vector<FieldShape>& out;
  void operator()(FieldInfo f, const std::string&) const {
    out.push_back({f.number, std::string(f.name), 1, f.bytes ? 12u : 9u, ""});
  }
  void operator()(FieldInfo f, int64_t) const {
    out.push_back({f.number, std::string(f.name), 1, 3, ""});
  }
  void operator()(FieldInfo f, int32_t) const {
    out.push_back({f.number, std::string(f.name), 1, 5, ""});
  }
  template <const EnumInfo& I>
  void operator()(FieldInfo f, EnumValue<I>) const {
    out.push_back({f.number, std::string(f.name), 1, 14, "." + std::string(I.full_name)});
  }
  template <class M>
  void operator()(FieldInfo f, const std::optional<M>&) const {
    out.push_back({f.number, std::string(f.name), 1, 11, "." + std::string(M::kInfo.full_name)});
  }
  template <class M>
  void operator()(FieldInfo f, const std::vector<M>&) const {
    out.push_back({f.number, std::string(f.name), 3, 11, "." + std::string(M::kInfo.full_name)});
  }
};

template <class T>
void CheckMessage(const std::vector<std::string_view>& descriptors) {
  SCOPED_TRACE(std::string(T::kInfo.full_name));
  ASSERT_LT(static_cast<size_t>(T::kInfo.index), descriptors.size());
  std::string_view d = descriptors[T::kInfo.index];
  EXPECT_EQ("pellixmsg." + Text(d, 1), T::kInfo.full_name);

  std::vector<FieldShape> want;
  for (auto fd : Texts(d, 2)) {
    want.push_back({Number(fd, 3), Text(fd, 1), Number(fd, 4), Number(fd, 5), Text(fd, 6)});
    EXPECT_EQ(Text(fd, 10), Text(fd, 1)) << "JSON name";
  }
  std::vector<FieldShape> have;
  const T blank;
  T::Fields(blank, Recorder{have});
  EXPECT_EQ(have, want);
}

template <class... T>
void CheckMessages(const std::vector<std::string_view>& descriptors) {
  (CheckMessage<T>(descriptors), ...);
}

TEST(Schema, FileHeader) {
  std::string_view file = FileDescriptor();
  EXPECT_EQ(Text(file, 1), "api.proto");
  EXPECT_EQ(Text(file, 2), "pellixmsg");
  EXPECT_EQ(Text(file, 12), "proto3");
  ASSERT_EQ(Texts(file, 3).size(), 1u);
  EXPECT_EQ(Texts(file, 3)[0], "google/protobuf/timestamp.proto");
  EXPECT_TRUE(Texts(file, 5).empty()) << "no enumerations outside messages";
  EXPECT_TRUE(Texts(file, 6).empty()) << "no services";
}

TEST(Schema, MessagesMatchTheDescriptor) {
  auto messages = Texts(FileDescriptor(), 4);
  ASSERT_EQ(messages.size(), 14u);
  CheckMessages<EnvironmentEvent, EnvironmentEventBatch, Environment, Rack, Formation, Node,
                Instance, Service, Deployment, Stack, LogLine, DeploymentStreamRequest,
                DeploymentStreamResponse, AliveStreamMessage>(messages);
}

TEST(Schema, EnumerationsMatchTheDescriptor) {
  const EnumInfo* ours[] = {
      &EnvironmentEvent_Source::Descriptor(),
      &EnvironmentEvent_InstanceEventType::Descriptor(),
      &EnvironmentEvent_BuilderEventType::Descriptor(),
      &EnvironmentEvent_PlatformEventType::Descriptor(),
      &EnvironmentEvent_DeploymentEventType::Descriptor(),
      &LogLine_Stream::Descriptor(),
      &AliveStreamMessage_Version::Descriptor(),
      &AliveStreamMessage_Type::Descriptor(),
  };
  auto messages = Texts(FileDescriptor(), 4);
  size_t total = 0;
  for (auto m : messages) total += Texts(m, 4).size();
  EXPECT_EQ(total, std::size(ours));

  for (size_t i = 0; i < std::size(ours); ++i) {
    const EnumInfo& e = *ours[i];
    SCOPED_TRACE(std::string(e.full_name));
    EXPECT_EQ(e.index, static_cast<int>(i));
    std::string_view message = messages.at(e.message_index);
    std::string_view d = Texts(message, 4).at(e.nested_index);
    EXPECT_EQ("pellixmsg." + Text(message, 1) + "." + Text(d, 1), e.full_name);
    std::vector<std::pair<int32_t, std::string>> want, have;
    for (auto v : Texts(d, 2)) want.emplace_back(static_cast<int32_t>(Number(v, 2)), Text(v, 1));
    for (const auto& v : e.values) have.emplace_back(v.number, std::string(v.name));
    EXPECT_EQ(have, want);
  }
}

}  // namespace
}  // namespace msgproto::msgprotogen
