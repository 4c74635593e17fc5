// The panel builder: the children of one element of a panel description, in
// document order, turned into widgets and controls placed in the parent's grid,
// with containers, tab pages, dialogs and macro fragments built by calling itself.

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHash>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStringList>
#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/ithread.h"
#include "client/controls/control.h"
#include "client/controls/tabs.h"
#include "client/core/formulas.h"
#include "client/core/prefdialog.h"
#include "client/macros/macro.h"
#include "client/panels/builder/panelbuild.h"
#include "client/panels/condition.h"
#include "client/panels/panel.h"
#include "client/panels/vstring.h"
#include "display/framework/viewmanager.h"
#include "display/framework/viewpage.h"
#include "util/docnode.h"
#include "util/evaluator.h"
#include "util/qthelpers.h"
#include "util/removablewidget.h"

int (*panelBuildCpuCount)() = &IThread::getCpuCount;
int panelBuildElementLimit = kMaxPanelElements;

// Only ever raises a gap: a spacing of 0 becomes 12 across and 4 down, one of 20 stays. Callers
// that use qth_setLayoutParams() call this after it, so that the configured spacing does not undo
// the minimum.
void keepCellsApart(QGridLayout* grid) {
    grid->setHorizontalSpacing(std::max(grid->horizontalSpacing(), kMinColumnGap));
    grid->setVerticalSpacing(std::max(grid->verticalSpacing(), kMinRowGap));
}

namespace {

// Grid rows and columns a description may use; a cell beyond them would make the
// grid allocate its rows and columns up to there.
constexpr int kMaxGridCell = 10000;

// The evaluator's errors that it raises without the place of the formula.
bool lacksPlace(const XmlError& e) {
    // These are beginnings of messages; the ones ending in a quote are followed by the expression.
    // A changed wording in the evaluator has to be repeated here, or its errors reach the user
    // without source and line.
    static const char* const texts[] = {"Empty expression", "Unbalanced Parentheses in \"",
                                        "Parameter count doesn't match in \"", "Can't evaluate \""};
    for (const char* t : texts)
        if (e.message.compare(0, std::char_traits<char>::length(t), t) == 0) return true;
    return false;
}

// Words are searched for anywhere in the text and combined, so "TopLeft" gives both flags. The
// search is case-sensitive.
Qt::Alignment cellAlignment(const QString& align) {
    static const std::pair<const char*, Qt::AlignmentFlag> words[] = {
        {"Top", Qt::AlignTop},   {"Bottom", Qt::AlignBottom}, {"VCenter", Qt::AlignVCenter},
        {"Left", Qt::AlignLeft}, {"Right", Qt::AlignRight},   {"HCenter", Qt::AlignHCenter}};
    // Starts with no flag set. If no word matches, the grid lets the widget fill its cell.
    Qt::Alignment a;
    for (const auto& w : words)
        if (align.contains(QLatin1String(w.first))) a |= w.second;
    return a;
}

// "family:style:size"; a leading sign makes the value a size change alone.
void applyFont(QWidget* widget, QString spec) {
    const QFont current = widget->font();
    QFont font = current;
    // "+2" becomes "::+2", which splits into an empty family, an empty style and the size "+2".
    if (spec.startsWith(QLatin1Char('+')) || spec.startsWith(QLatin1Char('-')))
        spec.prepend(QLatin1String("::"));
    const QStringList parts = spec.split(QLatin1Char(':'));
    if (!parts[0].isEmpty()) font.setFamily(parts[0]);
    const QString style = parts.size() >= 2 ? parts[1] : QString();
    // Weight and slant are set even when the style is empty, so a value that only changes the size
    // also turns a bold or italic font back to normal.
    font.setWeight(style.contains(QLatin1String("bold"), Qt::CaseInsensitive) ? QFont::Bold
                                                                              : QFont::Normal);
    font.setItalic(style.contains(QLatin1String("italic"), Qt::CaseInsensitive));
    if (parts.size() >= 3 && !parts[2].isEmpty()) {
        // toInt() accepts the sign, so with a current size of 10 points "+2" gives 12 and "-2"
        // gives 8, while "14" is taken as it is.
        int size = parts[2].toInt();
        if (parts[2].startsWith(QLatin1Char('+')) || parts[2].startsWith(QLatin1Char('-')))
            size += current.pointSize();
        // Text that is no number reads as 0 and, like a result below 1, keeps the size the widget
        // has.
        if (size > 0) font.setPointSize(size);
    }
    widget->setFont(font);
}

// The evaluator variables a macro fragment sets, given back the values they had
// before it, so a loop inside a loop leaves the outer loop's variables as they were.
class SavedNames {
public:
    // Has to be constructed before the fragment is built, while the variables still have their
    // outer values. For each name it notes whether the variable existed and what it held.
    SavedNames(Evaluator& evaluator, const QStringList& names) : evaluator(evaluator) {
        for (const QString& n : names) {
            const std::string name = qth_q2s(n);
            // Looks into the table directly, because a variable that does not exist must be told
            // apart from one whose value is 0.
            const auto it = evaluator.primary.find(name);
            saved.emplace_back(name, it != evaluator.primary.end(),
                               it == evaluator.primary.end() ? 0.0 : it->second);
        }
    }
    // A name that was unknown before is removed, not set to 0; otherwise later formulas could use
    // a macro parameter outside its macro.
    ~SavedNames() {
        for (const auto& s : saved) {
            if (std::get<1>(s))
                evaluator.setVariable(std::get<0>(s), std::get<2>(s));
            else
                evaluator.removeVariable(std::get<0>(s));
        }
    }
    // A copy would restore the variables a second time, at the end of its own life.
    SavedNames(const SavedNames&) = delete;
    SavedNames& operator=(const SavedNames&) = delete;

private:
    // Not owned; the evaluator must outlive this object, because the destructor still writes to
    // it.
    Evaluator& evaluator;
    std::vector<std::tuple<std::string, bool, double>> saved;
};

}  // namespace

