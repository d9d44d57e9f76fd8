/*
 * Turns a template text into a tree of nodes and walks that tree with a value, called dot, to
 * build the output string. Parser::Run splits the source into plain text and "{{...}}" actions,
 * lexes one action at a time into tokens and parses these into pipelines of commands and operands.
 * Executor then evaluates the pipelines, and it relies on what the parser has already refused:
 * empty commands, unknown function names and arguments to something that is no function. Both
 * stages report failures as errors carrying the template's name, and a failed run yields no
 * output.
 */
#include "platform/template/template.h"

#include <fmt/core.h>

#include <charconv>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/color/color.h"
#include "platform/strconv/quote.h"
#include "platform/utf8/utf8.h"

namespace texttemplate {

// ---- syntax tree -----------------------------------------------------------

struct Pipeline;

// One term of a command. kDot and kField both start from dot; for kField the first name is already
// members[0], so ".A.B" is kField with members A and B, while "(x).A" is kSub with the single
// member A.
struct Operand {
  enum Kind { kDot, kField, kLiteral, kFunc, kSub } kind = kDot;
  Value literal;                     // kLiteral
  std::string func;                  // kFunc
  std::shared_ptr<Pipeline> sub;     // kSub
  std::vector<std::string> members;  // read in turn from the term's value
  std::string source;                // for error texts
};

// The parser keeps args from being empty, and lets more than one operand stand here only when the
// first is a kFunc.
struct Command {
  std::vector<Operand> args;  // a function and its arguments, or one operand
};

// Holds at least one command once parsed. Each command after the first starts with a function,
// which receives the value of the command before it.
struct Pipeline {
  std::vector<Command> commands;
};

// text belongs to kText, pipe to kAction and kIf, and the two lists to kIf alone. An "else if" is
// stored as a kIf node inside the otherwise list of the node before it.
struct Template::Node {
  enum Kind { kText, kAction, kIf } kind = kText;
  std::string text;
  Pipeline pipe;
  std::vector<Node> then, otherwise;
};

namespace {

using Node = Template::Node;

enum Function {
  kPrint,
  kNot,
  kAnd,
  kOr,
  kEq,
  kNe,
  kStyle,
};

struct FunctionInfo {
  Function fn;
  int code = 0;  // SGR code of a style function
};

// Used by the parser to accept a name and by Executor::Call to run it, so an entry added here is
// known to both; a new Function value also needs its case in Call.
std::optional<FunctionInfo> LookupFunction(std::string_view name) {
  static const std::pair<std::string_view, FunctionInfo> kTable[] = {
      {"print", {kPrint}},
      {"not", {kNot}},
      {"and", {kAnd}},
      {"or", {kOr}},
      {"eq", {kEq}},
      {"ne", {kNe}},
      {"black", {kStyle, 30}},
      {"red", {kStyle, color::kRed}},
      {"green", {kStyle, color::kGreen}},
      {"yellow", {kStyle, color::kYellow}},
      {"blue", {kStyle, color::kBlue}},
      {"magenta", {kStyle, color::kMagenta}},
      {"cyan", {kStyle, color::kCyan}},
      {"white", {kStyle, 37}},
      {"bold", {kStyle, color::kBold}},
      {"faint", {kStyle, color::kFaint}},
      {"italic", {kStyle, color::kItalic}},
      {"underline", {kStyle, color::kUnderline}},
  };
  for (const auto& [n, info] : kTable) {
    if (n == name) return info;
  }
  return std::nullopt;
}

// ---- lexer -----------------------------------------------------------------

struct Token {
  enum Kind { kDot, kField, kIdent, kString, kNumber, kPipe, kLParen, kRParen, kClose } kind;
  std::string text;     // field or identifier name, unquoted string, number text
  bool spaced = false;  // white space before it
};

// Parsing and running recurse once per parenthesis and per if-block; past
// this depth a template fails to parse instead of exhausting the stack.
constexpr size_t kMaxNesting = 100;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Recursive descent over one action's tokens, with an explicit stack for the if-blocks that span
// several actions. src_ and name_ are views, so the caller's text must outlive the parser; the
// nodes it returns own copies of their strings.
class Parser {
 public:
  Parser(std::string_view src, std::string_view name) : src_(src), name_(name) {}

