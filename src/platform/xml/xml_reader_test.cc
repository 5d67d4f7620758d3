#include "platform/xml/xml_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// The tree as one line: name, "=" and the quoted text when there is any,
// children in braces.
std::string Shape(const XmlElement& element) {
  std::string out = element.name;
  if (!element.text.empty()) out += "=\"" + element.text + "\"";
  if (!element.children.empty()) {
    out += "{";
    for (size_t i = 0; i < element.children.size(); ++i) {
      if (i > 0) out += " ";
      out += Shape(element.children[i]);
    }
    out += "}";
  }
  return out;
}

TEST(ReadXml, Documents) {
  struct Case {
    const char* name;
    std::string document;
    const char* shape;
  };
  const Case cases[] = {
      {"an API error answer",
       "<?xml version=\"1.0\"?>\n<ErrorResponse xmlns=\"https://route53.amazonaws.com/doc/2013-04-01/\">"
       "<Error><Type>Sender</Type><Code>SignatureDoesNotMatch</Code></Error>"
       "<RequestId>f1</RequestId></ErrorResponse>",
       "ErrorResponse{Error{Type=\"Sender\" Code=\"SignatureDoesNotMatch\"} RequestId=\"f1\"}"},
      {"byte-order mark, comments and instructions around and inside",
       "\xEF\xBB\xBF<!-- a --><?pi x?><a><!-- b -->x<?q?>y</a><!-- c -->\n", "a=\"xy\""},
      {"namespace prefixes dropped, end tag compared as written",
       "<ns:a xmlns:ns='u'><ns:b/></ns:a>", "a{b}"},
      {"references and CDATA",
       "<a>&lt;&gt;&amp;&quot;&apos;&#65;&#x42;&#x10FFFF;<![CDATA[<&]]></a>",
       "a=\"<>&\"'AB\xF4\x8F\xBF\xBF<&\""},
      {"attributes of both quotes, with references and \">\" inside",
       "<a x=\"1 &amp; >\" y = 'z'><b q=\"\"/></a>", "a{b}"},
      {"blanks kept in the text, blanks in the end tag",
       "<a>\n  <b> v </b >\n</a>", "a=\"\n  \n\"{b=\" v \"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error = "unset";
    std::optional<XmlElement> root = ReadXml(c.document, &error);
    ASSERT_TRUE(root.has_value()) << error;
    EXPECT_EQ(Shape(*root), c.shape);
    EXPECT_EQ(error, "");
    // What WriteXml makes of it reads back as the same tree.
    std::optional<XmlElement> again = ReadXml(WriteXml(*root));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(Shape(*again), c.shape);
  }
}

TEST(ReadXml, Refusals) {
  struct Case {
    std::string document;
    const char* error;
  };
  const Case cases[] = {
      {"", "no root element"},
      {"   ", "no root element"},
      {"text", "no root element"},
      {"<a>", "unterminated element"},
      {"<a></b>", "end tag does not match its start tag"},
      {"<p:a></a>", "end tag does not match its start tag"},
      {"<a></a><b/>", "text after the root element"},
      {"<a/>x", "text after the root element"},
      {"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", "document type declarations are not read"},
      {"<a><!DOCTYPE a></a>", "declaration inside an element"},
      {"<a>&e;</a>", "unknown entity reference"},
      {"<a>&amp</a>", "unterminated reference"},
      {"<a>&#0;</a>", "bad character reference"},
      {"<a>&#xD800;</a>", "bad character reference"},
      {"<a>&#x110000;</a>", "bad character reference"},
      {"<a>&#12a;</a>", "bad character reference"},
      {"<a>&#x;</a>", "bad character reference"},
      {"<a x=1/>", "quoted attribute value expected"},
      {"<a x></a>", "\"=\" expected after an attribute name"},
      {"<a x=\"1\"y=\"2\"/>", "blank expected before an attribute"},
      {"<a x=\"<\"/>", "\"<\" in an attribute value"},
      {"<a x=\"1", "unterminated attribute value"},
      {"<a", "unterminated start tag"},
      {"<a><![CDATA[x</a>", "unterminated CDATA section"},
      {"<a><!-- x</a>", "unterminated comment"},
      {"<a></a ", "unterminated end tag"},
      {"< a/>", "name expected"},
      {"<" + std::string(257, 'n') + "/>", "name too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    std::string error;
    EXPECT_FALSE(ReadXml(c.document, &error).has_value());
    EXPECT_EQ(error, c.error);
  }
}

TEST(ReadXml, Bounds) {
  std::string error;
  auto nested = [](size_t depth) {
    std::string open, close;
    for (size_t i = 0; i < depth; ++i) {
      open += "<e>";
      close = "</e>" + close;
    }
    return open + close;
  };
  EXPECT_TRUE(ReadXml(nested(kXmlMaxDepth)).has_value());
  EXPECT_FALSE(ReadXml(nested(kXmlMaxDepth + 1), &error).has_value());
  EXPECT_EQ(error, "element nested too deeply");

  std::string many = "<a>";
  for (size_t i = 1; i < kXmlMaxElements; ++i) many += "<b/>";
  EXPECT_TRUE(ReadXml(many + "</a>").has_value());
  EXPECT_FALSE(ReadXml(many + "<b/></a>", &error).has_value());
  EXPECT_EQ(error, "too many elements");

  const std::string large = "<a>" + std::string(kXmlMaxDocumentBytes - 7, 'x') + "</a>";
  EXPECT_TRUE(ReadXml(large).has_value());
  EXPECT_FALSE(ReadXml(large + " ", &error).has_value());
  EXPECT_EQ(error, "document too large");
}

TEST(XmlElement, Lookups) {
  std::optional<XmlElement> root =
      ReadXml("<r><v> 1 </v><w/><v>2</v></r>");
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(root->ChildText("v"), "1");
  EXPECT_EQ(root->ChildText("none"), "");
  EXPECT_EQ(root->Child("none"), nullptr);
  ASSERT_EQ(root->ChildrenNamed("v").size(), 2u);
  EXPECT_EQ(root->ChildrenNamed("v")[1]->text, "2");
}

}  // namespace
}  // namespace platform