// Both limits are allowed: 1000 and -1000 pass, 1001 throws. Returning the value lets callers wrap
// the expression that reads the attribute.
int layoutGap(const char* what, int value, const DocNode* node) {
    if (value > kMaxLayoutGap || value < -kMaxLayoutGap)
        throw XmlError(std::string(what) + " out of range: " + std::to_string(value), node->source,
                       node->line);
    return value;
}

WidgetMaker findWidgetMaker(const QString& type) {
    // The three tables are merged into one hash on the first call and kept from then on. Each
    // table must end with an entry whose type is null, and a Type listed twice gets the maker of
    // the later table.
    static const QHash<QString, WidgetMaker> makers = [] {
        QHash<QString, WidgetMaker> m;
        for (const WidgetTypeEntry* table :
             {textWidgetTypes, inputWidgetTypes, instrumentWidgetTypes})
            for (const WidgetTypeEntry* e = table; e->type; ++e)
                m.insert(QLatin1String(e->type), e->make);
        return m;
    }();
    return makers.value(type, nullptr);
}

// Formulas see the evaluator's variables as they are while the maker runs, including the
// parameters of the macros being expanded.
int WidgetSpec::intAttr(const char* name, int dflt) const {
    return findAndTranslateInt(*client->getEvaluator(), node, QLatin1String(name), dflt);
}

// Does not go through the evaluator, so variables and macro parameters cannot be used in such an
// attribute.
int WidgetSpec::plainInt(const char* name, int dflt) const {
    return node->FindAttrInt(QLatin1String(name), dflt);
}

QString WidgetSpec::text(const char* name, const QString& dflt) const {
    return node->FindAttr(QLatin1String(name), dflt);
}

QString WidgetSpec::formula(const char* name, const QString& dflt) const {
    return findAndEval(*client->getEvaluator(), node, QLatin1String(name), dflt);
}

QString WidgetSpec::translated(const char* name, const QString& dflt) const {
    return findAndTranslate(*client->getEvaluator(), *client->getVStringManager(), node,
                            QLatin1String(name), dflt);
}

double WidgetSpec::dbl(const char* name, double dflt) const {
    return node->FindAttrDbl(QLatin1String(name), dflt);
}

