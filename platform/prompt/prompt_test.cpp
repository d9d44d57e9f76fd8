/*
 * Runs text prompts and selection lists against in-memory streams and compares the returned value
 * or error with what was written. The tests without a terminal compare plain output, mostly byte
 * for byte. The key tests mark the streams as terminals, feed raw key bytes as input and replay
 * the output on an emulated screen, so a redraw is judged by what stays visible. Several tests
 * also read from the input afterwards, to prove that a run takes no more than its own answer.
 */
#include "platform/prompt/prompt.h"

#include <gtest/gtest.h>

#include "tests/pty/screen.h"

namespace prompt {
namespace {

using texttemplate::Record;
using texttemplate::Value;

// The message given here is what the tests then expect after the ">> " mark under the prompt.
Validator NonEmpty() {
  return [](std::string_view s) -> errors::Error {
    if (s.empty()) return errors::New("required");
    return {};
  };
}

// Escape sequences in the output are carried out rather than compared, so text that was erased or
// drawn over does not appear in the result. The 80 columns equal the width Screen falls back to
// when it has no terminal to ask; with another width here, long lines would wrap differently from
// what Screen counted.
std::string ScreenOf(const std::string& out) {
  pty::Screen s(80, 24);
  s.Feed(out);
  return s.Text();
}

// ---- line by line, without a terminal ------------------------------------------

TEST(LinesTest, PromptReadsOneLine) {
  iostreams::TestIOStreams io("me@example.com\nrest\n");
  Prompt p{.label = "Email"};
  auto r = p.Run(io);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, "me@example.com");
  // The answer appears in the output because the prompt writes it there itself: no terminal echoes
  // the input in this mode.
  EXPECT_EQ(io.OutText(), "? Email: me@example.com\n");
  // The next line is still there for the next reader.
  EXPECT_EQ(*io.In().ReadLine(), "rest");
}

TEST(LinesTest, EmptyLineTakesTheDefault) {
  iostreams::TestIOStreams io("\n");
  Prompt p{.label = "Name", .default_value = "quiet-river"};
  EXPECT_EQ(*p.Run(io), "quiet-river");
}

TEST(LinesTest, InvalidAnswerShowsTheMessageAndAsksAgain) {
  iostreams::TestIOStreams io("\nfine\n");
  Prompt p{.label = "First Name", .validate = NonEmpty()};
  // The first line is empty, so the validator turns it down, its message is printed and the
  // question is asked again. The second line passes and is returned.
  EXPECT_EQ(*p.Run(io), "fine");
  EXPECT_EQ(io.OutText(), "? First Name: \n>> required\n? First Name: fine\n");
}

TEST(LinesTest, MaskedAnswerIsNeverShown) {
  iostreams::TestIOStreams io("s3cret\n");
  Prompt p{.label = "Password", .mask = '*'};
  EXPECT_EQ(*p.Run(io), "s3cret");
  // Six characters were typed, so six mask characters are echoed, while the returned value keeps
  // the real text.
  EXPECT_EQ(io.OutText(), "? Password: ******\n");
}

TEST(LinesTest, EndOfInputIsCtrlD) {
  iostreams::TestIOStreams io("");
  auto r = Prompt{.label = "Email"}.Run(io);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().Is<EofError>());
  EXPECT_EQ(r.error().message(), "^D");
}

