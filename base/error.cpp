/*
 * Composes each error's text while it is constructed: subclasses hand finished strings down to
 * Error, so toString() only joins two fields and needs no override.
 */
#include "base/error.h"

Error::Error(const std::string& message, const std::string& kind) : message(message), kind(kind) {}

// As the class's first non-inline virtual function, this definition decides where the vtable is
// emitted under the Itanium C++ ABI.
Error::~Error() = default;

std::string Error::toString() const {
    return kind + ": " + message;
}

IOError::IOError(const std::string& message) : Error(message, "I/O error") {}

IOError::~IOError() = default;

FileOpenError::FileOpenError(const std::string& path, bool forWriting)
    : IOError("Can't open file\n" + path + (forWriting ? "\nfor writing" : "\nfor reading")) {}

FileOpenError::~FileOpenError() = default;

static std::string xmlMessage(const std::string& text, const std::string& source, int line) {
    std::string msg = source;
    if (line >= 0) msg += " line " + std::to_string(line);
    if (!msg.empty()) msg += ": ";
    return msg + text;
}

XmlError::XmlError(const std::string& text, const std::string& source, int line)
    : Error(xmlMessage(text, source, line), "XML Error") {}

XmlError::~XmlError() = default;

OomError::OomError(const std::string& text) : Error(text, "Out of memory") {}

OomError::~OomError() = default;

FormatError::FormatError(const std::string& message, const std::string& fileName)
    : Error(fileName + ": " + message, "Format Error") {}

FormatError::~FormatError() = default;
