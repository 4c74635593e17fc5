#pragma once
// The attribute readers of panel descriptions and profiles, which compute the
// formulas an attribute may hold between two "$" signs with the client's
// evaluator (prefix notation: "$+(2, 1)$"). An integer attribute may be one
// whole formula; a text attribute may embed any number, each replaced by its
// value or, when an enumeration definition and "@" follow ("$x$Off:On@"), by
// the caption the definition gives the value; a text may then pass through the
// display-string manager. GUI thread, like the evaluator.

#include <QString>

class DocNode;
class Evaluator;
class VStringManager;

// The attribute as an integer (decimal, "0x" hexadecimal or "0b" binary), or
// the value of the formula it holds; dflt when absent or unreadable. Throws
// XmlError, naming the node's file and line, for a formula that cannot be
// computed.
int findAndTranslateInt(const Evaluator& evaluator, const DocNode* node, const QString& name,
                        int dflt = 0);

// The attribute's text with its formulas computed; dflt when it is absent or
// empty. Never throws: a formula that cannot be computed stays without its "$"
// signs, or with them when it is the whole attribute; a text that begins with
// "$$" is taken as it is.
QString findAndEval(const Evaluator& evaluator, const DocNode* node, const QString& name,
                    const QString& dflt);

// findAndEval's text with display-string references and aliases applied by
// strings; an empty text stays empty.
QString findAndTranslate(const Evaluator& evaluator, VStringManager& strings, const DocNode* node,
                         const QString& name, const QString& dflt);