TEST(LinesTest, ConfirmAcceptsOnlyY) {
  // The answer is compared whole and untrimmed: "yes" and " y" both abort. A "y" that the end of
  // input cuts off before its newline still counts as an answer.
  struct {
    const char* input;
    bool confirmed;
  } cases[] = {{"y\n", true},  {"Y\n", true}, {"y", true},    {"yes\n", false},
               {"n\n", false}, {"\n", false}, {" y\n", false}};
  for (const auto& c : cases) {
    iostreams::TestIOStreams io(c.input);
    auto r = Prompt{.label = "Go on", .is_confirm = true}.Run(io);
    if (c.confirmed) {
      EXPECT_TRUE(r.ok()) << c.input;
      if (r.ok()) {
        // A confirmed prompt returns an empty string, not the "y" that was typed.
        EXPECT_EQ(*r, "");
      }
    } else {
      ASSERT_FALSE(r.ok()) << c.input;
      EXPECT_TRUE(r.error().Is<AbortError>()) << c.input;
      EXPECT_EQ(r.error().message(), "");
    }
  }
  // No input at all differs from an empty line: the empty line above is an answer and aborts,
  // while this one reports the end of input.
  iostreams::TestIOStreams io("");
  auto r = Prompt{.label = "Go on", .is_confirm = true}.Run(io);
  EXPECT_TRUE(r.error().Is<EofError>());
}

TEST(LinesTest, ConfirmTemplateIsUsed) {
  iostreams::TestIOStreams io("n\n");
  Prompt p{.label = "Sure [yn]", .is_confirm = true, .templates = {.confirm = "{{ . | red}}"}};
  (void)p.Run(io);
  // The template yields only the label. The blank between it and the answer is added by the
  // prompt, and the coloured run below shows that this blank lies outside the colour codes.
  EXPECT_EQ(io.OutText(), "Sure [yn] n\n");
  iostreams::TestIOStreams colored("n\n");
  colored.SetColor(true, false);
  (void)p.Run(colored);
  EXPECT_EQ(colored.OutText(), "\x1b[31mSure [yn]\x1b[0m n\n");
}

TEST(LinesTest, SelectByNumberOrText) {
  // Numbers are 1-based and results 0-based, so "2" gives index 1. In the last case 3 and 0 lie
  // outside 1-2 and "nope" matches no text, so the list asks three more times before "1" gives
  // index 0. Blanks around an answer are ignored, unlike in the yes/no mode.
  struct {
    const char* input;
    int want;
  } cases[] = {{"2\n", 1}, {"Use an existing account\n", 1}, {" 1 \n", 0}, {"3\n0\nnope\n1\n", 0}};
  for (const auto& c : cases) {
    iostreams::TestIOStreams io(c.input);
    Select s{.label = "Welcome",
             .items = Select::Texts({"Create a new account", "Use an existing account"})};
    auto r = s.Run(io);
    ASSERT_TRUE(r.ok()) << c.input << ": " << r.error().message();
    EXPECT_EQ(*r, c.want) << c.input;
  }
}

TEST(LinesTest, SelectShowsTheListAndTheChoice) {
  iostreams::TestIOStreams io("x\n2\n");
  Select s{.label = "Rack", .items = Select::Texts({"[New rack]", "prod"})};
  EXPECT_EQ(*s.Run(io), 1);
  // In the line that rejects the answer, the first x is the failure icon and the quoted one is
  // what was typed. The list itself is printed once; only the question is repeated.
  EXPECT_EQ(io.OutText(),
            "? Rack:\n"
            "  1) [New rack]\n"
            "  2) prod\n"
            "? Choose 1-2: x\n"
            "x \"x\" is not one of the choices\n"
            "? Choose 1-2: 2\n"
            "v Rack: prod\n");
}

TEST(LinesTest, SelectMatchesRecordsByTheirRow) {
  // A record has no single text to compare with, so the typed answer is matched against the row
  // that the inactive template makes of it, here the Description field alone.
  auto item = [](const char* d) {
    Record r;
    r.Set("Description", d);
    return Value(std::move(r));
  };
  iostreams::TestIOStreams io("Python\n");
  Select s{.label = "Quickstart",
           .items = {item("Go"), item("Python")},
           .templates = {.inactive = "{{.Description}}",
                         .selected = "{{ \"v\" | green }} Quickstart: {{ .Description | faint }}"}};
  EXPECT_EQ(*s.Run(io), 1);
  EXPECT_NE(io.OutText().find("v Quickstart: Python\n"), std::string::npos) << io.OutText();
}

