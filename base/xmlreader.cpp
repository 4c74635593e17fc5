#include "xmldoc.h"

#include "error.h"

void XmlDoc::setContent(const std::string&, const std::string&) {}

void XmlDoc::readFile(const std::string&) {}