  errors::Result<std::vector<Node>> Run() {
    std::vector<Node> top;
    // Open if-blocks: the list being filled and the node it belongs to.
    struct Open {
      Node node;
      bool in_else = false;
      bool chained = false;  // opened by "else if": ends with its parent
    };
    std::vector<Open> open;
    // Looked up afresh at each use, because the list that takes the next node changes with every
    // block opened, switched to its else part or closed.
    auto current = [&]() -> std::vector<Node>& {
      if (open.empty()) return top;
      return open.back().in_else ? open.back().node.otherwise : open.back().node.then;
    };
    // The node leaves the stack before current() is called, so that it lands in its parent's list
    // and not in its own.
    auto close_one = [&] {
      Node done = std::move(open.back().node);
      open.pop_back();
      current().push_back(std::move(done));
    };

    // Carries a "-}}" over to the text that follows it, which is only cut out on the next round of
    // the loop.
    bool trim_next = false;
    while (pos_ < src_.size()) {
      size_t start = src_.find("{{", pos_);
      std::string text(src_.substr(
          pos_, start == std::string_view::npos ? std::string_view::npos : start - pos_));
      if (trim_next) {
        size_t i = 0;
        while (i < text.size() && IsSpace(text[i])) ++i;
        text.erase(0, i);
      }
      if (start == std::string_view::npos) {
        pos_ = src_.size();
        if (!text.empty()) current().push_back(TextNode(std::move(text)));
        break;
      }
      pos_ = start + 2;
      bool trim_before = false;
      // The minus counts as a trim mark only with white space behind it: "{{- 3}}" trims and
      // prints 3, while "{{-3}}" prints the number -3. Only the minus is skipped, so the lexer
      // still sees the space.
      if (pos_ + 1 < src_.size() && src_[pos_] == '-' && IsSpace(src_[pos_ + 1])) {
        trim_before = true;
        ++pos_;
      }
      if (trim_before) {
        while (!text.empty() && IsSpace(text.back())) text.pop_back();
      }
      if (!text.empty()) current().push_back(TextNode(std::move(text)));

      auto toks = LexAction(&trim_next);
      if (!toks.ok()) return toks.error();
      tokens_ = std::move(*toks);
      tok_ = 0;
      // The closing token is always there, so a list of one means an empty action.
      if (tokens_.size() == 1) return Fail("missing value for command");

      const Token& first = tokens_[0];
      // Keywords count only as the first token of an action. Anywhere else "if" goes to
      // ParseOperand as a name and fails as an undefined function.
      if (first.kind == Token::kIdent && first.text == "if") {
        ++tok_;
        if (open.size() >= kMaxNesting) return Fail("{{if}} blocks nested too deeply");
        Open o;
        o.node.kind = Node::kIf;
        auto pipe = ParsePipeline();
        if (!pipe.ok()) return pipe.error();
        o.node.pipe = std::move(*pipe);
        if (auto err = ExpectClose()) return err;
        open.push_back(std::move(o));
      } else if (first.kind == Token::kIdent && first.text == "else") {
        ++tok_;
        // Looks at the innermost block alone: a second else for the same block fails, but after an
        // "else if" the innermost block is the chained one, which may still have its own else.
        if (open.empty() || open.back().in_else) return Fail("unexpected {{else}}");
        // Set before a chained block is pushed, so that closing that block later files it under
        // this one's otherwise list.
        open.back().in_else = true;
        if (Peek().kind == Token::kIdent && Peek().text == "if") {
          ++tok_;
          // Each "else if" sits one level deeper in the tree although the source looks flat, so a
          // long chain uses up the same limit.
          if (open.size() >= kMaxNesting) return Fail("{{if}} blocks nested too deeply");
          Open o;
          o.node.kind = Node::kIf;
          o.chained = true;
          auto pipe = ParsePipeline();
          if (!pipe.ok()) return pipe.error();
          o.node.pipe = std::move(*pipe);
          open.push_back(std::move(o));
        }
        if (auto err = ExpectClose()) return err;
      } else if (first.kind == Token::kIdent && first.text == "end") {
        ++tok_;
        if (auto err = ExpectClose()) return err;
        if (open.empty()) return Fail("unexpected {{end}}");
        bool chained;
        // One {{end}} closes a whole chain. For "{{if .A}}x{{else if .B}}y{{end}}" the block for
        // .B is closed first, and as it is chained the loop goes on to close the block for .A,
        // which is not, and stops.
        do {
          chained = open.back().chained;
          close_one();
        } while (chained);
      } else if (first.kind == Token::kIdent && IsUnsupportedKeyword(first.text)) {
        return Fail(fmt::format("unsupported action {}", first.text));
      } else {
        Node n;
        n.kind = Node::kAction;
        auto pipe = ParsePipeline();
        if (!pipe.ok()) return pipe.error();
        n.pipe = std::move(*pipe);
        if (auto err = ExpectClose()) return err;
        current().push_back(std::move(n));
      }
    }
    if (!open.empty()) return Fail("unexpected EOF: an {{if}} has no {{end}}");
    return top;
  }

