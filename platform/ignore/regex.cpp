/*
 * Parses an expression into a tree, lowers the tree to a small instruction program and runs that
 * program over text. Regex::Compile rejects invalid UTF-8 first, since Parser reads whole code
 * points, then has RegexCompiler build prog_ backwards from a final match instruction. Search
 * keeps the set of instructions that are live at the current position instead of trying paths one
 * after another, so it never goes back in the text. Parsing stops at the first error, and a
 * program that outgrows its limit is thrown away.
 */
#include "platform/ignore/regex.h"

#include <algorithm>
#include <memory>

#include "platform/utf8/utf8.h"

namespace ignore {
namespace {

constexpr char32_t kMaxRune = 0x10FFFF;
// RegexCompiler copies the repeated part once per count, so larger counts are refused.
constexpr int kMaxRepeat = 1000;
// Groups recurse through ParseAlt, and the compiler recurses over the same tree, so this bounds
// the stack depth of both.
constexpr int kMaxDepth = 1000;
// Nested counts multiply: (x{1000}){1000} passes kMaxRepeat twice yet would need a million copies
// of x. This limit stops it.
constexpr size_t kMaxProgram = 200000;

using Ranges = std::vector<Regex::Range>;

// The kind decides which fields count: ranges for kRanges, assertion for kAssert, and subs for
// kCat, kAlt and kRepeat, the last with exactly one entry. kEmpty matches without consuming
// anything.
struct Node {
  enum Kind { kEmpty, kRanges, kAny, kAnyNotNL, kAssert, kCat, kAlt, kRepeat } kind = kEmpty;
  Ranges ranges;
  Regex::Assertion assertion = Regex::Assertion::kBeginText;
  std::vector<std::unique_ptr<Node>> subs;
  int min = 0, max = -1;  // kRepeat; max -1 is unbounded
};
using NodeP = std::unique_ptr<Node>;

NodeP MakeNode(Node::Kind kind) {
  auto n = std::make_unique<Node>();
  n->kind = kind;
  return n;
}

// Sorts the ranges and joins those that overlap or touch, so a-c and d-f become a-f. The binary
// search in InRanges relies on this order.
void Normalize(Ranges& r) {
  std::sort(r.begin(), r.end(), [](auto& a, auto& b) { return a.lo < b.lo; });
  Ranges out;
  for (auto& x : r) {
    if (!out.empty() && x.lo <= out.back().hi + 1) {
      out.back().hi = std::max(out.back().hi, x.hi);
    } else {
      out.push_back(x);
    }
  }
  r = std::move(out);
}

// Collects the gaps: b-d gives 0 to a and e to kMaxRune. next is the first code point not yet
// dealt with, so the ranges must come in ascending order. A range that ends at kMaxRune leaves no
// tail, and an empty input gives the full range.
Ranges Complement(const Ranges& r) {
  Ranges out;
  char32_t next = 0;
  for (auto& x : r) {
    if (x.lo > next) out.push_back({next, x.lo - 1});
    next = x.hi + 1;
  }
  if (next <= kMaxRune) out.push_back({next, kMaxRune});
  return out;
}

// Adds the other ASCII case of every letter in r.
void FoldAscii(Ranges& r) {
  Ranges extra;
  for (auto& x : r) {
    // Each range is clipped to the letters before shifting by 32, the distance between the ASCII
    // cases. For X-c the lower part a-c adds A-C, and the upper part X-Z adds x-z. The additions
    // go to extra because growing r would invalidate the loop over it.
    char32_t lo = std::max<char32_t>(x.lo, 'a'), hi = std::min<char32_t>(x.hi, 'z');
    if (lo <= hi) extra.push_back({lo - 32, hi - 32});
    lo = std::max<char32_t>(x.lo, 'A'), hi = std::min<char32_t>(x.hi, 'Z');
    if (lo <= hi) extra.push_back({lo + 32, hi + 32});
  }
  r.insert(r.end(), extra.begin(), extra.end());
  Normalize(r);
}

// Appends the named set to out, or returns false for an unknown name and leaves out alone.
// Overlaps with other members of the class are merged later by ParseClass.
bool PosixGroup(std::string_view name, Ranges& out) {
  struct G {
    std::string_view name;
    Ranges ranges;
  };
  static const G groups[] = {
      {"alnum", {{'0', '9'}, {'A', 'Z'}, {'a', 'z'}}},
      {"alpha", {{'A', 'Z'}, {'a', 'z'}}},
      {"ascii", {{0, 0x7F}}},
      {"blank", {{'\t', '\t'}, {' ', ' '}}},
      {"cntrl", {{0, 0x1F}, {0x7F, 0x7F}}},
      {"digit", {{'0', '9'}}},
      {"graph", {{'!', '~'}}},
      {"lower", {{'a', 'z'}}},
      {"print", {{' ', '~'}}},
      {"punct", {{'!', '/'}, {':', '@'}, {'[', '`'}, {'{', '~'}}},
      {"space", {{'\t', '\r'}, {' ', ' '}}},
      {"upper", {{'A', 'Z'}}},
      {"word", {{'0', '9'}, {'A', 'Z'}, {'a', 'z'}, {'_', '_'}}},
      {"xdigit", {{'0', '9'}, {'A', 'F'}, {'a', 'f'}}},
  };
  bool negate = false;
  if (!name.empty() && name[0] == '^') {
    negate = true;
    name.remove_prefix(1);
  }
  for (auto& g : groups) {
    if (g.name == name) {
      Ranges r = g.ranges;
      if (negate) r = Complement(r);
      out.insert(out.end(), r.begin(), r.end());
      return true;
    }
  }
  return false;
}

bool IsAsciiAlnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// These apply while nodes are built, so a change affects only what is parsed after it, and Search
// needs no flags at all.
struct Flags {
  bool fold = false, multiline = false, dotnl = false;
};

// Recursive descent: ParseAlt splits on '|', ParseConcat gathers items and their repetitions,
// ParseAtom reads one item, and ParseGroup leads back to ParseAlt. They share pos_, flags_ and
// err_. A null node means either a failure or a group that only sets flags, so callers test
// failed() before using one.
class Parser {
 public:
  explicit Parser(std::string_view expr) : s_(expr) {}