// Reached only after a build without errors. Controls are served in the order they were queued,
// each with its default first and then, when connected, its request.
void Qtclient::PanelBuild::finish(bool connectedNow) {
    // Taken out first: a control may start another build while it sends.
    const std::vector<Pending> todo = std::move(pending);
    pending.clear();
    for (const Pending& p : todo) {
        // The guarded pointer is null if the control was deleted after it was queued, for example
        // as a result of what an earlier control in this loop set off.
        if (!p.control) continue;
        if (p.hasDefVal) p.control->setValue(p.defVal, true);
        if (connectedNow) p.control->clientConnected();
    }
}

// Returns what the last child produced, which is null if that child made no control: a Widget
// followed by a String gives null. Calls inside a build share the PanelBuild that panelBuild
// points to, and with it the limits and the list of pending controls.
Control* Qtclient::populateBox(Panel* panel, QWidget* parent, PanelDialog* dialog,
                               QGridLayout* layout, const DocNode* element, Tabs* tabs) {
    if (!panelBuild) {
        // A call of its own, outside a panel load: it is the whole build.
        PanelBuild build(*this);
        // Points to a local object, so it must be reset on both ways out below; a pointer left
        // behind would make the next call use a destroyed build.
        panelBuild = &build;
        Control* last = nullptr;
        try {
            // This second call finds panelBuild set and goes on to the real work. The outer call
            // does not count as a nesting level.
            last = populateBox(panel, parent, dialog, layout, element, tabs);
        } catch (...) {
            panelBuild = nullptr;
            throw;
        }
        // Reset before finish(), so that a build started by a control while it sends gets a state
        // of its own. If an error was thrown, finish() is never reached and nothing is sent.
        panelBuild = nullptr;
        build.finish(isConnected);
        return last;
    }

    // Without a second processor the window would freeze while a large panel is
    // built; the user cannot act meanwhile, and no other build starts.
    if (panelBuildCpuCount() < 2) {
        // Events other than user input, such as timers and sockets, are handled while the panel is
        // half built; the flag is set for just that time. The pause happens once for every
        // container, fragment or page, not for every element.
        pausedBuild = true;
        IThread::sleep(10);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        pausedBuild = false;
    }
    // Also guarantees that front() below has a child to return.
    if (!element || element->children.empty()) return nullptr;

    PanelBuild& build = *panelBuild;
    // Lowers the depth on every way out, including exceptions. The initialiser raises the counter
    // and binds the reference to it in one step.
    struct Level {
        int& depth;
        ~Level() { --depth; }
    } level{++build.depth};
    const XmlDocNode* first = element->children.front();
    // Level 64 is still built, level 65 throws. The error names the first child, because that is
    // the element lying too deep.
    if (build.depth > kMaxElementNesting)
        throw XmlError("Elements nested deeper than " + std::to_string(kMaxElementNesting),
                       first->source, first->line);

    Control* last = nullptr;
    for (const XmlDocNode* c : element->children) {
        const DocNode* child = asDocNode(c);
        // The count covers the whole build, with nested containers and every expansion of a macro,
        // so a short description that expands enormously is stopped too.
        if (++build.elements > panelBuildElementLimit)
            throw XmlError("Panel description too large", child->source, child->line);
        try {
            last = build.buildChild(panel, parent, dialog, layout, child, tabs);
        } catch (const XmlError& e) {
            // The innermost call whose child failed adds the place. XmlError puts it at the front
            // of the message, so lacksPlace() is false in the outer calls and they pass the error
            // on unchanged.
            if (lacksPlace(e)) throw XmlError(e.message, child->source, child->line);
            throw;
        }
    }
    return last;
}

