// Attribute lists: named values printed as aligned columns, used by detail
// and list views. The first line of each record is marked "› ", names are
// padded to a common width and values coloured by their callout. Names and
// values show with their control characters escaped.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors/error.h"
#include "platform/io/io.h"

namespace commonflags {

enum AttributeCallout {
  AttributeCalloutNormal = 0,
  AttributeCalloutInfo = 1,
  AttributeCalloutWarning = 2,
  AttributeCalloutError = 3,
};

struct FormatOptions {
  bool Colorful = false;  // write colour codes, terminal or not
};

struct AttributeOptions {
  FormatOptions Format;
  bool FirstOfList = false;  // this attribute opens its record
  int Padding = 0;           // width of the name column
};

struct StructureOptions {
  FormatOptions Format;
  std::optional<int> NamePadding;  // a width imposed from outside
};

struct ListOptions {
  FormatOptions Format;
};

struct Attribute {
  std::string Name;
  std::string Value;
  AttributeCallout Callout = AttributeCalloutNormal;
  // The value is the program's own text with its colour codes: shown as it
  // is, not escaped.
  bool Raw = false;

  Attribute& Info() { return Callout = AttributeCalloutInfo, *this; }
  Attribute& Warning() { return Callout = AttributeCalloutWarning, *this; }
  Attribute& Error() { return Callout = AttributeCalloutError, *this; }

  // One line without its line end; write errors are ignored.
  errors::Error WriteTo(io::Writer& out, const AttributeOptions& opts) const;
  // The same line as text.
  std::string Line(const AttributeOptions& opts) const;
};

std::shared_ptr<Attribute> NewAttribute(std::string name, std::string value);

// One record of a detail or list view; attributes print in insertion order.
class Structure {
 public:
  // Appends a new attribute and returns it (valid as long as the record).
  Attribute& New(std::string name, std::string value);
  void Add(std::shared_ptr<Attribute> attribute);
  // The longest name in bytes (as shown, escaped) plus one; 0 without
  // attributes.
  int NamePadding() const;
  // Each attribute's line and a line end, one write per line.
  errors::Error WriteTo(io::Writer& out, const StructureOptions& opts) const;

  std::vector<std::shared_ptr<Attribute>> Attributes;
};

std::shared_ptr<Structure> NewStructure();

class List {
 public:
  // Appends a new empty record and returns it (valid as long as the list).
  Structure& New();
  void Add(std::shared_ptr<Structure> structure);
  // The largest record width plus one; 0 for an empty list.
  int NamePadding() const;
  // Every record with the list's width, back to back; always no error.
  errors::Error WriteTo(io::Writer& out, const ListOptions& opts) const;

  std::vector<std::shared_ptr<Structure>> Items;
};

std::shared_ptr<List> NewList();

}  // namespace commonflags