TEST(LinesTest, SelectEndOfInputAndEmptyList) {
  iostreams::TestIOStreams io("");
  auto r = Select{.label = "Rack", .items = Select::Texts({"a"})}.Run(io);
  EXPECT_TRUE(r.error().Is<EofError>());

  // An input line is waiting here on purpose: if the list tried to read before it noticed that it
  // has no items, the line would be gone from the check at the end.
  iostreams::TestIOStreams waiting("1\n");
  auto empty = Select{.label = "Region"}.Run(waiting);
  ASSERT_FALSE(empty.ok());
  EXPECT_TRUE(empty.error().Is<NoItemsError>());
  EXPECT_EQ(empty.error().message(), "Region: nothing to choose from");
  EXPECT_EQ(*waiting.In().ReadLine(), "1");  // nothing was read
}

// Covers the two moments at which a template can fail. The unclosed action and the unknown
// function are caught while compiling; the latter sits in the active template, which line mode
// never draws, so only the check at the start can find it. The field access on a text item parses
// well and fails when the first row is rendered.
TEST(LinesTest, BadTemplateIsAnErrorNotACrash) {
  iostreams::TestIOStreams io("x\n");
  auto r = Prompt{.label = "A", .templates = {.success = "{{ .Nope"}}.Run(io);
  EXPECT_FALSE(r.ok());
  auto s =
      Select{.label = "A", .items = Select::Texts({"a"}), .templates = {.active = "{{ nosuch }}"}}
          .Run(io);
  EXPECT_FALSE(s.ok());
  auto e =
      Select{.label = "A", .items = Select::Texts({"a"}), .templates = {.inactive = "{{ .X }}"}}
          .Run(io);
  EXPECT_FALSE(e.ok());  // fails when drawn, on a text item without fields
}

// ---- keys, on an in-memory terminal ----------------------------------------------

std::unique_ptr<iostreams::TestIOStreams> Terminal(std::string keys) {
  // The whole key sequence is there from the start. When it runs out, the next key read reports
  // the end of input, which is how a test without Enter comes to its end.
  auto io = std::make_unique<iostreams::TestIOStreams>(std::move(keys));
  io->SetTerminal(true, true, true);
  return io;
}

TEST(KeysTest, EditingKeys) {
  // Some literals are split because a hex escape takes in every hex digit that follows: "\x7fc"
  // would be read as one escape, not as backspace and the letter c. In the delete case two lefts
  // from the end of "abc" put the cursor on b, so "ac" remains. In the accented case one backspace
  // removes both bytes of the last character.
  struct {
    const char* keys;
    const char* want;
  } cases[] = {
      {"abc\r", "abc"},
      {"ab\x7f"
       "c\r",
       "ac"},
      {"ac\x1b[Db\r", "abc"},  // left, insert
      {"bc\x01"
       "a\x05!\r",
       "abc!"},  // Ctrl-A, Ctrl-E
      {"abc\x1b[D\x1b[D\x1b[3~\r", "ac"},
      {"junk\x15ok\r", "ok"},  // Ctrl-U
      {"\xc3\xa9t\xc3\xa9\x7f\r", "\xc3\xa9t"},
      {"a\x1b[Ab\r", "ab"},  // up does nothing here
  };
  for (const auto& c : cases) {
    auto io = Terminal(c.keys);
    auto r = Prompt{.label = "Name"}.Run(*io);
    ASSERT_TRUE(r.ok()) << c.keys;
    EXPECT_EQ(*r, c.want) << c.keys;
  }
}