// Handles one element by its name. Definitions and pure containers return null straight away; what
// leaves a widget goes on to place(), which applies the attributes common to all of them and sets
// the grid cell.
Control* Qtclient::PanelBuild::buildChild(Panel* panel, QWidget* parent, PanelDialog* dialog,
                                          QGridLayout* layout, const DocNode* child, Tabs* tabs) {
    Evaluator& ev = *client.evaluator;
    VStringManager& strings = *client.vStringManager;
    const InitParams& prefs = *client.initParams;
    Shared shared;
    // These are evaluated before the element's name is looked at, so a faulty formula in one of
    // them fails for any kind of element.
    shared.caption = findAndTranslate(ev, strings, child, QStringLiteral("Caption"), QString());
    shared.tip = findAndTranslate(ev, strings, child, QStringLiteral("Tip"), QString());
    shared.readOnly = findAndTranslateInt(ev, child, QStringLiteral("ReadOnly"));
    shared.size = findAndTranslateInt(ev, child, QStringLiteral("Size"));
    shared.fixedWidth = findAndTranslateInt(ev, child, QStringLiteral("FixedWidth"));
    shared.fixedHeight = findAndTranslateInt(ev, child, QStringLiteral("FixedHeight"));

    const QString name = QString::fromLatin1(child->name.c_str());
    // Module and Macro are let through because they hand tabs on to their own children, where a
    // Tab may follow; a Variable leaves no widget at all.
    if (tabs && !QStringLiteral("Tab Module Macro Variable").contains(name))
        throw XmlError("'Tabs' widget only accepts children of type 'Tab'", child->source,
                       child->line);

    Placed placed;
    // A view page has no control of its own, so it is marked as proxy and place() makes one for
    // it. Without a panel the data group is -1.
    if (name == QLatin1String("View")) {
        ViewPage* page = client.makeViewPage(panel, parent, child, panel ? panel->dataGroup : -1);
        if (!page) return nullptr;
        client.viewManager->addPage(page);
        placed.widget = page;
        placed.proxy = true;
        placed.stretch = page->getStretch();
    } else if (name == QLatin1String("String")) {
        // Takes effect in document order: a caption can use the string only if it comes after this
        // element.
        strings.constructVString(child);
        return nullptr;
    } else if (name == QLatin1String("Variable")) {
        // The value outlasts the element and even the build, unless a surrounding macro lists the
        // same name among those it restores.
        const std::string var = qth_q2s(child->FindAttr(QStringLiteral("Name"), QString()));
        if (child->FindAttrInt(QStringLiteral("Delete"), 0) != 0)
            ev.removeVariable(var);
        else
            ev.setVariable(var, findAndTranslateInt(ev, child, QStringLiteral("Value")));
        return nullptr;
    } else if (name == QLatin1String("Macro")) {
        buildMacro(panel, parent, dialog, layout, child, tabs);
        return nullptr;
    } else if (name == QLatin1String("Module")) {
        // Adds no widget: its children go into the same parent and grid as its siblings. It does
        // count as a nesting level.
        client.populateBox(panel, parent, dialog, layout, child, tabs);
        return nullptr;
    } else if (name == QLatin1String("Tab")) {
        if (!tabs) throw XmlError("'Tab' requires 'Tabs' as parent", child->source, child->line);
        placed.widget = buildTabPage(panel, dialog, child, tabs);
        placed.proxy = true;
    } else if (name == QLatin1String("Dialog")) {
        const int margin = layoutGap(
            "Margin", findAndTranslateInt(ev, child, QStringLiteral("Margin"), prefs.margin4),
            child);
        const int modal = findAndTranslateInt(ev, child, QStringLiteral("Modal"), 1);
        QGridLayout* grid = nullptr;
        // The dialog creates its grid and returns it through the last argument.
        auto* d = new PanelDialog(parent, modal != 0, margin, prefs.spacing4, &grid);
        keepCellsApart(grid);
        // The contents are built before setupDialog(), which may open the dialog at once when the
        // server has already answered. The children get the dialog as parent and as enclosing
        // dialog, and no Tabs.
        client.populateBox(panel, d, d, grid, child, nullptr);
        QPushButton* button = client.setupDialog(d, child, shared.caption, parent, panel);
        // A dialog opened only from a menu, a telegram or a condition has no button, so there is
        // nothing to place.
        if (!button) return nullptr;
        placed.widget = button;
        placed.proxy = true;
    } else if (name == QLatin1String("Connect")) {
        return nullptr;  // read by the Widget it belongs to
    } else if (name == QLatin1String("TypesIf")) {
        const QString type = child->FindAttr(QStringLiteral("Type"), QString());
        // Only validates the element; makeConnections() is what turns a Widget's TypesIf children
        // into interfaces.
        if (string2TypesIf(type) == 0)
            throw XmlError("TypesIf contains invalid type " + qth_q2s(type) +
                               ". Valid Types: 'Pset', 'Pget', 'Cset'",
                           child->source, child->line);
        const QString target = child->FindAttr(QStringLiteral("Target"), QString());
        // Exactly three unsigned numbers without spaces: "1,2,3" passes, "1,2" and "1, 2,3" do
        // not. Unlike $, \z also refuses a trailing line break.
        static const QRegularExpression targetForm(QStringLiteral("\\A\\d+,\\d+,\\d+\\z"));
        if (!targetForm.match(target).hasMatch())
            throw XmlError("TypesIf contains invalid target '" + qth_q2s(target) +
                               "'. Targets is defined as 'PT,PI,PN'",
                           child->source, child->line);
        return nullptr;
    } else if (name == QLatin1String("Widget")) {
        // A control without widget is still returned, but attributes read by place(), such as
        // Condition, Font, X and Y, have no effect on it.
        if (!buildWidget(panel, parent, dialog, child, shared, placed)) return placed.control;
    } else {
        throw XmlError("Unknown configuration element: " + child->name, child->source, child->line);
    }
    place(parent, layout, child, shared, panel, placed);
    return placed.control;
}

