// A Repeater of 1000 iterations over a body of five widgets that use a text
// variable, the caption placeholder and loop-variable formulas, expanded and
// parsed into its fragment, beside XmlDoc::setContent of the same expanded text:
// what the macro adds to the parse it cannot avoid. The goal is at most 3 times.
#include <benchmark/benchmark.h>

#include <QString>
#include <memory>
#include <string>

#include "base/xmldoc.h"
#include "client/macros/macro.h"
#include "util/docnode.h"
#include "util/evaluator.h"

namespace {

const char* const kMacro = R"(<Macro Type="Repeater" Count="1000" Var0="Axis" P0="100">
  <Widget Type="Label" Caption="%Var0% $Counter$" Address="$+(P0, Counter)$" Index="0"/>
  <Widget Type="Edit" Caption="Setpoint %Var0%" Address="$+(P0, 1000)$" Index="$Counter$"/>
  <Widget Type="Button" Caption="Go" Address="$+(P0, 2000)$" Index="$Counter$" Value="1"/>
  <Widget Type="Check" Caption="Hold %Var0%" Address="$+(P0, 3000)$" Index="$Counter$"/>
  <Widget Type="Led" Address="$+(P0, 4000)$" Index="$Counter$" Condition="$>(Counter, 3)$"/>
</Macro>)";

struct Fixture {
    Fixture() {
        doc.setContent(kMacro, "bench.ovc");
        node = asDocNode(doc.getChild());
    }
    std::unique_ptr<Macro> make() {
        std::unique_ptr<Macro> m(Macro::makeMacro(node, nullptr, &ev));
        m->basePath = "/nonexistent";
        return m;
    }
    // The text getXmlFragment parses, put together from the macro's own steps.
    std::string expandedText() {
        auto m = make();
        const QString text = "<Macro>\n" + m->expandParameters(node, false) + m->expandMacro() +
                             "\n" + m->expandParameters(node, true) + "</Macro>\n";
        const QByteArray bytes = m->replaceVariables(text).toLatin1();
        return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
    }
    XmlDoc doc;
    const DocNode* node;
    Evaluator ev;
};

void BM_RepeaterExpandedAndParsed(benchmark::State& state) {
    Fixture f;
    size_t children = 0;
    for (auto _ : state) {
        auto m = f.make();
        children = m->getXmlFragment()->children.size();
        benchmark::DoNotOptimize(children);
    }
    if (children != 1000 * 10 + 2) state.SkipWithError("the fragment is not what it should be");
    state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_SetContentOfTheExpandedText(benchmark::State& state) {
    Fixture f;
    const std::string text = f.expandedText();
    for (auto _ : state) {
        XmlDoc doc;
        doc.setContent(text, "Macro-Repeater");
        benchmark::DoNotOptimize(doc.getChild());
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    state.counters["bytes"] = static_cast<double>(text.size());
}

}  // namespace

BENCHMARK(BM_RepeaterExpandedAndParsed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetContentOfTheExpandedText)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