  errors::Result<NodeP> Parse() {
    NodeP n = ParseAlt(0);
    if (!err_.ok()) return err_;
    if (pos_ < s_.size()) {  // only a ')' stops the top level early
      Fail("unexpected )", s_);
      return err_;
    }
    return n;
  }

 private:
  void Fail(std::string_view code, std::string_view part) {
    // The first error wins; later calls leave it as it is.
    if (err_.ok()) {
      err_ = errors::Errorf("error parsing regexp: {}: `{}`", code, part);
    }
  }
  bool failed() const { return !err_.ok(); }
  bool AtEnd() const { return pos_ >= s_.size(); }
  char Peek() const { return s_[pos_]; }

  NodeP ParseAlt(int depth) {
    if (depth > kMaxDepth) {
      Fail("expression nests too deeply", s_);
      return nullptr;
    }
    std::vector<NodeP> alts;
    alts.push_back(ParseConcat(depth));
    while (!failed() && !AtEnd() && Peek() == '|') {
      ++pos_;
      alts.push_back(ParseConcat(depth));
    }
    if (failed()) return nullptr;
    if (alts.size() == 1) return std::move(alts[0]);
    NodeP n = MakeNode(Node::kAlt);
    n->subs = std::move(alts);
    return n;
  }

  // A repetition operator at pos_: sets min/max and its end; false when
  // the text there is not one (a '{' that does not form a count is literal).
  bool RepeatAt(size_t at, int& min, int& max, size_t& end) const {
    char c = s_[at];
    if (c == '*') return min = 0, max = -1, end = at + 1, true;
    if (c == '+') return min = 1, max = -1, end = at + 1, true;
    if (c == '?') return min = 0, max = 1, end = at + 1, true;
    if (c != '{') return false;
    size_t i = at + 1;
    auto number = [&](int& v) {
      size_t start = i;
      while (i < s_.size() && s_[i] >= '0' && s_[i] <= '9') ++i;
      if (i == start) return false;
      // A leading zero is no count, so {02} is read as literal text, while {0} is accepted.
      if (i - start >= 2 && s_[start] == '0') return false;
      std::string_view digits = s_.substr(start, i - start);
      // More than eight digits are replaced by a value far above kMaxRepeat. That keeps std::stoi
      // from overflowing and still ends in "invalid repeat count".
      v = digits.size() > 8 ? 100000000 : std::stoi(std::string(digits));
      return true;
    };
    // The lower bound is required, so {,5} is literal text.
    if (!number(min)) return false;
    if (i < s_.size() && s_[i] == ',') {
      ++i;
      if (i < s_.size() && s_[i] == '}') {
        max = -1;
      } else if (!number(max)) {
        return false;
      }
    } else {
      max = min;
    }
    if (i >= s_.size() || s_[i] != '}') return false;
    end = i + 1;
    return true;
  }