void Qtclient::PanelBuild::buildMacro(Panel* panel, QWidget* parent, PanelDialog* dialog,
                                      QGridLayout* layout, const DocNode* child, Tabs* tabs) {
    // macroDepth counts the macros already open, so 16 may be nested and the next one throws. This
    // is what ends a macro that includes itself.
    if (macroDepth >= kMaxMacroNesting)
        throw XmlError("Macro nesting deeper than " + std::to_string(kMaxMacroNesting),
                       child->source, child->line);
    std::unique_ptr<Macro> macro(
        Macro::makeMacro(child, client.vStringManager, client.evaluator.get()));
    // Set before getXmlFragment(), so the macro already knows the panel's folder when it produces
    // the fragment.
    if (panel) macro->basePath = QFileInfo(panel->fileName).absolutePath();
    const XmlDocNode* fragment = macro->getXmlFragment();
    // Also when the fragment fails: a refused panel leaves no macro parameters.
    const SavedNames saved(*client.evaluator, macro->evaluatorNames());
    // On leaving, also by an exception, the locals are destroyed in reverse order: the depth is
    // lowered, the variables are restored, and the macro goes last, after its fragment has been
    // used.
    struct Nesting {
        int& depth;
        ~Nesting() { --depth; }
    } nesting{++macroDepth};
    // The fragment's children land in the grid of the Macro element itself, and tabs is passed on
    // so that a macro can produce Tab pages.
    client.populateBox(panel, parent, dialog, layout, asDocNode(fragment), tabs);
}

