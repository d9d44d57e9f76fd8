// Runs one prompt of the kit for the pseudo-terminal tests, then reports
// the result, reads one more line through the same input and reports it.
#include <string>
#include <string_view>

#include "pkg/commands/commonflags/confirm.h"
#include "pkg/commands/commonflags/templates.h"
#include "pkg/commands/commonflags/validators.h"
#include "platform/iostreams/iostreams.h"
#include "platform/process/process.h"
#include "platform/prompt/prompt.h"

// Each branch leaves a result or an error, and one report after the branches prints it. The bar at
// the end marks where the value stops, so a test waiting for RESULT:6| cannot be satisfied by 61.
int main(int argc, char** argv) {
  auto io = iostreams::System();
  process::SetStreams(io.get());
  const std::string_view what = argc > 1 ? argv[1] : "";
  std::string result;
  errors::Error err;
  if (what == "password") {
    prompt::Prompt p{.label = "Password",
                     .validate = commonflags::NewNonEmptyRequired("required"),
                     .mask = commonflags::PasswordMask,
                     .templates = {.success = commonflags::SuccessTemplate("Password")}};
    auto r = p.Run(*io);
    // The length only: the text itself must never reach the screen.
    if (r.ok()) result = std::to_string(r->size()) + " chars";
    // On success this error is empty, which the test of err after the branches relies on.
    err = r.error();
  } else if (what == "email") {
    prompt::Prompt p{.label = "Email",
                     .validate = commonflags::NewRequiredEmail("required"),
                     .templates = {.success = commonflags::SuccessTemplate("Email")}};
    auto r = p.Run(*io);
    if (r.ok()) result = *r;
    err = r.error();
  } else if (what == "select") {
    std::vector<std::string> items;
    // Twelve items do not fit one page of the list. The value reported is a zero-based index, so
    // item7 gives 6.
    for (int i = 1; i <= 12; ++i) items.push_back("item" + std::to_string(i));
    prompt::Select s{.label = "Pick",
                     .items = prompt::Select::Texts(items),
                     .templates = {.selected = commonflags::SelectedTemplate("Pick")}};
    auto r = s.Run(*io);
    if (r.ok()) result = std::to_string(*r);
    err = r.error();
  } else if (what == "confirm") {
    err = commonflags::ConfirmDestructiveAction(*io, "sign-out");
    // Set even when the confirmation was refused; err is tested first, so the word is printed only
    // on success.
    result = "confirmed";
  } else {
    io->PrintErr("unknown scenario\n");
    process::Exit(2);
  }
  if (err) {
    io->Printf("ERROR:{}|\n", err.message());
  } else {
    io->Printf("RESULT:{}|\n", result);
  }
  // Read through the same io as the prompt, so keys typed ahead and already buffered there are
  // still found. A failed read shows its message in angle brackets.
  auto line = io->In().ReadLine();
  io->Printf("LINE:{}|\n", line.ok() ? *line : "<" + line.error().message() + ">");
  process::Exit(0);
}