 private:
  static Node TextNode(std::string text) {
    Node n;
    n.kind = Node::kText;
    n.text = std::move(text);
    return n;
  }

  static bool IsUnsupportedKeyword(std::string_view w) {
    return w == "range" || w == "with" || w == "define" || w == "template" || w == "block" ||
           w == "break" || w == "continue";
  }

  // Counts the newlines before pos_. An action is lexed completely before it is parsed, so a parse
  // error in an action spread over several lines reports the line of its "}}".
  int Line() const {
    int line = 1;
    for (size_t i = 0; i < pos_ && i < src_.size(); ++i) line += src_[i] == '\n';
    return line;
  }

  errors::Error Fail(std::string_view msg) const {
    return errors::Errorf("template: {}:{}: {}", name_, Line(), msg);
  }

  // Tokens of one action up to and including its "}}".
  errors::Result<std::vector<Token>> LexAction(bool* trim_after) {
    std::vector<Token> out;
    *trim_after = false;
    for (;;) {
      bool spaced = false;
      while (pos_ < src_.size() && IsSpace(src_[pos_])) {
        ++pos_;
        spaced = true;
      }
      if (pos_ >= src_.size()) return Fail("unclosed action");
      // Needs white space in front of the minus, as the opening mark needs it behind: "{{.A -}}"
      // trims, but "{{.A-}}" fails on an unexpected "-".
      if (spaced && src_.compare(pos_, 3, "-}}") == 0) {
        *trim_after = true;
        pos_ += 3;
        out.push_back({Token::kClose, "", spaced});
        return out;
      }
      if (src_.compare(pos_, 2, "}}") == 0) {
        pos_ += 2;
        out.push_back({Token::kClose, "", spaced});
        return out;
      }
      char c = src_[pos_];
      if (c == '|') {
        ++pos_;
        out.push_back({Token::kPipe, "|", spaced});
      } else if (c == '(') {
        ++pos_;
        out.push_back({Token::kLParen, "(", spaced});
      } else if (c == ')') {
        ++pos_;
        out.push_back({Token::kRParen, ")", spaced});
      } else if (c == '.') {
        ++pos_;
        if (pos_ < src_.size() && IsAlpha(src_[pos_])) {
          size_t b = pos_;
          while (pos_ < src_.size() && (IsAlpha(src_[pos_]) || IsDigit(src_[pos_]))) ++pos_;
          out.push_back({Token::kField, std::string(src_.substr(b, pos_ - b)), spaced});
        } else if (pos_ < src_.size() && IsDigit(src_[pos_])) {
          // Steps back onto the dot so that LexNumber reads it as part of a number such as ".5".
          --pos_;
          auto num = LexNumber();
          if (!num.ok()) return num.error();
          out.push_back({Token::kNumber, *num, spaced});
        } else {
          out.push_back({Token::kDot, ".", spaced});
        }
      } else if (c == '"') {
        auto s = LexQuoted();
        if (!s.ok()) return s.error();
        out.push_back({Token::kString, *s, spaced});
      } else if (c == '`') {
        // A raw string runs to the next backquote, may span lines and has no escapes: a backslash
        // in it stays a backslash.
        size_t end = src_.find('`', pos_ + 1);
        if (end == std::string_view::npos) return Fail("unterminated raw quoted string");
        out.push_back({Token::kString, std::string(src_.substr(pos_ + 1, end - pos_ - 1)), spaced});
        pos_ = end + 1;
      } else if (IsDigit(c) || ((c == '-' || c == '+') && pos_ + 1 < src_.size() &&
                                (IsDigit(src_[pos_ + 1]) || src_[pos_ + 1] == '.'))) {
        auto num = LexNumber();
        if (!num.ok()) return num.error();
        out.push_back({Token::kNumber, *num, spaced});
      } else if (IsAlpha(c)) {
        size_t b = pos_;
        while (pos_ < src_.size() && (IsAlpha(src_[pos_]) || IsDigit(src_[pos_]))) ++pos_;
        out.push_back({Token::kIdent, std::string(src_.substr(b, pos_ - b)), spaced});
      } else {
        return Fail("unexpected " + strconv::Quote(std::string_view(&c, 1)) + " in action");
      }
    }
  }