// Makes the page, registers the values that select it, and then fills it. The caption falls back
// to Name.
QWidget* Qtclient::PanelBuild::buildTabPage(Panel* panel, PanelDialog* dialog, const DocNode* child,
                                            Tabs* tabs) {
    Evaluator& ev = *client.evaluator;
    const QString name = findAndEval(ev, child, QStringLiteral("Name"), QString());
    const QString caption = findAndEval(ev, child, QStringLiteral("Caption"), name);
    // The string object is needed, not just its text, because the page's caption follows its later
    // changes through textChanged.
    VString* string = client.vStringManager->evaluate(caption);
    if (!string)
        throw XmlError("Used unknown Variable: " + qth_q2s(caption), child->source, child->line);
    const int margin = layoutGap(
        "Margin",
        findAndTranslateInt(ev, child, QStringLiteral("Margin"), client.initParams->margin4),
        child);
    const auto attr = [&](const char* n, int dflt) {
        return findAndTranslateInt(ev, child, QLatin1String(n), dflt);
    };
    const int tabAddr = attr("TabAddr", -1);
    const int tabIndex = attr("TabIndex", 0);
    const int tabValue = attr("TabValue", 0);
    const int secondAddr = attr("SecondaryTabAddr", -1);
    const int secondIndex = attr("SecondaryTabIndex", 0);
    const int secondValue = attr("SecondaryTabValue", 0);
    const QString tabCtrl = child->FindAttr(QStringLiteral("TabCtrl"), QString());
    const QPixmap icon = client.findPixmap(child->FindAttr(QStringLiteral("Icon"), QString()));

    TabsPage* page = tabs->newTabPage(string->getText(), icon);
    // Both registrations are made even when the attributes are missing; the address is then -1.
    tabs->registerTabPage(page, tabAddr, tabIndex, tabValue);
    tabs->registerTabPage(page, secondAddr, secondIndex, secondValue);
    // "3:5" registers 3 and 5. Parts that are no number are skipped, so an empty TabCtrl, which
    // splits into one empty part, registers nothing.
    for (const QString& part : tabCtrl.split(QLatin1Char(':'))) {
        bool ok = false;
        const int value = part.toInt(&ok);
        if (ok) tabs->registerTabControl(page, value);
    }
    QObject::connect(string, &VString::textChanged, page, &TabsPage::setCaption);

    auto* grid = new QGridLayout(page);
    qth_setLayoutParams(grid, margin, client.initParams->spacing4);
    keepCellsApart(grid);
    // Gives the page the layout's minimum size as its own, so that its contents are not squeezed
    // below it.
    grid->setSizeConstraint(QLayout::SetMinimumSize);
    // Without Tabs again, so ordinary elements are accepted inside the page. The enclosing dialog
    // is passed on, because widgets on the page may still set its condition.
    client.populateBox(panel, page, dialog, grid, child, nullptr);
    return page;
}

// Takes a control from its maker through wiring and settings to the pending list. True means that
// placed.widget is set and place() has to follow.
bool Qtclient::PanelBuild::buildWidget(Panel* panel, QWidget* parent, PanelDialog* dialog,
                                       const DocNode* child, Shared& shared, Placed& placed) {
    Evaluator& ev = *client.evaluator;
    const auto attr = [&](const char* n, int dflt) {
        return findAndTranslateInt(ev, child, QLatin1String(n), dflt);
    };
    const QString type = child->FindAttr(QStringLiteral("Type"), QStringLiteral("Invalid"));
    const int address = attr("Address", 0);
    const int index = attr("Index", 0);
    const double scale = child->FindAttrDbl(QStringLiteral("Scale"), 1);
    const int watchOnly = attr("WatchOnly", 0);
    const int layoutProxy = attr("LayoutProxy", 0);
    const int addressMsw = attr("AddressMsw", -1);
    const int indexMsw = attr("IndexMsw", -1);

    // Box is handled before the table lookup, as it has no maker: it needs the builder itself to
    // fill it.
    if (type == QLatin1String("Box")) {
        placed.widget = buildBox(panel, parent, dialog, child, shared, placed);
        placed.proxy = true;
        return true;
    }
    const WidgetMaker make = findWidgetMaker(type);
    if (!make) throw XmlError("Unknown widget type: " + qth_q2s(type), child->source, child->line);
    // The values are matched to the fields by position, so the order must follow WidgetSpec.
    // Swapping address and index, both int, would compile without complaint.
    WidgetSpec spec{&client,
                    panel,
                    parent,
                    dialog,
                    child,
                    type,
                    shared.caption,
                    shared.tip,
                    shared.readOnly != 0,
                    scale,
                    address,
                    index,
                    {}};
    Control* control = make(spec);
    // Taken back because the maker may have extended the tip, and place() reads it from shared.
    shared.tip = spec.tip;
    placed.stretch = type == QLatin1String("Scan") ? 5 : 1;

    // Bit 1 keeps the width and bit 2 the height: 3 keeps both, 1 leaves a strip of the control's
    // width that is one pixel high.
    if (layoutProxy != 0 && control->widget) {
        // Keeps the room of the control in the grid without the control.
        QWidget* shown = control->widget;
        // The size has to be read before the widget is deleted below.
        const QSize hint = shown->sizeHint();
        auto* holder = new QWidget(shown->parentWidget());
        holder->setFixedWidth((layoutProxy & 1) ? hint.width() : 1);
        holder->setFixedHeight((layoutProxy & 2) ? hint.height() : 1);
        // Nothing has been wired or queued by this function yet, so neither the panel's address
        // map nor the pending list got these controls from it.
        for (Control* c : qAsConst(spec.companions)) delete c;
        delete control;
        delete shown;
        placed.widget = holder;
        placed.proxy = true;
        return true;
    }

    // One attribute is enough. With Address 300, IndexMsw 1 alone gives 300 and 1; AddressMsw 301
    // alone gives 301 and 0. Must come before makeConnections(), which registers the pair with the
    // panel.
    if (addressMsw != -1 || indexMsw != -1) {
        control->mswAddress = addressMsw != -1 ? addressMsw : (address != 0 ? address : -1);
        control->mswIndex = indexMsw != -1 ? indexMsw : 0;
    }
    client.makeConnections(panel, control, child, address, index);
    control->setPersistent(attr("Persist", 0) != 0);
    control->setReadOnly(shared.readOnly != 0);
    control->setWatchOnly(watchOnly != 0);
    control->setPsetAddress(attr("PsetPtin", 0));
    control->setPgetPollAddress(attr("PgetPollAddr", 0));
    // INT_MIN marks a missing DefVal, so 0 and negative numbers remain usable as defaults.
    const int defVal = attr("DefVal", INT_MIN);
    if (dialog)
        dialog->setCondition(control, child->FindAttr(QStringLiteral("PopupCond"), QString()));
    // A refused panel sends nothing: values and requests wait for the whole build.
    pending.push_back({control, defVal != INT_MIN, defVal});
    // Companions follow their control and have no default; they are only asked for their values.
    for (Control* c : qAsConst(spec.companions)) pending.push_back({c, false, 0});

    placed.control = control;
    placed.widget = control->widget;
    return placed.widget != nullptr;
}

