// Feeds arbitrary attribute text to the three attribute readers of panel files.
// No input may crash or hang them; the integer reader may fail only with an
// XmlError that names the element's file and line, the text readers never.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/error.h"
#include "client/core/formulas.h"
#include "client/panels/vstring.h"
#include "util/docnode.h"
#include "util/evaluator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Evaluator* evaluator = [] {
        auto* e = new Evaluator;
        e->setVariable("x", 2.5);
        e->setVariable("Mode", 1);
        return e;
    }();
    static VStringManager* strings = [] {
        auto* m = new VStringManager;
        m->constructStaticVString(QStringLiteral("Fast"), QStringLiteral("Mode"));
        m->addAlias(QStringLiteral("Gain"), QStringLiteral("Amplification"), QString());
        return m;
    }();
    DocNode node(QStringLiteral("Item"), nullptr, QStringLiteral("fuzz.ovc"), 7);
    node.attributes["v"] = std::string(reinterpret_cast<const char*>(data), size);
    const QString name = QStringLiteral("v");

    try {
        (void)findAndTranslateInt(*evaluator, &node, name, 3);
    } catch (const XmlError& e) {
        if (e.message.rfind("fuzz.ovc line 7: ", 0) != 0) std::abort();
    }
    (void)findAndEval(*evaluator, &node, name, QStringLiteral("dflt"));
    (void)findAndTranslate(*evaluator, *strings, &node, name, QStringLiteral("Gain"));
    return 0;
}
