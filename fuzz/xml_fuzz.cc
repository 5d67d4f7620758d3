// Fuzz target: the XML reader. Properties: a tree that is read stays within
// the bounds, and what WriteXml makes of it reads back as the same tree.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/xml/xml_reader.h"

namespace {

using platform::XmlElement;

bool SameTree(const XmlElement& a, const XmlElement& b) {
  if (a.name != b.name || a.text != b.text || a.children.size() != b.children.size()) return false;
  for (size_t i = 0; i < a.children.size(); ++i) {
    if (!SameTree(a.children[i], b.children[i])) return false;
  }
  return true;
}

size_t Depth(const XmlElement& element) {
  size_t deepest = 0;
  for (const XmlElement& child : element.children) deepest = std::max(deepest, Depth(child));
  return deepest + 1;
}

size_t Count(const XmlElement& element) {
  size_t count = 1;
  for (const XmlElement& child : element.children) count += Count(child);
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view document(reinterpret_cast<const char*>(data), size);
  std::string error;
  std::optional<XmlElement> root = platform::ReadXml(document, &error);
  if (!root) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  FUZZ_CHECK(error.empty());
  FUZZ_CHECK(Depth(*root) <= platform::kXmlMaxDepth);
  FUZZ_CHECK(Count(*root) <= platform::kXmlMaxElements);
  const std::string written = platform::WriteXml(*root);
  if (written.size() > platform::kXmlMaxDocumentBytes) return 0;  // escaping may grow it
  std::optional<XmlElement> again = platform::ReadXml(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(SameTree(*root, *again));
  return 0;
}