QWidget* Qtclient::PanelBuild::buildBox(Panel* panel, QWidget* parent, PanelDialog* dialog,
                                        const DocNode* child, const Shared& shared,
                                        Placed& placed) {
    Evaluator& ev = *client.evaluator;
    // "Scroll" and "Flat" have no frame and ignore the caption; any other style, or none, gives a
    // group box with title.
    const QString style = child->FindAttr(QStringLiteral("Style"), QString());
    const bool scroll = style == QLatin1String("Scroll");
    QWidget* container = nullptr;
    int margin = layoutGap(
        "Margin",
        findAndTranslateInt(ev, child, QStringLiteral("Margin"), client.initParams->margin4),
        child);
    const int spacing = layoutGap(
        "Spacing",
        findAndTranslateInt(ev, child, QStringLiteral("Spacing"), client.initParams->spacing4),
        child);
    if (scroll || style == QLatin1String("Flat")) {
        container = new QWidget(parent);
    } else {
        container = new QGroupBox(shared.caption, parent);
        // Below 7 the frame's title runs into the contents.
        margin = std::max(margin, 7);
    }
    auto* grid = new QGridLayout(container);
    qth_setLayoutParams(grid, margin, spacing);
    keepCellsApart(grid);
    // Any dialog around the box is passed on, but not Tabs, so a Tab directly inside a box is
    // refused.
    client.populateBox(panel, container, dialog, grid, child, nullptr);
    if (!scroll) return container;

    auto* area = new QScrollArea(parent);
    // Called once the container has its layout and children, as QScrollArea expects. The area
    // takes ownership of the container.
    area->setWidget(container);
    // The sizes apply to the contents, so the area itself may be smaller and then shows scroll
    // bars. FixedWidth takes precedence over Size.
    if (shared.fixedHeight != 0) container->setFixedHeight(shared.fixedHeight);
    if (shared.fixedWidth != 0)
        container->setFixedWidth(shared.fixedWidth);
    else if (shared.size != 0)
        container->setMinimumWidth(shared.size);
    // Keeps place() from applying the same sizes to the area as well.
    placed.sized = true;
    return area;
}