  // A repetition wraps the item read last, so ab* becomes a followed by a repeat of b alone.
  NodeP ParseConcat(int depth) {
    std::vector<NodeP> items;
    bool last_was_repeat = false;
    bool barrier = true;  // nothing to repeat yet
    size_t last_op_start = 0;
    while (!failed() && !AtEnd()) {
      char c = Peek();
      if (c == '|' || c == ')') break;
      int min = 0, max = 0;
      size_t end = 0;
      if (RepeatAt(pos_, min, max, end)) {
        size_t op_start = pos_;
        if (end < s_.size() && s_[end] == '?') ++end;  // lazy: same language
        pos_ = end;
        if (last_was_repeat) {
          // The quoted part runs from the earlier operator to the end of this one; for a** it is
          // "**".
          Fail("invalid nested repetition operator", s_.substr(last_op_start, end - last_op_start));
          return nullptr;
        }
        if (barrier || items.empty()) {
          Fail("missing argument to repetition operator", s_.substr(op_start, end - op_start));
          return nullptr;
        }
        // An unbounded max is -1 and passes; {5,2} is refused because its bounds are reversed.
        if (min < 0 || min > kMaxRepeat || max > kMaxRepeat || (max >= 0 && min > max)) {
          Fail("invalid repeat count", s_.substr(op_start, end - op_start));
          return nullptr;
        }
        NodeP rep = MakeNode(Node::kRepeat);
        rep->min = min;
        rep->max = max;
        rep->subs.push_back(std::move(items.back()));
        items.back() = std::move(rep);
        last_was_repeat = true;
        last_op_start = op_start;
        continue;
      }
      last_was_repeat = false;
      bool flags_only = false;
      NodeP atom = ParseAtom(depth, flags_only);
      if (failed()) return nullptr;
      // A group such as (?i) yields no item. Raising the barrier makes a(?i)* an error, where the
      // star would otherwise reach back to a.
      if (flags_only) {
        barrier = true;
        continue;
      }
      barrier = false;
      items.push_back(std::move(atom));
    }
    if (failed()) return nullptr;
    // An empty branch is valid, as in a| or (), and matches the empty string.
    if (items.empty()) return MakeNode(Node::kEmpty);
    if (items.size() == 1) return std::move(items[0]);
    NodeP n = MakeNode(Node::kCat);
    n->subs = std::move(items);
    return n;
  }

  NodeP Literal(char32_t r) {
    NodeP n = MakeNode(Node::kRanges);
    n->ranges.push_back({r, r});
    // Case folding is settled here: under the i flag, a becomes the two ranges A and a.
    if (flags_.fold) FoldAscii(n->ranges);
    return n;
  }

  NodeP Assert(Regex::Assertion a) {
    NodeP n = MakeNode(Node::kAssert);
    n->assertion = a;
    return n;
  }

