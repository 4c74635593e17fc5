#pragma once
// What the panel loader, the builder and the widget types share inside the
// builder's folder: the state of one panel build, the table that makes a control
// for a widget "Type", and the readers of the attributes of an element. The makers
// of a Type only use the main window's public side. GUI thread only.

#include <QList>
#include <QPointer>
#include <QString>
#include <vector>

#include "client/core/qtclient.h"

class Control;
class DocNode;
class Panel;
class PanelDialog;
class QGridLayout;
class QWidget;
class Tabs;

// The limits a panel description meets while it is built; each is an XmlError
// at the element that goes beyond it.
constexpr int kMaxMacroNesting = 16;       // "Macro nesting deeper than 16"
constexpr int kMaxElementNesting = 64;     // "Elements nested deeper than 64"
constexpr int kMaxPanelElements = 100000;  // "Panel description too large"
// A grid's margin or spacing beyond this makes a window larger than the toolkit can
// draw (a Margin of 10^9 ended the client): "Margin out of range: n".
constexpr int kMaxLayoutGap = 1000;

// value, the Margin or Spacing (what) of node, unless it lies beyond +-kMaxLayoutGap.
int layoutGap(const char* what, int value, const DocNode* node);

// The processor count the builder's pause looks at; IThread::getCpuCount unless a
// test or benchmark sets another.
extern int (*panelBuildCpuCount)();
// The elements a panel may build, kMaxPanelElements unless a test sets fewer.
extern int panelBuildElementLimit;

struct Qtclient::PanelBuild {
    explicit PanelBuild(Qtclient& client) : client(client) {}

    // Asked for its values or given its DefVal once the whole build succeeded, in
    // the order the builder set the controls up.
    struct Pending {
        QPointer<Control> control;
        bool hasDefVal;
        int defVal;
    };

    // What one child element leaves for the placement step.
    struct Placed {
        QWidget* widget = nullptr;
        Control* control = nullptr;
        bool proxy = false;
        bool sized = false;  // the sizes went to a scroll area's contents already
        int stretch = 1;
    };

    // The attributes every child has.
    struct Shared {
        QString caption;
        QString tip;
        int readOnly = 0;
        int size = 0;
        int fixedWidth = 0;
        int fixedHeight = 0;
    };

    // Steps of populateBox, in the order it takes them for one child element.
    Control* buildChild(Panel* panel, QWidget* parent, PanelDialog* dialog, QGridLayout* layout,
                        const DocNode* child, Tabs* tabs);
    void buildMacro(Panel* panel, QWidget* parent, PanelDialog* dialog, QGridLayout* layout,
                    const DocNode* child, Tabs* tabs);
    QWidget* buildTabPage(Panel* panel, PanelDialog* dialog, const DocNode* child, Tabs* tabs);
    // False when nothing is to be placed (placed.control is then the result).
    bool buildWidget(Panel* panel, QWidget* parent, PanelDialog* dialog, const DocNode* child,
                     Shared& shared, Placed& placed);
    QWidget* buildBox(Panel* panel, QWidget* parent, PanelDialog* dialog, const DocNode* child,
                      const Shared& shared, Placed& placed);
    void place(QWidget* parent, QGridLayout* layout, const DocNode* child, const Shared& shared,
               Panel* panel, Placed& placed);
    // Sets the values and sends the requests of the pending controls.
    void finish(bool connectedNow);

    Qtclient& client;
    int depth = 0;       // populateBox calls running
    int macroDepth = 0;  // macros being expanded
    int elements = 0;    // child elements met
    std::vector<Pending> pending;
};

// One Widget element on its way to a control: where it goes and what every type
// reads alike. Makers may change tip (Button and Check join it with Accel) and add
// further controls to ask for their values (a Button's image control).
struct WidgetSpec {
    Qtclient* client;
    Panel* panel;         // may be null
    QWidget* parent;      // may be null (an embedded control)
    PanelDialog* dialog;  // the enclosing one, or null
    const DocNode* node;
    QString type;
    QString caption;  // translated
    QString tip;      // translated
    bool readOnly;
    double scale;
    int address;
    int index;
    QList<Control*> companions;

    int intAttr(const char* name, int dflt = 0) const;                      // integer or formula
    int plainInt(const char* name, int dflt) const;                         // plain integer
    QString text(const char* name, const QString& dflt = QString()) const;  // plain text
    QString formula(const char* name, const QString& dflt = QString()) const;
    QString translated(const char* name, const QString& dflt = QString()) const;
    double dbl(const char* name, double dflt) const;
};

using WidgetMaker = Control* (*)(WidgetSpec& spec);

// The maker of a Type other than "Box", or null for a Type no table lists.
WidgetMaker findWidgetMaker(const QString& type);

// The makers of the texts, buttons and choices, and of "Tabs".
struct WidgetTypeEntry {
    const char* type;
    WidgetMaker make;
};
extern const WidgetTypeEntry textWidgetTypes[];
// The makers of the number inputs, knobs, indicators and text fields.
extern const WidgetTypeEntry inputWidgetTypes[];
// The makers of the scanner, instrument and maintenance controls.
extern const WidgetTypeEntry instrumentWidgetTypes[];

// The least room between the cells of a panel's grids. The spacing preference
// and a Box's Spacing may be as small as 0, and then texts in neighbouring cells
// run into each other ("2500000 HzHardware type"); columns need more room than
// rows, where a text's line height already leaves some below its letters.
constexpr int kMinColumnGap = 12;
constexpr int kMinRowGap = 4;
// Raises the spacing of a grid the builder fills to at least those gaps.
void keepCellsApart(QGridLayout* grid);

// The first character of a Prefix attribute; 0 for an empty one or one beyond
// Latin-1.
char prefixCharacter(const QString& prefix);