  // Collects whatever looks like a number and leaves the judgement to ParseNumber: "1.2.3" gets
  // through here and fails there. A sign inside is taken only straight after an exponent letter,
  // so "1e-5" is one token while "1-5" stops after the 1.
  errors::Result<std::string> LexNumber() {
    size_t b = pos_;
    if (src_[pos_] == '-' || src_[pos_] == '+') ++pos_;
    while (pos_ < src_.size() &&
           (IsDigit(src_[pos_]) || src_[pos_] == '.' || src_[pos_] == 'e' || src_[pos_] == 'E' ||
            ((src_[pos_] == '-' || src_[pos_] == '+') &&
             (src_[pos_ - 1] == 'e' || src_[pos_ - 1] == 'E')))) {
      ++pos_;
    }
    // A letter touching the number is an error instead of the start of a new token; the message
    // quotes the text up to that letter, "12a" for "12ab".
    if (pos_ < src_.size() && IsAlpha(src_[pos_])) {
      return Fail("bad number syntax: " + strconv::Quote(src_.substr(b, pos_ - b + 1)));
    }
    return std::string(src_.substr(b, pos_ - b));
  }

  static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Expects pos_ on the opening quote and leaves it just past the closing one. A line break inside
  // the quotes is an error; only the escape \n can put one in.
  errors::Result<std::string> LexQuoted() {
    std::string out;
    ++pos_;  // opening quote
    for (;;) {
      if (pos_ >= src_.size() || src_[pos_] == '\n') return Fail("unterminated quoted string");
      char c = src_[pos_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= src_.size()) return Fail("unterminated quoted string");
      char e = src_[pos_++];
      switch (e) {
        case 'a':
          out += '\a';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'v':
          out += '\v';
          break;
        case '\\':
          out += '\\';
          break;
        case '"':
          out += '"';
          break;
        case 'x':
        case 'u':
        case 'U': {
          size_t n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
          uint32_t v = 0;
          for (size_t i = 0; i < n; ++i) {
            int h = pos_ < src_.size() ? HexValue(src_[pos_]) : -1;
            if (h < 0) return Fail("bad escape in quoted string");
            v = v * 16 + static_cast<uint32_t>(h);
            ++pos_;
          }
          // \x adds one raw byte, which need not be valid UTF-8 on its own; the other two name a
          // code point and go through utf8::Append, so surrogates and values past 0x10FFFF are
          // refused first.
          if (e == 'x') {
            out += static_cast<char>(v);
          } else {
            if (v > 0x10FFFF || (v >= 0xD800 && v < 0xE000))
              return Fail("bad escape in quoted string");
            utf8::Append(out, v);
          }
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            // Octal escapes have exactly three digits: "\101" gives 1, then 8, then 65, the letter
            // A. Three digits can reach 511, so "\400" (256) is refused as too large for a byte.
            uint32_t v = static_cast<uint32_t>(e - '0');
            for (int i = 0; i < 2; ++i) {
              if (pos_ >= src_.size() || src_[pos_] < '0' || src_[pos_] > '7') {
                return Fail("bad escape in quoted string");
              }
              v = v * 8 + static_cast<uint32_t>(src_[pos_++] - '0');
            }
            if (v > 255) return Fail("bad escape in quoted string");
            out += static_cast<char>(v);
            break;
          }
          return Fail("bad escape in quoted string");
      }
    }
  }

  // Needs no bounds check: LexAction ends each list with kClose, and the parsing methods stop at
  // that token without stepping over it.
  const Token& Peek() const { return tokens_[tok_]; }

  // Catches what a finished pipeline leaves behind, such as the surplus parenthesis in "{{.A)}}",
  // and operands after else or end. The closing token is not consumed.
  errors::Error ExpectClose() {
    if (Peek().kind != Token::kClose) {
      return Fail("unexpected " + strconv::Quote(Peek().text) + " in action");
    }
    return {};
  }