  NodeP ParseAtom(int depth, bool& flags_only) {
    size_t start = pos_;
    char c = Peek();
    switch (c) {
      case '(':
        return ParseGroup(depth, flags_only);
      case '[':
        return ParseClass();
      case '.':
        ++pos_;
        return MakeNode(flags_.dotnl ? Node::kAny : Node::kAnyNotNL);
      case '^':
        ++pos_;
        return Assert(flags_.multiline ? Regex::Assertion::kBeginLine
                                       : Regex::Assertion::kBeginText);
      case '$':
        ++pos_;
        return Assert(flags_.multiline ? Regex::Assertion::kEndLine : Regex::Assertion::kEndText);
      case '\\': {
        if (pos_ + 1 < s_.size()) {
          // \A and \z are taken before Escape, which would refuse them as unknown letters. Unlike
          // ^ and $, they ignore the m flag.
          char e = s_[pos_ + 1];
          if (e == 'A') return pos_ += 2, Assert(Regex::Assertion::kBeginText);
          if (e == 'z') return pos_ += 2, Assert(Regex::Assertion::kEndText);
        }
        char32_t r = 0;
        if (!Escape(r)) return nullptr;
        return Literal(r);
      }
      default: {
        // A whole code point is one atom, so a following * repeats all bytes of a multi-byte
        // character. A '{' that forms no count also ends up here as a literal.
        utf8::Rune d = utf8::Decode(s_, start);
        pos_ += d.width;
        return Literal(d.value);
      }
    }
  }

  // An escape at pos_ ("\" and one character) standing for one character.
  bool Escape(char32_t& out) {
    size_t start = pos_;
    ++pos_;
    if (AtEnd()) {
      Fail("trailing backslash at end of expression", "");
      return false;
    }
    utf8::Rune d = utf8::Decode(s_, pos_);
    pos_ += d.width;
    char32_t e = d.value;
    // Escaped ASCII punctuation stands for itself. Letters and digits outside the list below are
    // errors, so \d and \1 are refused and not taken as d and 1.
    if (e < 0x80 && !IsAsciiAlnum(e)) return out = e, true;
    switch (e) {
      case 'a':
        return out = 7, true;
      case 'f':
        return out = '\f', true;
      case 'n':
        return out = '\n', true;
      case 'r':
        return out = '\r', true;
      case 't':
        return out = '\t', true;
      case 'v':
        return out = '\v', true;
      default:
        Fail("invalid escape sequence", s_.substr(start, pos_ - start));
        return false;
    }
  }

  NodeP ParseGroup(int depth, bool& flags_only) {
    size_t start = pos_;
    ++pos_;  // '('
    // Restored at the closing ')', so (?i:a)b folds a but not b.
    Flags saved = flags_;
    if (!AtEnd() && Peek() == '?') {
      ++pos_;
      if (!AtEnd() && Peek() == 'P') {
        ++pos_;
        size_t close = s_.find('>', pos_);
        if (AtEnd() || Peek() != '<' || close == std::string_view::npos) {
          Fail("invalid or unsupported Perl syntax",
               s_.substr(start, std::min(s_.size(), pos_ + 1) - start));
          return nullptr;
        }
        std::string_view name = s_.substr(pos_ + 1, close - pos_ - 1);
        bool ok = !name.empty();
        // The name is checked and then dropped, since Search reports only whether there is a
        // match.
        for (char ch : name) ok = ok && (IsAsciiAlnum(static_cast<unsigned char>(ch)) || ch == '_');
        if (!ok) {
          Fail("invalid named capture", s_.substr(start, close + 1 - start));
          return nullptr;
        }
        pos_ = close + 1;
      } else {
        // Flags: (?flags) for the rest of this group, (?flags:re) for re.
        bool negate = false, saw_flag = false;
        Flags f = flags_;
        for (;;) {
          if (AtEnd()) {
            Fail("invalid or unsupported Perl syntax", s_.substr(start));
            return nullptr;
          }
          char ch = Peek();
          ++pos_;
          if (ch == 'i' || ch == 'm' || ch == 's' || ch == 'U') {
            if (ch == 'i') f.fold = !negate;
            if (ch == 'm') f.multiline = !negate;
            if (ch == 's') f.dotnl = !negate;
            saw_flag = true;  // 'U' changes only which match is preferred
            continue;
          }
          // Clearing saw_flag demands a flag after the '-': (?i-s) is accepted, (?i-) is not.
          if (ch == '-' && !negate) {
            negate = true;
            saw_flag = false;
            continue;
          }
          if ((ch == ':' || ch == ')') && (!negate || saw_flag)) {
            // With ')' the new flags stay in force after the return, until the enclosing group
            // restores its own or the expression ends.
            flags_ = f;
            if (ch == ')') {
              flags_only = true;
              return nullptr;
            }
            break;
          }
          Fail("invalid or unsupported Perl syntax", s_.substr(start, pos_ - start));
          return nullptr;
        }
      }
    }
    NodeP inner = ParseAlt(depth + 1);
    if (failed()) return nullptr;
    if (AtEnd() || Peek() != ')') {
      Fail("missing closing )", s_);
      return nullptr;
    }
    ++pos_;
    flags_ = saved;
    return inner;
  }

