/*
 * Lays out named values as lines of text: a list works out one name width for its records, a
 * record passes it on to its attributes, and the attribute builds its own line. Widths are
 * measured on escaped names, the same text that is printed. Write results are ignored at each
 * level, and WriteTo returns no error.
 */
#include "pkg/commands/commonflags/attributes.h"

#include <algorithm>

#include "platform/color/color.h"
#include "platform/strconv/escape.h"

namespace commonflags {

std::string Attribute::Line(const AttributeOptions& opts) const {
  const bool on = opts.Format.Colorful;
  // Gives an empty string when colour is off, so the code below can add colour codes
  // unconditionally.
  auto code = [on](int c) { return on ? color::Sgr(c) : std::string(); };
  std::string line;
  line += opts.FirstOfList ? code(color::kGrey) + "\u203a " : "  ";
  // The space is added before padding, so even a name wider than the column stays apart from its
  // value.
  std::string name = strconv::EscapeLine(Name) + " ";
  // A negative padding counts as 0; cast directly it would become a huge size.
  if (name.size() < static_cast<size_t>(std::max(opts.Padding, 0))) {
    name.append(static_cast<size_t>(opts.Padding) - name.size(), ' ');
  }
  line += code(color::kGrey) + code(color::kBold) + name + code(color::kReset);
  switch (Callout) {
    case AttributeCalloutInfo:
      line += code(color::kBlue);
      break;
    case AttributeCalloutWarning:
      line += code(color::kYellow);
      break;
    case AttributeCalloutError:
      line += code(color::kRed);
      break;
    case AttributeCalloutNormal:
      break;
  }
  line += (Raw ? Value : strconv::EscapeLine(Value)) + code(color::kReset);
  return line;
}

errors::Error Attribute::WriteTo(io::Writer& out, const AttributeOptions& opts) const {
  (void)out.Write(Line(opts));
  return {};
}

std::shared_ptr<Attribute> NewAttribute(std::string name, std::string value) {
  auto a = std::make_shared<Attribute>();
  a->Name = std::move(name);
  a->Value = std::move(value);
  return a;
}

Attribute& Structure::New(std::string name, std::string value) {
  Attributes.push_back(NewAttribute(std::move(name), std::move(value)));
  // Refers to the attribute itself, not to its slot in the vector, so later additions do not
  // invalidate it.
  return *Attributes.back();
}

void Structure::Add(std::shared_ptr<Attribute> attribute) {
  Attributes.push_back(std::move(attribute));
}

int Structure::NamePadding() const {
  if (Attributes.empty()) return 0;
  size_t longest = 0;
  for (const auto& a : Attributes) {
    longest = std::max(longest, strconv::EscapeLine(a->Name).size());
  }
  return static_cast<int>(longest) + 1;
}

errors::Error Structure::WriteTo(io::Writer& out, const StructureOptions& opts) const {
  // A list imposes its width here; a record printed alone uses its own.
  const int padding = opts.NamePadding.value_or(NamePadding());
  for (size_t i = 0; i < Attributes.size(); ++i) {
    AttributeOptions a{opts.Format, i == 0, padding};
    // The line end is never coloured.
    (void)out.Write(Attributes[i]->Line(a) + "\n");
  }
  return {};
}

std::shared_ptr<Structure> NewStructure() { return std::make_shared<Structure>(); }

Structure& List::New() {
  Items.push_back(NewStructure());
  return *Items.back();
}

void List::Add(std::shared_ptr<Structure> structure) { Items.push_back(std::move(structure)); }

int List::NamePadding() const {
  if (Items.empty()) return 0;
  int widest = 0;
  for (const auto& s : Items) widest = std::max(widest, s->NamePadding());
  // Each record's width already includes one space, so list columns are one wider: "id" and "name"
  // give 5 for the record and 6 for the list.
  return widest + 1;
}

errors::Error List::WriteTo(io::Writer& out, const ListOptions& opts) const {
  const int padding = NamePadding();
  for (const auto& s : Items) (void)s->WriteTo(out, StructureOptions{opts.Format, padding});
  return {};
}

std::shared_ptr<List> NewList() { return std::make_shared<List>(); }

}  // namespace commonflags