  // Reads commands up to a token that is no pipe sign and leaves that token to the caller, which
  // expects "}}" or, inside parentheses, ")".
  errors::Result<Pipeline> ParsePipeline() {
    Pipeline p;
    for (;;) {
      auto cmd = ParseCommand();
      if (!cmd.ok()) return cmd.error();
      // Only a function can take the value piped into it, so ".A | .B" fails and names stage 2;
      // the first stage may be any operand.
      if (!p.commands.empty() && cmd->args[0].kind != Operand::kFunc) {
        return Fail(
            fmt::format("non executable command in pipeline stage {}", p.commands.size() + 1));
      }
      p.commands.push_back(std::move(*cmd));
      if (Peek().kind != Token::kPipe) return p;
      ++tok_;
    }
  }

  errors::Result<Command> ParseCommand() {
    Command c;
    while (Peek().kind != Token::kPipe && Peek().kind != Token::kRParen &&
           Peek().kind != Token::kClose) {
      auto op = ParseOperand();
      if (!op.ok()) return op.error();
      c.args.push_back(std::move(*op));
    }
    if (c.args.empty()) return Fail("missing value for command");
    if (c.args.size() > 1 && c.args[0].kind != Operand::kFunc) {
      return Fail(fmt::format("can't give argument to non-function {}", c.args[0].source));
    }
    return c;
  }

  errors::Result<Operand> ParseOperand() {
    Operand op;
    const Token t = Peek();
    ++tok_;
    switch (t.kind) {
      case Token::kDot:
        op.kind = Operand::kDot;
        op.source = ".";
        break;
      case Token::kField:
        op.kind = Operand::kField;
        op.members.push_back(t.text);
        op.source = "." + t.text;
        break;
      case Token::kString:
        op.kind = Operand::kLiteral;
        op.literal = Value(t.text);
        op.source = strconv::Quote(t.text);
        break;
      case Token::kNumber: {
        op.kind = Operand::kLiteral;
        op.source = t.text;
        auto v = ParseNumber(t.text);
        if (!v) return Fail("bad number syntax: " + strconv::Quote(t.text));
        op.literal = *v;
        break;
      }
      case Token::kIdent:
        op.source = t.text;
        if (t.text == "true" || t.text == "false") {
          op.kind = Operand::kLiteral;
          op.literal = Value(t.text == "true");
        } else if (t.text == "nil") {
          op.kind = Operand::kLiteral;
        } else if (LookupFunction(t.text)) {
          op.kind = Operand::kFunc;
          op.func = t.text;
        } else {
          return Fail("function " + strconv::Quote(t.text) + " not defined");
        }
        break;
      case Token::kLParen: {
        op.kind = Operand::kSub;
        // Bounds the recursion through ParsePipeline, and with it the depth of the sub-pipelines
        // that EvalOperand later recurses into.
        if (parens_ >= kMaxNesting) return Fail("parentheses nested too deeply");
        ++parens_;
        auto pipe = ParsePipeline();
        --parens_;
        if (!pipe.ok()) return pipe.error();
        if (Peek().kind != Token::kRParen) return Fail("unclosed left paren");
        ++tok_;
        op.sub = std::make_shared<Pipeline>(std::move(*pipe));
        op.source = "(...)";
        break;
      }
      default:
        return Fail("unexpected " + strconv::Quote(t.text) + " in operand");
    }
    // Members read from the term: ".A.B", "(x).A".
    while (Peek().kind == Token::kField && !Peek().spaced) {
      // Only a field token with no space in front gets here: "print .A.B" has one argument, "print
      // .A .B" two. A literal or a bare function name has no members; a function's result needs
      // parentheses, as in "(or .A .B).C".
      if (op.kind == Operand::kLiteral || op.kind == Operand::kFunc) {
        return Fail(fmt::format("unexpected .{} after {}", Peek().text, op.source));
      }
      op.members.push_back(Peek().text);
      op.source += "." + Peek().text;
      ++tok_;
    }
    return op;
  }

  // Requires the whole text to be used up, which refuses leftovers such as the second dot of
  // "1.2.3". A dot or an exponent makes a double, so "1e3" is the float 1000; a plain integer
  // outside int64 is refused and does not turn into a float.
  static std::optional<Value> ParseNumber(const std::string& s) {
    const char* b = s.data();
    const char* e = b + s.size();
    // std::from_chars accepts a leading minus but no plus.
    if (*b == '+') ++b;
    bool is_float = s.find_first_of(".eE") != std::string::npos;
    if (!is_float) {
      int64_t n = 0;
      auto r = std::from_chars(b, e, n);
      if (r.ec != std::errc() || r.ptr != e) return std::nullopt;
      return Value(n);
    }
    double d = 0;
    auto r = std::from_chars(b, e, d);
    if (r.ec != std::errc() || r.ptr != e) return std::nullopt;
    return Value(d);
  }

