// Running a command group's lines in a test: the group under a root named
// "tolv", captured streams, and the API's declared refusals as a fake
// manager returns them. Header only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/cli/command.h"
#include "platform/errors/error.h"
#include "platform/iostreams/iostreams.h"

namespace testsupport {

struct GroupOutcome {
  errors::Error err;
  std::string out, err_text;
};

// Runs one command line (without the program name) through a root to
// which add gave its commands, on ios (fresh streams when null; the
// outcome then holds what they took).
inline GroupOutcome RunUnderRoot(const std::function<void(cli::Command& root)>& add,
                                 const cli::Args& args, iostreams::TestIOStreams* ios = nullptr) {
  iostreams::TestIOStreams fresh;
  if (ios == nullptr) ios = &fresh;
  auto root = std::make_unique<cli::Command>("tolv");
  add(*root);
  errors::Error err = root->Execute(*ios, args);
  return {err, ios->OutText(), ios->ErrText()};
}

// Runs one command line (without the program name) through the group.
inline GroupOutcome RunGroup(std::unique_ptr<cli::Command> group, const cli::Args& args,
                             iostreams::TestIOStreams* ios = nullptr) {
  return RunUnderRoot([&group](cli::Command& root) { root.AddCommand(std::move(group)); }, args,
                      ios);
}

// A manager the test owns, shared with the commands without handing it over.
template <class Manager>
std::shared_ptr<Manager> Borrowed(Manager& m) {
  return std::shared_ptr<Manager>(&m, [](Manager*) {});
}

// A declared error reply of the API (ErrorReply) carrying the server's message.
template <class Reply>
errors::Error Refusal(const std::string& message) {
  auto reply = std::make_shared<Reply>();
  reply->Payload.Message = message;
  return errors::Error(reply);
}

}  // namespace testsupport
