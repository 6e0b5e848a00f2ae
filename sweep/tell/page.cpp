/*
 * Builds the sweep's HTML pages with pugixml. start_page lays down the doctype, a head with
 * charset, title and the given style sheet followed by the line style, and a body headed by the
 * title, returning that body. element adds classed children under it. page_text then serialises
 * the finished document.
 */
#include "tell/page.h"

#include "tell/sparkline.h"

#include <sstream>

namespace sweep {

pugi::xml_node element(pugi::xml_node parent, const char *name,
                       const std::string &css_class) {
  auto child = parent.append_child(name);
  if (!css_class.empty()) {
    child.append_attribute("class") = css_class.c_str();
  }
  return child;
}

pugi::xml_node start_page(pugi::xml_document &document,
                          const std::string &title, const char *style) {
  document.append_child(pugi::node_doctype).set_value("html");
  auto html = document.append_child("html");
  html.append_attribute("lang") = "en";
  auto head = element(html, "head");
  element(head, "meta").append_attribute("charset") = "utf-8";
  element(head, "title").text() = title.c_str();
  element(head, "style").text() = (std::string(style) + line_style).c_str();
  auto body = element(html, "body");
  element(body, "h1").text() = title.c_str();
  return body;
}

std::string page_text(const pugi::xml_document &document) {
  std::ostringstream out;
  document.save(out, "",
                pugi::format_raw | pugi::format_no_declaration |
                    pugi::format_no_empty_element_tags);
  // A trailing newline so the page ends as a text file does.
  return out.str() + "\n";
}

} // namespace sweep