  std::string_view src_;
  std::string_view name_;
  size_t pos_ = 0;
  std::vector<Token> tokens_;
  size_t tok_ = 0;
  size_t parens_ = 0;  // open parentheses around the operand being read
};

// ---- execution -------------------------------------------------------------

class Executor {
 public:
  // Keeps a view of the name and a reference to the options, so both must outlive the executor;
  // Execute holds them for the length of one run.
  Executor(std::string_view name, const Options& options) : name_(name), options_(options) {}

  // Appends to out as it goes. On an error out is left with the text produced so far, which
  // Execute drops by returning only the error.
  errors::Error Walk(const std::vector<Node>& nodes, const Value& dot, std::string& out) {
    for (const Node& n : nodes) {
      switch (n.kind) {
        case Node::kText:
          out += n.text;
          break;
        case Node::kAction: {
          auto v = EvalPipeline(n.pipe, dot);
          if (!v.ok()) return v.error();
          out += v->Text();
          break;
        }
        case Node::kIf: {
          auto v = EvalPipeline(n.pipe, dot);
          if (!v.ok()) return v.error();
          // Both branches get the same dot as the block itself: an if selects nodes but does not
          // change the value they read from.
          if (auto err = Walk(v->Truth() ? n.then : n.otherwise, dot, out)) return err;
          break;
        }
      }
    }
    return {};
  }

 private:
  errors::Error Fail(std::string_view at, std::string_view msg) const {
    return errors::Errorf("template: {}: executing at <{}>: {}", name_, at, msg);
  }

  errors::Result<Value> EvalPipeline(const Pipeline& p, const Value& dot) {
    std::optional<Value> piped;
    for (const Command& c : p.commands) {
      auto v = EvalCommand(c, dot, piped);
      if (!v.ok()) return v;
      piped = std::move(*v);
    }
    // Set by now, because the parser never produces a pipeline without commands.
    return *piped;
  }

  errors::Result<Value> EvalCommand(const Command& c, const Value& dot,
                                    const std::optional<Value>& piped) {
    const Operand& head = c.args[0];
    // A head that is no function has no arguments and can only be the first stage, so there is no
    // piped value to lose here.
    if (head.kind != Operand::kFunc) return EvalOperand(head, dot);
    std::vector<Value> args;
    // Every argument is evaluated before the call, for and and or as well: an error in a later
    // argument fails the action even when an earlier one would decide the result.
    for (size_t i = 1; i < c.args.size(); ++i) {
      auto v = EvalOperand(c.args[i], dot);
      if (!v.ok()) return v;
      args.push_back(std::move(*v));
    }
    // The piped value becomes the last argument: ".A | eq 1 2" calls eq with 1, 2 and the value of
    // .A, and so compares both others with 1.
    if (piped) args.push_back(*piped);
    return Call(head.func, args);
  }

  errors::Result<Value> EvalOperand(const Operand& op, const Value& dot) {
    Value v;
    switch (op.kind) {
      case Operand::kDot:
        v = dot;
        break;
      case Operand::kField:
        // Starts from dot like kDot; the field's own name is the first entry of members and is
        // read by the loop below.
        v = dot;
        break;
      case Operand::kLiteral:
        v = op.literal;
        break;
      case Operand::kFunc: {
        // A function name in argument position is called without arguments. To pass some it has to
        // be put in parentheses: "print (not .A)".
        auto r = Call(op.func, {});
        if (!r.ok()) return r;
        v = std::move(*r);
        break;
      }
      case Operand::kSub: {
        auto r = EvalPipeline(*op.sub, dot);
        if (!r.ok()) return r;
        v = std::move(*r);
        break;
      }
    }
    for (const std::string& m : op.members) {
      const Record* rec = v.record();
      if (rec == nullptr) {
        return Fail(op.source,
                    fmt::format("can't evaluate field {} in a value that has no fields", m));
      }
      auto next = rec->Get(m);
      // A field the record does not know ends the run with an error; it does not print as empty
      // text.
      if (!next) return Fail(op.source, fmt::format("can't evaluate field {}", m));
      // rec was obtained from v, so v is replaced only after Get has delivered the next value.
      v = std::move(*next);
    }
    return v;
  }

