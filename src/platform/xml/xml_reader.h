/// A bounded reader for the XML answers of web APIs: octets in, a tree of
/// elements out. Takes any octets, never reads outside them, never throws;
/// the work and the tree are bounded by the limits below.
///
/// What it reads: an optional byte-order mark, the XML declaration, processing
/// instructions and comments (all skipped), one root element with attributes
/// (checked for their syntax and dropped), character data with the five
/// predefined entity references and character references, and CDATA sections.
/// A document type declaration is refused rather than read, so no entity can
/// be declared and none can expand. Element names keep no namespace prefix
/// ("ns:Code" is "Code"); text is not normalized.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// The most octets a document may have: the largest provider answer read.
inline constexpr size_t kXmlMaxDocumentBytes = 64 * 1024;
/// The deepest nesting of elements (the root is depth 1); answers nest about 5.
inline constexpr size_t kXmlMaxDepth = 32;
/// The most elements of one document.
inline constexpr size_t kXmlMaxElements = 4096;

struct XmlElement {
  std::string name;                 // the local name
  std::string text;                 // all character data directly inside, in order
  std::vector<XmlElement> children;

  /// The first child named `name`, or null.
  const XmlElement* Child(std::string_view child_name) const;
  /// The text of the first child named `name` without blanks and line ends
  /// at either end; "" without such a child.
  std::string ChildText(std::string_view child_name) const;
  /// Every child named `name`, in document order.
  std::vector<const XmlElement*> ChildrenNamed(std::string_view child_name) const;
};

/// The root element of `document`, or nothing with `*error` (when not null)
/// set to a short reason in English ("element nested too deeply").
std::optional<XmlElement> ReadXml(std::string_view document, std::string* error = nullptr);

/// `text` as character data: "&", "<" and ">" written as references.
std::string XmlEscaped(std::string_view text);

/// `element` as XML text that ReadXml reads back as the same tree: its text
/// before its children, "&", "<" and ">" written as references.
std::string WriteXml(const XmlElement& element);

}  // namespace platform