TEST(KeysTest, DefaultIsPrefilledAndEditable) {
  // The cursor starts at the end of the default: two backspaces turn "quiet-river" into
  // "quiet-riv", and "ed" completes it. The literal is split because e is a hex digit and would
  // otherwise join the escape.
  auto io = Terminal(
      "\x7f\x7f"
      "ed\r");
  auto r = Prompt{.label = "Name", .default_value = "quiet-river"}.Run(*io);
  EXPECT_EQ(*r, "quiet-rived");
  auto io2 = Terminal("\r");
  auto r2 = Prompt{.label = "Name", .default_value = "quiet-river"}.Run(*io2);
  EXPECT_EQ(*r2, "quiet-river");
}

TEST(KeysTest, EnterOnInvalidInputShowsTheMessageAndWaits) {
  // Three blanks are refused on Enter and stay in the field, so Ctrl-U has to clear them before x
  // is typed; otherwise the result would be "   x".
  auto io = Terminal(std::string("   \r") + "\x15" + "x\r");
  Prompt p{.label = "Email", .validate = [](std::string_view s) -> errors::Error {
             if (s.find_first_not_of(' ') == std::string_view::npos) return errors::New("required");
             return {};
           }};
  auto r = p.Run(*io);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, "x");
  // The message is looked for in the raw output because it is gone from the final screen, where
  // only the success line remains.
  EXPECT_NE(io->OutText().find(">> required"), std::string::npos);
  EXPECT_EQ(ScreenOf(io->OutText()), "v Email: x");
}

TEST(KeysTest, SuccessLineStaysAndTheMaskHidesTheText) {
  auto io = Terminal("hunter2\r");
  Prompt p{
      .label = "Password", .mask = '*', .templates = {.success = "{{ \"v\" | green }} Password: "}};
  EXPECT_EQ(*p.Run(*io), "hunter2");
  // Searching the raw output covers each redraw, including those that were drawn over later. A
  // check of the final screen alone would miss text that showed for a moment.
  EXPECT_EQ(io->OutText().find("hunter"), std::string::npos);
  // The success template ends after the label; the prompt appends the answer itself, masked as
  // seven stars for seven characters.
  EXPECT_EQ(ScreenOf(io->OutText()), "v Password: *******");
}

TEST(KeysTest, CtrlCAndCtrlD) {
  // Ctrl-C interrupts even with text typed. The last case has no control key: the input just ends
  // after "ab", which counts as Ctrl-D. In the list, a and b are keys without a meaning and are
  // passed over.
  for (auto [keys, is_interrupt] :
       {std::pair{"ab\x03", true}, std::pair{"\x04", false}, std::pair{"ab", false}}) {
    auto io = Terminal(keys);
    auto r = Prompt{.label = "Name"}.Run(*io);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), is_interrupt ? "^C" : "^D") << keys;
    // The first run has used up its input, so the list needs streams of its own.
    auto io2 = Terminal(keys);
    auto s = Select{.label = "L", .items = Select::Texts({"a", "b"})}.Run(*io2);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), is_interrupt ? "^C" : "^D") << keys;
  }
}

TEST(KeysTest, ConfirmOnATerminal) {
  // As in line mode, the whole answer counts: "yes" is not "Y", and Enter alone is a refusal.
  for (auto [keys, ok] :
       {std::pair{"Y\r", true}, std::pair{"yes\r", false}, std::pair{"\r", false}}) {
    auto io = Terminal(keys);
    auto r = Prompt{.label = "Go on", .is_confirm = true}.Run(*io);
    EXPECT_EQ(r.ok(), ok) << keys;
    if (!r.ok()) {
      EXPECT_TRUE(r.error().Is<AbortError>()) << keys;
    }
  }
}