  NodeP ParseClass() {
    size_t start = pos_;
    ++pos_;  // '['
    bool negate = false;
    if (!AtEnd() && Peek() == '^') {
      negate = true;
      ++pos_;
    }
    Ranges ranges;
    bool first = true;
    // A ']' in first place is a member, so []a] holds ']' and a. The loop is also entered at the
    // end of the text, so that an unclosed class is reported.
    while (AtEnd() || Peek() != ']' || first) {
      if (AtEnd()) {
        Fail("missing closing ]", s_.substr(start));
        return nullptr;
      }
      if (Peek() == '[' && pos_ + 1 < s_.size() && s_[pos_ + 1] == ':') {
        size_t close = s_.find(":]", pos_ + 2);
        // Without a closing ":]" the '[' is an ordinary member.
        if (close != std::string_view::npos) {
          std::string_view name = s_.substr(pos_ + 2, close - pos_ - 2);
          if (!PosixGroup(name, ranges)) {
            Fail("invalid character class range", s_.substr(pos_, close + 2 - pos_));
            return nullptr;
          }
          pos_ = close + 2;
          first = false;
          continue;
        }
      }
      size_t range_start = pos_;
      char32_t lo = 0;
      if (!ClassChar(lo, start)) return nullptr;
      char32_t hi = lo;
      // A '-' right before the ']' starts no range and is read as a member in the next round, so
      // [a-] holds a and '-'.
      if (pos_ + 1 < s_.size() && Peek() == '-' && s_[pos_ + 1] != ']') {
        ++pos_;
        if (!ClassChar(hi, start)) return nullptr;
        if (hi < lo) {
          Fail("invalid character class range", s_.substr(range_start, pos_ - range_start));
          return nullptr;
        }
      }
      ranges.push_back({lo, hi});
      first = false;
    }
    ++pos_;  // ']'
    // The order matters. Complement needs sorted ranges, and folding has to come before it: with
    // the i flag, [^a] must leave out both a and A.
    Normalize(ranges);
    if (flags_.fold) FoldAscii(ranges);
    if (negate) ranges = Complement(ranges);
    NodeP n = MakeNode(Node::kRanges);
    n->ranges = std::move(ranges);
    return n;
  }

  bool ClassChar(char32_t& out, size_t class_start) {
    if (AtEnd()) {
      Fail("missing closing ]", s_.substr(class_start));
      return false;
    }
    if (Peek() == '\\') return Escape(out);
    utf8::Rune d = utf8::Decode(s_, pos_);
    pos_ += d.width;
    out = d.value;
    return true;
  }

  std::string_view s_;
  size_t pos_ = 0;
  Flags flags_;
  errors::Error err_;
};

}  // namespace

// Builds the program from the end. Compile is given the index of the instruction that follows a
// node and returns the index where that node starts, so most jump targets are known when an
// instruction is emitted.
class RegexCompiler {
 public:
  explicit RegexCompiler(Regex& re) : re_(re) {}

