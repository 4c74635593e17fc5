#pragma once
// A Macro expands one "Macro" element of a panel description into an XML
// fragment that the panel builder builds in the element's place: a Repeater
// writes the element's children once per iteration, an Include inserts the root
// of another file. Values reach the fragment three ways: text variables Var0-Var8
// are put into the text before it is parsed (inside "$...$" groups, signs kept, or
// "%...%" groups, signs dropped); parameters P0-P8 and the Repeater's Count,
// Counter and Index become "Variable" entries of the fragment, which the builder
// turns into evaluator variables while it builds the parts between them.
//
// A macro lives only while the builder expands it: makeMacro, assign basePath,
// getXmlFragment, build the root's children, delete. GUI thread only; faults are
// XmlError (or FileOpenError for an included file) naming a source and line.

#include <QString>
#include <QStringList>

#include "base/xmldoc.h"

class DocNode;
class Evaluator;
class VStringManager;

class Macro {
public:
    // A MacroRepeater for "Type" "Repeater", a MacroInclude for "Include" (exact
    // letter case); the caller owns it. Throws XmlError "Unknown macro type: <type>"
    // for any other type, and when macros are nested too deeply.
    static Macro* makeMacro(const DocNode* node, VStringManager* vsManager,
                            const Evaluator* evaluator);

    // Reads the text variables; nothing is expanded yet.
    Macro(const DocNode* node, VStringManager* vsManager, const Evaluator* evaluator);
    virtual ~Macro();
    Macro(const Macro&) = delete;
    Macro& operator=(const Macro&) = delete;

    // The parsed fragment "<Macro>" holding the parameter entries, the body and
    // the removing entries; owned by the macro, valid until it is destroyed or
    // this is called again. With "Logfile" the text is first appended to that log.
    // REQUIRES: basePath has been assigned.
    XmlDocNode* getXmlFragment();

    // The names that entries of the last fragment set or remove (the present
    // parameters, and Count, Counter and Index where the Repeater iterates), each
    // once, so the builder can give them back their earlier values afterwards.
    QStringList evaluatorNames() const { return _entryNames; }

    // The body as XML text.
    virtual QString expandMacro() = 0;

    void buildVariableList();
    // One "Variable" element and a line break; remove adds Delete="1".
    QString makeVarEntry(const QString& name, int value, bool remove) const;
    // The integer attribute, or the value of a formula written between two "$".
    int findAndEvaluate(const DocNode* node, const QString& name, int dflt) const;
    // One entry per present parameter P0-P8, in that order.
    QString expandParameters(const DocNode* node, bool remove) const;
    // Substitutes the text variables line by line: "$" groups, then "%" groups.
    QString replaceVariables(const QString& text) const;
    void replaceInternal(QString* text, const QString& marker, bool removeMarkers) const;

    const DocNode* node;         // the Macro element; not owned
    VStringManager* vsManager;   // not owned; may be null (texts are then taken as written)
    const Evaluator* evaluator;  // not owned
    // Where an Include looks for its file first: the panel description's folder.
    QString basePath;
    XmlDoc fragmentDoc;
    // "name:value" for every text variable with a non-empty value, Var0 first.
    QStringList variableList;

    // Macros alive at once are macros nested inside each other's fragments; past
    // this many, a file that includes itself is stopped.
    static constexpr int kMaxNesting = 32;
    // A fragment is held whole, several times over, while it is made and parsed;
    // no panel comes near this many characters.
    static constexpr int kMaxText = 16 * 1024 * 1024;

protected:
    // Records a name that a setting entry of the fragment gives the evaluator.
    void noteEntryName(const QString& name);
    // XmlError "Macro text too large" at the Macro element.
    [[noreturn]] void throwTooLarge() const;

private:
    QString parameterEntries(const DocNode* node, bool remove, QStringList* names) const;

    QStringList _entryNames;
    static int _alive;
};

class MacroRepeater : public Macro {
public:
    using Macro::Macro;
    QString expandMacro() override;

    // Iterations beyond this are a fault: every iteration's text is held at once.
    static constexpr int kMaxIterations = 10000;
    // Elements of all iterations together, the body's nested ones included: each
    // becomes a node of the fragment and later a part of the panel.
    static constexpr int kMaxElements = 200000;
};

class MacroInclude : public Macro {
public:
    using Macro::Macro;
    QString expandMacro() override;
};