TEST(KeysTest, SelectMovesAndPages) {
  std::vector<std::string> names;
  for (int i = 1; i <= 12; ++i) names.push_back("item" + std::to_string(i));
  // With 12 items and the default page of 5, a page down moves the cursor from 0 to 5, then to 10,
  // and the third stops at 11. "ll" followed by left goes 5, 10, 5. A start position of 99 is
  // clamped to the last index, 11.
  struct {
    const char* keys;
    int cursor_pos;
    int want;
  } cases[] = {
      {"\r", 0, 0},
      {"\x1b[B\x1b[B\r", 0, 2},
      {"jjk\r", 0, 1},
      {"k\x1b[A\r", 0, 0},                 // stops at the top
      {"\x1b[C\r", 0, 5},                  // next page
      {"\x1b[6~\x1b[6~\x1b[6~\r", 0, 11},  // stops at the last
      {"ll\x1b[D\r", 0, 5},
      {"\x1b[F\r", 0, 11},   // end
      {"\r", 7, 7},          // cursor start
      {"\x1b[B\r", 11, 11},  // stops at the bottom
      {"\r", 99, 11},
  };
  for (const auto& c : cases) {
    auto io = Terminal(c.keys);
    Select s{.label = "Pick", .items = Select::Texts(names), .cursor_pos = c.cursor_pos};
    auto r = s.Run(*io);
    ASSERT_TRUE(r.ok()) << c.keys;
    EXPECT_EQ(*r, c.want) << c.keys;
    // Only the line for the choice may remain, which proves that the last redraw erased the whole
    // list.
    EXPECT_EQ(ScreenOf(io->OutText()), "v Pick: " + names[static_cast<size_t>(c.want)]) << c.keys;
  }
}

TEST(KeysTest, SelectDrawsOnePageWithDetails) {
  std::vector<std::string> names;
  for (int i = 1; i <= 7; ++i) names.push_back("item" + std::to_string(i));
  // Five downs put the cursor on index 5. With three rows shown, the window has to start at 5 - 3
  // + 1 = 3, hence item4 to item6.
  auto io = Terminal("\x1b[B\x1b[B\x1b[B\x1b[B\x1b[B");  // no Enter: ends with ^D
  Select s{.label = "Pick",
           .items = Select::Texts(names),
           .templates = {.details = "{{ if eq . \"item6\" }}about {{ . }}{{ end }}"},
           .size = 3};
  (void)s.Run(*io);
  // The frame before ^D shows items 4-6 with the cursor on item6 and its
  // details; after ^D only the label line stays.
  std::string out = io->OutText();
  // Each redraw erases with this sequence before it writes its lines, so cutting the output at the
  // last one leaves the frame before it on the screen. The cursor moves that precede the sequence
  // change no text.
  size_t last_frame = out.rfind("\x1b[J");
  EXPECT_EQ(ScreenOf(out.substr(0, last_frame)),
            "? Pick:\n"
            "Use the arrow keys to move, Enter to choose (4-6 of 7)\n"
            "  item4\n"
            "  item5\n"
            "> item6\n"
            "about item6");
  EXPECT_EQ(ScreenOf(out), "? Pick:");
}

// The screens a run showed: each frame as it stood before the next one
// was drawn over it, and the last.
std::vector<std::string> Frames(const std::string& out) {
  std::vector<std::string> frames;
  // The first erase comes before anything was drawn, so the search starts behind it; each later
  // one marks the end of a complete frame.
  for (size_t at = out.find("\x1b[J", out.find("\x1b[J") + 1); at != std::string::npos;
       at = out.find("\x1b[J", at + 1)) {
    frames.push_back(ScreenOf(out.substr(0, at)));
  }
  frames.push_back(ScreenOf(out));
  return frames;
}