  int Emit(Regex::Inst inst) {
    re_.prog_.push_back(inst);
    if (re_.prog_.size() > kMaxProgram) too_large_ = true;
    return static_cast<int>(re_.prog_.size() - 1);
  }

  int Compile(const Node& n, int next) {
    // Past the limit the program is discarded anyway, so the remaining nodes are skipped.
    if (too_large_) return next;
    switch (n.kind) {
      case Node::kEmpty:
        return next;
      case Node::kRanges: {
        Regex::Inst inst{Regex::Op::kRanges};
        inst.out = next;
        // A position in ranges_ stays valid when the vector grows, which a pointer would not.
        inst.ranges = static_cast<uint32_t>(re_.ranges_.size());
        inst.nranges = static_cast<uint32_t>(n.ranges.size());
        re_.ranges_.insert(re_.ranges_.end(), n.ranges.begin(), n.ranges.end());
        return Emit(inst);
      }
      case Node::kAny:
      case Node::kAnyNotNL: {
        Regex::Inst inst{n.kind == Node::kAny ? Regex::Op::kAny : Regex::Op::kAnyNotNL};
        inst.out = next;
        return Emit(inst);
      }
      case Node::kAssert: {
        Regex::Inst inst{Regex::Op::kAssert};
        inst.assertion = n.assertion;
        inst.out = next;
        return Emit(inst);
      }
      case Node::kCat:
        // The last part is compiled first, because each part needs the start of the one after it.
        for (size_t i = n.subs.size(); i-- > 0;) next = Compile(*n.subs[i], next);
        return next;
      case Node::kAlt: {
        // For a|b|c this compiles c, then a split between b and c, then a split between a and that
        // split.
        int entry = Compile(*n.subs.back(), next);
        for (size_t i = n.subs.size() - 1; i-- > 0;)
          entry = Split(Compile(*n.subs[i], next), entry);
        return entry;
      }
      case Node::kRepeat: {
        const Node& sub = *n.subs[0];
        int entry;
        if (n.max < 0) {
          // The body must lead back to the split, so the split is emitted first with a blank
          // target and filled in afterwards. It is reached by index because emitting the body may
          // reallocate prog_.
          int loop = Split(-1, next);
          int body = Compile(sub, loop);
          re_.prog_[static_cast<size_t>(loop)].out = body;
          entry = loop;
        } else {
          entry = next;
          // Optional copies, each of which can leave straight for next. For x{2,4} two are nested
          // here, and the loop below puts two required ones in front.
          for (int k = 0; k < n.max - n.min && !too_large_; ++k)
            entry = Split(Compile(sub, entry), next);
        }
        // Required copies run before the loop or the optional part, so x+ is one x followed by x*.
        for (int k = 0; k < n.min && !too_large_; ++k) entry = Compile(sub, entry);
        return entry;
      }
    }
    return next;
  }

  int Split(int a, int b) {
    Regex::Inst inst{Regex::Op::kSplit};
    inst.out = a;
    inst.out1 = b;
    return Emit(inst);
  }

  bool too_large() const { return too_large_; }

 private:
  Regex& re_;
  bool too_large_ = false;
};

errors::Result<Regex> Regex::Compile(std::string_view expr) {
  if (!utf8::Valid(expr)) return errors::Errorf("error parsing regexp: invalid UTF-8: `{}`", expr);
  auto tree = Parser(expr).Parse();
  if (!tree.ok()) return tree.error();
  Regex re;
  RegexCompiler c(re);
  // The match instruction comes first, at index 0, and is what the end of the expression leads to.
  int match = c.Emit(Inst{Op::kMatch});
  re.start_ = c.Compile(**tree, match);
  if (c.too_large())
    return errors::Errorf("error parsing regexp: expression too large: `{}`", expr);
  return re;
}

namespace {

// A set of program counters with constant-time insert, test and clear.
class SparseSet {
 public:
  explicit SparseSet(size_t n) : sparse_(n), dense_(n) {}
  bool Contains(int pc) const {
    // Entries left over from before Clear do no harm: a slot counts only when it lies below size_
    // and points back to the same pc.
    size_t i = sparse_[static_cast<size_t>(pc)];
    return i < size_ && dense_[i] == pc;
  }
  void Insert(int pc) {
    // The pc must not be in the set yet; a duplicate would use up a second slot of dense_, which
    // has room for each pc just once.
    sparse_[static_cast<size_t>(pc)] = size_;
    dense_[size_++] = pc;
  }
  void Clear() { size_ = 0; }
  size_t size() const { return size_; }
  int operator[](size_t i) const { return dense_[i]; }