// Applies the common attributes in a fixed order: tip, conditions, read-only state, font, sizes
// and finally the grid cell.
void Qtclient::PanelBuild::place(QWidget* parent, QGridLayout* layout, const DocNode* child,
                                 const Shared& shared, Panel* panel, Placed& placed) {
    Evaluator& ev = *client.evaluator;
    QWidget* widget = placed.widget;
    // Must come first, since Mark below needs a control and buildChild() returns it.
    if (placed.proxy) placed.control = new ProxyControl(parent, widget);
    if (!shared.tip.isEmpty()) widget->setToolTip(shared.tip);

    const QString condition = child->FindAttr(QStringLiteral("Condition"), QString());
    const QString mark = child->FindAttr(QStringLiteral("Mark"), QString());
    const int hideOnCond = child->FindAttrInt(QStringLiteral("HideOnCond"), 1);
    if (Condition* c =
            condition.isEmpty() ? nullptr : client.makePanelCondition(panel, condition, child)) {
        // The changed signal tells only of later changes, so the first result is applied by hand
        // here and the signal is connected afterwards.
        const bool holds = c->check(&ev);
        // Tab pages are switched through setActive(), so HideOnCond makes no difference to them.
        if (auto* page = qobject_cast<TabsPage*>(widget)) {
            page->setActive(holds);
            QObject::connect(c, &Condition::changed, page, &TabsPage::setActive);
        } else if (hideOnCond != 0) {
            // A widget without parent would become a window of its own when shown.
            if (!holds || widget->parentWidget()) widget->setVisible(holds);
            QObject::connect(c, &Condition::changed, widget, &QWidget::setVisible);
        } else {
            widget->setEnabled(holds);
            QObject::connect(c, &Condition::changed, widget, &QWidget::setEnabled);
        }
    }
    if (Condition* m = mark.isEmpty() ? nullptr : client.makePanelCondition(panel, mark, child)) {
        placed.control->markWidget(m->check(&ev));
        QObject::connect(m, &Condition::changed, placed.control, &Control::markWidget);
    }
    // Comes after the first check of the condition, so a condition that holds at this moment does
    // not leave a read-only widget enabled.
    if (shared.readOnly != 0) widget->setEnabled(false);
    const QString font = child->FindAttr(QStringLiteral("Font"), QString());
    if (!font.isEmpty()) applyFont(widget, font);
    if (!placed.sized) {
        if (shared.fixedHeight != 0) widget->setFixedHeight(shared.fixedHeight);
        if (shared.fixedWidth != 0)
            widget->setFixedWidth(shared.fixedWidth);
        else if (shared.size != 0)
            widget->setMinimumWidth(shared.size);
    }
    // Without a grid the position attributes are not even evaluated.
    if (!layout) return;

    const int y = findAndTranslateInt(ev, child, QStringLiteral("Y"), 0);
    const int x = findAndTranslateInt(ev, child, QStringLiteral("X"), 0);
    const int width = findAndTranslateInt(ev, child, QStringLiteral("Width"), 1);
    const int height = findAndTranslateInt(ev, child, QStringLiteral("Height"), 1);
    const Qt::Alignment align = cellAlignment(child->FindAttr(QStringLiteral("Align"), QString()));
    // The span is subtracted from the limit rather than added to x, which could overflow. With
    // Width 1 the last column allowed is 9998. A Width below 1 counts as 1 here.
    if (x < 0 || y < 0 || x >= kMaxGridCell - std::max(width, 1) ||
        y >= kMaxGridCell - std::max(height, 1))
        throw XmlError("Grid cell out of range: X " + std::to_string(x) + ", Y " +
                           std::to_string(y) + ", Width " + std::to_string(width) + ", Height " +
                           std::to_string(height),
                       child->source, child->line);
    // QGridLayout takes the row before the column and the row span before the column span, hence y
    // before x. A span of -1 reaches to the grid's edge.
    layout->addWidget(widget, y, x, height, width, align);
    // Each covered column and row gets the factor, and where elements share one, the element
    // placed last decides. With a span below 1 the loops set nothing.
    for (int col = x; col < x + width; ++col) layout->setColumnStretch(col, placed.stretch);
    for (int row = y; row < y + height; ++row) layout->setRowStretch(row, placed.stretch);
}