// With no colour to show, a row under the cursor that only colour would
// tell gets the select icon and the others blanks; templates with a mark
// of their own stay as they are, and with colour on nothing changes.
TEST(KeysTest, TheRowUnderTheCursorIsMarkedWhereNoColourShows) {
  auto item = [](const char* name) {
    Record r;
    r.Set("Name", name);
    return Value(std::move(r));
  };
  const std::string icon = "{{ \">\" | bold }} ";
  // Without colour the first case renders both templates alike, so the list adds its own mark. In
  // the second both rows already begin with "> ", and the row away from the cursor has it replaced
  // by blanks. In the third "-> " and the blanks already differ, so nothing is added. Empty first
  // and moved lists stand for the rows of the kit's default templates.
  struct Case {
    const char* what;
    SelectTemplates templates;
    bool color;
    std::vector<std::string> first, moved;  // the rows before and after Down
  } cases[] = {
      {"colour alone",
       {.active = "{{ .Name | blue }}", .inactive = "{{ .Name }}"},
       false,
       {"> Node.js", "  Go"},
       {"  Node.js", "> Go"}},
      {"the icon on every row",
       {.active = icon + "{{ .Name | underline }}", .inactive = icon + "{{ .Name | faint }}"},
       false,
       {"> Node.js", "  Go"},
       {"  Node.js", "> Go"}},
      {"a pointer of its own",
       {.active = "-> {{ .Name | blue }}", .inactive = "   {{ .Name }}"},
       false,
       {"-> Node.js", "   Go"},
       {"   Node.js", "-> Go"}},
      {"the kit's own", {.active = "", .inactive = ""}, false, {}, {}},
      {"colour shown",
       {.active = "{{ .Name | blue }}", .inactive = "{{ .Name }}"},
       true,
       {"Node.js", "Go"},
       {"Node.js", "Go"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto io = Terminal("\x1b[B\r");
    io->SetColor(c.color, c.color);
    std::vector<Value> items = {item("Node.js"), item("Go")};
    SelectTemplates templates = c.templates;
    // The default templates print the item as a whole, so their case uses plain texts. The record
    // cases need a selected template that names the field.
    if (templates.active.empty()) {
      items = Select::Texts({"Node.js", "Go"});
    } else {
      templates.selected = "{{ .Name }}";
    }
    Select s{.label = "Quickstart", .items = items, .templates = templates};
    auto r = s.Run(*io);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(*r, 1);
    auto frames = Frames(io->OutText());
    // The list as first drawn, the list after Down, and the line left after Enter.
    ASSERT_EQ(frames.size(), 3u);
    auto rows = [](const std::vector<std::string>& list) {
      std::string s = "? Quickstart:\nUse the arrow keys to move, Enter to choose";
      for (const auto& row : list) s += "\n" + row;
      return s;
    };
    const auto first = c.first.empty() ? std::vector<std::string>{"> Node.js", "  Go"} : c.first;
    const auto moved = c.moved.empty() ? std::vector<std::string>{"  Node.js", "> Go"} : c.moved;
    EXPECT_EQ(frames[0], rows(first));
    EXPECT_EQ(frames[1], rows(moved));
  }
  // Byte for byte with colour on: the row under the cursor is blue, no more.
  auto io = Terminal("\r");
  io->SetColor(true, true);
  Select s{.label = "Q",
           .items = {item("Go")},
           .templates = {.active = "{{ .Name | blue }}", .inactive = "{{ .Name }}"},
           .hide_help = true};
  ASSERT_TRUE(s.Run(*io).ok());
  // The cut falls where the next redraw begins: a carriage return followed directly by an escape
  // sequence. Line ends inside the frame are a carriage return and a newline, so they do not
  // match.
  EXPECT_EQ(io->OutText().substr(0, io->OutText().find("\r\x1b[")),
            "\x1b[?25l\x1b[J\x1b[34m?\x1b[0m \x1b[1mQ\x1b[0m:\r\n\x1b[34mGo\x1b[0m");
}

TEST(KeysTest, TypedAheadInputStaysForTheNextRead) {
  auto io = Terminal("me@example.com\r123456\n");
  EXPECT_EQ(*Prompt{.label = "Email"}.Run(*io), "me@example.com");
  // The carriage return ends the prompt. What follows must still be in the shared buffer, or an
  // answer typed ahead would be lost.
  EXPECT_EQ(*io->In().ReadLine(), "123456");
}

}  // namespace
}  // namespace prompt