 private:
  std::vector<size_t> sparse_;
  std::vector<int> dense_;
  size_t size_ = 0;
};

// Binary search over sorted ranges that do not overlap; an empty slice matches nothing.
bool InRanges(const Regex::Range* r, size_t n, char32_t c) {
  size_t lo = 0, hi = n;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (c < r[mid].lo) {
      hi = mid;
    } else if (c > r[mid].hi) {
      lo = mid + 1;
    } else {
      return true;
    }
  }
  return false;
}

}  // namespace

bool Regex::Search(std::string_view text) const {
  SparseSet clist(prog_.size()), nlist(prog_.size());
  std::vector<int> stack;
  // Follows the empty-width steps from pc at pos; true when a match is
  // reached.
  auto add = [&](SparseSet& list, int pc, size_t pos) {
    stack.push_back(pc);
    while (!stack.empty()) {
      int at = stack.back();
      stack.pop_back();
      // Each instruction enters a list at most once per position. This ends the empty loops of
      // expressions such as (a*)* and limits the work per position to the size of the program.
      if (list.Contains(at)) continue;
      list.Insert(at);
      const Inst& inst = prog_[static_cast<size_t>(at)];
      switch (inst.op) {
        case Op::kMatch:
          stack.clear();
          return true;
        case Op::kSplit:
          stack.push_back(inst.out1);
          stack.push_back(inst.out);
          break;
        case Op::kJmp:
          stack.push_back(inst.out);
          break;
        case Op::kAssert: {
          bool holds = false;
          switch (inst.assertion) {
            case Assertion::kBeginText:
              holds = pos == 0;
              break;
            case Assertion::kEndText:
              holds = pos == text.size();
              break;
            case Assertion::kBeginLine:
              // pos == 0 is tested first because text[pos - 1] does not exist there.
              holds = pos == 0 || text[pos - 1] == '\n';
              break;
            case Assertion::kEndLine:
              holds = pos == text.size() || text[pos] == '\n';
              break;
          }
          if (holds) stack.push_back(inst.out);
          break;
        }
        // Instructions that consume a character stay in the list for the main loop to try.
        default:
          break;
      }
    }
    return false;
  };
  size_t pos = 0;
  for (;;) {
    // Adding the start at every position lets a match begin anywhere. It happens before the end
    // test, so an expression that matches the empty string succeeds on empty text.
    if (add(clist, start_, pos)) return true;
    if (pos >= text.size()) return false;
    utf8::Rune d = utf8::Decode(text, pos);
    char32_t r = d.value;
    size_t next = pos + d.width;
    nlist.Clear();
    for (size_t i = 0; i < clist.size(); ++i) {
      const Inst& inst = prog_[static_cast<size_t>(clist[i])];
      bool ok = false;
      switch (inst.op) {
        case Op::kRanges:
          ok = InRanges(ranges_.data() + inst.ranges, inst.nranges, r);
          break;
        case Op::kAny:
          ok = true;
          break;
        case Op::kAnyNotNL:
          ok = r != '\n';
          break;
        default:
          break;
      }
      // Successors are followed at next, the position after the character, which is where their
      // assertions must hold.
      if (ok && add(nlist, inst.out, next)) return true;
    }
    std::swap(clist, nlist);
    pos = next;
  }
}

}  // namespace ignore
