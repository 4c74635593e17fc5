#pragma once
// The one exception family of the suite. Every error is thrown by value and
// caught by reference to Error; toString() gives the text a caller reports
// ("<kind>: <message>"). The classes hold only text and may be copied freely.

#include <string>

class Error {
public:
    Error(const std::string& message, const std::string& kind);
    virtual ~Error();

    // The kind, ": " and the message.
    std::string toString() const;

    std::string message;
    std::string kind;
};

// Kind "I/O error".
class IOError : public Error {
public:
    explicit IOError(const std::string& message);
    ~IOError() override;
};

// A file that could not be opened: "Can't open file\n<path>\nfor reading"
// (or "\nfor writing").
class FileOpenError : public IOError {
public:
    FileOpenError(const std::string& path, bool forWriting);
    ~FileOpenError() override;
};

// Kind "XML Error". The message is the source name, then " line <n>" when
// line >= 0, then ": " when anything precedes, then the text; so an error
// with no source and line -1 carries the bare text.
class XmlError : public Error {
public:
    XmlError(const std::string& text, const std::string& source, int line);
    ~XmlError() override;
};

// Kind "Out of memory"; the text may be empty.
class OomError : public Error {
public:
    explicit OomError(const std::string& text = std::string());
    ~OomError() override;
};

// Kind "Format Error": contents that are not usable; the message is the
// file name, ": " and the text.
class FormatError : public Error {
public:
    FormatError(const std::string& message, const std::string& fileName);
    ~FormatError() override;
};