  // Numbers compare by value across kinds, so 1 equals 1.0; otherwise values of different kinds
  // are unequal, with no conversion: the string "1" is not the number 1.
  static bool Equal(const Value& a, const Value& b) {
    using K = Value::Kind;
    auto num = [](const Value& v) -> std::optional<double> {
      if (v.kind() == K::kInt) return static_cast<double>(v.as_int());
      if (v.kind() == K::kFloat) return v.as_float();
      return std::nullopt;
    };
    if (auto x = num(a)) {
      auto y = num(b);
      // Two integers are compared as integers, since doubles cannot tell apart neighbours such as
      // 9007199254740992 and 9007199254740993.
      if (a.kind() == K::kInt && b.kind() == K::kInt) return a.as_int() == b.as_int();
      return y && *x == *y;
    }
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
      case K::kNull:
        return true;
      case K::kBool:
        return a.as_bool() == b.as_bool();
      case K::kString:
        return a.as_string() == b.as_string();
      case K::kRecord:
        // Compares the pointers: two separate records with the same contents are not equal.
        return a.record() == b.record();
      default:
        return false;
    }
  }

  errors::Result<Value> Call(const std::string& name, const std::vector<Value>& args) {
    // Used below without a check, because the parser makes a kFunc operand only from a name this
    // lookup finds.
    auto info = LookupFunction(name);
    auto want = [&](size_t n) -> errors::Error {
      if (args.size() == n) return {};
      return Fail(name,
                  fmt::format("wrong number of args for {}: want {} got {}", name, n, args.size()));
    };
    switch (info->fn) {
      case kPrint: {
        std::string s;
        for (size_t i = 0; i < args.size(); ++i) {
          // A space goes only between two values that are both no strings: print 1 2 "a" 3 gives
          // "1 2a3".
          if (i > 0 && !args[i - 1].is_string() && !args[i].is_string()) s += ' ';
          s += args[i].Text();
        }
        return Value(std::move(s));
      }
      case kNot:
        if (auto err = want(1)) return err;
        return Value(!args[0].Truth());
      case kAnd:
      case kOr: {
        if (args.empty()) return Fail(name, fmt::format("wrong number of args for {}", name));
        for (const Value& a : args) {
          // Returns the deciding argument itself and not a bool: or stops at the first true value,
          // and at the first false one. If none decides, the last argument is the result, so or
          // .Name "none" supplies a fallback.
          if (a.Truth() == (info->fn == kOr)) return a;
        }
        return args.back();
      }
      case kEq: {
        if (args.size() < 2) return Fail(name, "wrong number of args for eq");
        // True when the first argument equals at least one of the others: eq .A 1 2 asks whether
        // .A is 1 or 2.
        for (size_t i = 1; i < args.size(); ++i) {
          if (Equal(args[0], args[i])) return Value(true);
        }
        return Value(false);
      }
      case kNe:
        if (auto err = want(2)) return err;
        return Value(!Equal(args[0], args[1]));
      case kStyle:
        if (auto err = want(1)) return err;
        return Value(color::Paint(args[0].Text(), {info->code}, options_.color));
    }
    return Value();
  }

  std::string_view name_;
  const Options& options_;
};

}  // namespace

// Neither view is needed once this returns: the nodes hold their own strings and the name is
// copied into the Template.
errors::Result<Template> Template::Parse(std::string_view text, std::string_view name) {
  Parser p(text, name);
  auto nodes = p.Run();
  if (!nodes.ok()) return nodes.error();
  auto root = std::make_shared<Node>();
  root->kind = Node::kIf;  // a block that always takes its "then" list
  root->then = std::move(*nodes);
  return Template(std::string(name), std::move(root));
}

// Makes a new Executor and a new output string for each run, so nothing carries over from one run
// to the next.
errors::Result<std::string> Template::Execute(const Value& dot, const Options& options) const {
  Executor ex(name_, options);
  std::string out;
  if (auto err = ex.Walk(root_->then, dot, out)) return err;
  return out;
}

errors::Result<std::string> Render(std::string_view text, const Value& dot,
                                   const Options& options) {
  auto t = Template::Parse(text);
  if (!t.ok()) return t.error();
  return t->Execute(dot, options);
}

}  // namespace texttemplate
