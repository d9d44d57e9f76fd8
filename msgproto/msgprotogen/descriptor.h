// The schema file's descriptor: the serialized FileDescriptorProto that
// protoc makes from api.proto at build time, and its gzip form.
#pragma once

#include <string_view>
#include <vector>

namespace msgproto::msgprotogen {

// The serialized descriptor of api.proto.
std::string_view FileDescriptor();
// The same, gzip-compressed. Made on the first call only; safe to call from
// several threads at once.
std::string_view FileDescriptorGzip();

// A type's place in the file descriptor: the gzip form of the descriptor and
// the path of indexes that leads to the type's entry in it.
struct DescriptorRef {
  std::string_view gzip;
  std::vector<int> path;
};

}  // namespace msgproto::msgprotogen
