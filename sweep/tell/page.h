// A page of the sweep's: HTML5, self-contained, its title its heading.
#pragma once

#include <pugixml.hpp>

#include <string>

namespace sweep {

// An element NAME under PARENT, of CSS_CLASS where given.
pugi::xml_node element(pugi::xml_node parent, const char *name,
                       const std::string &css_class = "");
// Makes DOCUMENT a page titled TITLE with the style sheet STYLE (and a
// line's, as any page may draw one); returns its body, the heading in it.
pugi::xml_node start_page(pugi::xml_document &document,
                          const std::string &title, const char *style);
// DOCUMENT as a browser reads it: no XML declaration, no empty-element
// tags (<div/> would open a div that never closes).
std::string page_text(const pugi::xml_document &document);

} // namespace sweep
