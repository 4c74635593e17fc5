/*
 * Lets the user settle on the path of a panel file, either one found on disk or a new one built
 * from a chain of plug-in types. The data group drives the rest: choosing one rescans the folders
 * for panels that name it, and the extension row then decides whether the name field and the chain
 * editor are enabled. Each combo box is matched by row number with a vector, groupNumbers or
 * extensions, so both are rebuilt together. onOk() checks the name and settles overwriting before
 * it closes the dialog; save() is a separate call that reads the widgets afterwards.
 */
#include "client/channels/dwizard.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QTreeWidget>
#include <memory>

#include "base/error.h"
#include "client/channels/channelwidget.h"
#include "client/channels/images/wizard.xpm"
#include "client/controls/listeditor.h"
#include "client/panels/xpmstore.h"
#include "display/framework/gplugin.h"
#include "display/framework/viewpage.h"
#include "util/docnode.h"
#include "util/qthelpers.h"
#include "util/substwidget.h"

namespace {

const QString extSuffix = QStringLiteral(".ovc");

// Picks the plug-in types for one list of the chain editor by their flag bits. A type must share a
// bit with the product mask and one with groupMask. With groupMask 0x2, a type with flags 0x1002
// is taken whatever the product mask is, since 0x1000 is added to it below. Names and descriptions
// grow in step, so equal places belong together.
void extractSublist(QStringList& names, QStringList& descriptions, uint64_t groupMask,
                    std::bitset<64> productMask, bool extended) {
    const QList<const GPlugin::PluginDescriptor*>* types = ViewPage::getPluginTypes();
    if (!types) return;
    const std::bitset<64> product = productMask | std::bitset<64>(0x1000);
    for (const GPlugin::PluginDescriptor* d : *types) {
        const std::bitset<64> flags(uint64_t(int64_t(d->flags)));
        // Bit 0x200 keeps a type out in any mode, while bit 0x100 below holds it back only until
        // the extended mode is on.
        if (d->flags & 0x200) continue;
        if ((flags & product).none()) continue;
        if ((uint64_t(int64_t(d->flags)) & groupMask) == 0) continue;
        if ((d->flags & 0x100) && !extended) continue;
        names << d->name;
        descriptions << d->description;
    }
}

}  // namespace

DWizard::DWizard(QWidget* parent, std::bitset<64> productMask, ChannelWidget* channels,
                 QDialog* channelWindow, const QString& folder, bool overwrite)
    : QDialog(parent),
      chainEditor(new ListEditor(this)),
      nameEdit(new QLineEdit(this)),
      groupChoice(new QComboBox(this)),
      extensionChoice(new QComboBox(this)),
      channelButton(new QPushButton(this)),
      okButton(new QPushButton(QStringLiteral("Ok"), this)),
      cancelButton(new QPushButton(QStringLiteral("Cancel"), this)),
      nameLabel(new QLabel(QStringLiteral("New Name:"), this)),
      folder(folder),
      overwrite(overwrite),
      productMask(productMask),
      channels(channels),
      channelWindow(channelWindow) {
    setWindowTitle(QStringLiteral("Display Wizard"));
    setWindowIcon(QIcon(QPixmap(wizard_xpm)));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setSizeGripEnabled(true);

    auto* grid = new QGridLayout(this);
    qth_setLayoutParams(grid, 18, 15);
    auto* image = new QLabel(this);
    image->setPixmap(QPixmap(wizard_xpm));
    grid->addWidget(image, 0, 0, Qt::AlignCenter);
    auto* intro = new QLabel(
        QStringLiteral("The wizard adds an additional display for a specific data group to the "
                       "Marlo GUI. Select one of the prepared extensions (assortment depends on "
                       "the data group) or create a new one from filter and display elements."),
        this);
    intro->setWordWrap(true);
    grid->addWidget(intro, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Data Group:"), this), 1, 0);
    grid->addWidget(groupChoice, 1, 1);
    grid->addWidget(channelButton, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Extension:"), this), 2, 0);
    grid->addWidget(extensionChoice, 2, 1);
    grid->addWidget(nameLabel, 3, 0);
    grid->addWidget(nameEdit, 3, 1);
    grid->addWidget(chainEditor, 4, 0, 1, 3);
    auto* buttons = new QHBoxLayout;
    qth_setLayoutParams(buttons, 10, 15);
    buttons->addStretch(10);
    buttons->addWidget(okButton, 10);
    buttons->addStretch(10);
    buttons->addWidget(cancelButton, 10);
    buttons->addStretch(10);
    grid->addLayout(buttons, 5, 0, 1, 3);
    const int rowStretch[] = {10, 10, 10, 10, 100, 10};
    for (int r = 0; r < 6; ++r) grid->setRowStretch(r, rowStretch[r]);
    grid->setColumnStretch(0, 10);
    grid->setColumnStretch(1, 100);
    grid->setColumnStretch(2, 10);

    const int side = channelButton->sizeHint().height();
    channelButton->setFixedSize(side, side);
    channelButton->setIcon(QIcon(xpmStoreFindPixmap(QStringLiteral("channels.xpm"), QString())));

    groupChoice->setToolTip(QStringLiteral("Data group to be displayed"));
    extensionChoice->setToolTip(QStringLiteral("Extension to load"));
    nameEdit->setToolTip(QStringLiteral("Name of the extension to create"));
    chainEditor->setToolTip(
        QStringLiteral("Arrange available display and filter elements to a processing chain"));
    channelButton->setToolTip(QStringLiteral("Configure available data channels"));

    connect(okButton, &QPushButton::clicked, this, &DWizard::onOk);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(channelButton, &QPushButton::clicked, this, &DWizard::showChannelDlg);
    // activated fires when the user picks a row, not when code clears or fills the box. The
    // rebuild functions can therefore refill the boxes without calling these slots back, and have
    // to do the follow-up work themselves.
    connect(groupChoice, QOverload<int>::of(&QComboBox::activated), this,
            &DWizard::onChanEditorChange);
    connect(extensionChoice, QOverload<int>::of(&QComboBox::activated), this,
            &DWizard::onExtEditorChange);
    // Any later edit of the name or the folder asks again before replacing.
    connect(nameEdit, &QLineEdit::textChanged, this, [this] { replaceConfirmed = false; });

    // Proposes the first free name: with Display_1.ovc and Display_2.ovc in the folder the field
    // gets Display_3. If all 999 are taken it stays empty, and onOk() refuses a new panel until a
    // name is typed.
    for (int n = 1; n <= 999; ++n) {
        const QString name = QStringLiteral("Display_%1").arg(n);
        if (!QFileInfo::exists(folder + QLatin1Char('/') + name + extSuffix)) {
            nameEdit->setText(name);
            break;
        }
    }
    configureListEditor(false);
    rebuildChannelEditor();
}

QString DWizard::newPath() const {
    return folder + QLatin1Char('/') + nameEdit->text() + extSuffix;
}

// Rows below extensions.size() are files from the scan, and the row after them is "Create New".
// With two extensions, rows 0 and 1 give their stored paths and row 2 gives the path made from the
// name field.
QString DWizard::getFilename(int* group) const {
    if (group) *group = getDataGroup();
    const int at = extensionChoice->currentIndex();
    if (at >= 0 && at < int(extensions.size())) return extensions[at].path;
    return newPath();
}

bool DWizard::getCustomExtension() const {
    return extensionChoice->currentIndex() >= int(extensions.size());
}

// Hidden groups are left out of the box, so a row number is no group id and has to be translated.
// Gives -1 when no row is chosen.
int DWizard::getDataGroup() const {
    const int at = groupChoice->currentIndex();
    return at >= 0 && at < int(groupNumbers.size()) ? groupNumbers[at] : -1;
}

QString DWizard::getTitle() const {
    return nameEdit->text();
}

QSize DWizard::sizeHint() const {
    const QSize m = minimumSizeHint();
    const int width = m.width() * 4 / 3;
    // The wrapped introduction needs more lines when narrow than the minimum allows for;
    // without its true height the element lists would be squeezed below theirs.
    int height = m.height();
    if (layout() && layout()->hasHeightForWidth())
        height = std::max(height, layout()->totalHeightForWidth(width));
    return QSize(width, height);
}

// F9 refills the lists with the types held back by flag 0x100 included. F10 also opens the product
// mask to the low 32 bits; that mask is kept, so a later F9 still uses it.
void DWizard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F9) {
        event->ignore();
        configureListEditor(true);
    } else if (event->key() == Qt::Key_F10) {
        event->ignore();
        productMask = std::bitset<64>(0xFFFFFFFFull);
        configureListEditor(true);
    } else {
        QDialog::keyPressEvent(event);
    }
}

// Fills one list per category bit, in the order of the table below. A type that passes the product
// test with flags 0x3 appears under both Displays and Filters.
void DWizard::configureListEditor(bool extended) {
    chainEditor->clear();
    chainEditor->setHeaders(QStringLiteral("Available Elements"),
                            QStringLiteral("Processing Chain"));
    const struct {
        const char* caption;
        uint64_t bit;
    } lists[] = {{"Displays", 0x1}, {"Filters", 0x2},  {"Algorithms", 0x4},
                 {"Debug", 0x10},   {"Dataflow", 0x8}, {"Others", 0x20}};
    for (const auto& l : lists) {
        QStringList names, descriptions;
        extractSublist(names, descriptions, l.bit, productMask, extended);
        chainEditor->addInputStrings(QString::fromLatin1(l.caption), names, descriptions);
    }
    fitElementLists();
}

void DWizard::fitElementLists() {
    auto* tree = chainEditor->findChild<QTreeWidget*>();
    auto* chain = chainEditor->findChild<QListWidget*>();
    if (!tree || !chain) return;
    // Measured with every group open, as the user may open any of them.
    std::vector<QTreeWidgetItem*> closed;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* group = tree->topLevelItem(i);
        // Groups already open are skipped, so just those opened for measuring are closed again and
        // the user's view is kept.
        if (group->isExpanded()) continue;
        closed.push_back(group);
        group->setExpanded(true);
    }
    // The tree's own measure (indentation, icons, margins), reached through its base.
    const int widest = static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(0);
    for (QTreeWidgetItem* group : closed) group->setExpanded(false);
    // The scroll bar's room is kept, as a long group brings it.
    const int width =
        widest + 2 * tree->frameWidth() + tree->verticalScrollBar()->sizeHint().width();
    tree->setMinimumWidth(width);
    // The chain holds the same names, without the tree's indentation.
    chain->setMinimumWidth(width);
}

// Box rows and groupNumbers must grow together, as getDataGroup() maps one to the other. Without a
// channel widget both stay empty and the extensions are looked up for group -1. The refilled box
// starts at its first row, so an earlier choice of group isn't kept.
void DWizard::rebuildChannelEditor() {
    groupChoice->clear();
    groupNumbers.clear();
    if (channels) {
        const QMap<int, const DataGroup*> sorted =
            DataGroup::sortGroupsBySequence(channels->getDataGroups());
        for (const DataGroup* g : sorted) {
            if (g->hidePage || g->suppressed) continue;
            groupChoice->addItem(g->name);
            groupNumbers.push_back(g->id);
        }
    }
    rebuildExtEditor();
}

// Adds one row per entry of extensions in the same order, then "Create New" last;
// getCustomExtension() relies on that order. Returns whether the scan found a panel.
bool DWizard::rebuildExtEditor() {
    extensionChoice->clear();
    findExtensions(getDataGroup());
    const QPixmap fallback = xpmStoreFindPixmap(QStringLiteral("screencurve.xpm"), QString());
    for (const ExtensionInfo& e : extensions)
        extensionChoice->addItem(QIcon(e.icon.isNull() ? fallback : e.icon), e.caption);
    extensionChoice->addItem(QStringLiteral("Create New"));
    onExtEditorChange();
    return !extensions.empty();
}

void DWizard::onChanEditorChange() {
    rebuildExtEditor();
}

void DWizard::onExtEditorChange() {
    const bool create = getCustomExtension();
    nameLabel->setEnabled(create);
    nameEdit->setEnabled(create);
    chainEditor->setEnabled(create);
}

namespace {
QString& programFolderSetting() {
    static QString folder;
    return folder;
}
}  // namespace

QString DWizard::programFolder() {
    const QString& set = programFolderSetting();
    return set.isEmpty() ? QCoreApplication::applicationDirPath() : set;
}

void DWizard::setProgramFolder(const QString& folder) {
    programFolderSetting() = folder;
}

// Panels of the program folder come before those of the save folder. Canonical paths are compared,
// so a link or a ".." leading to the same place is recognised: with /opt/run as the program
// folder, /opt/x/../run isn't scanned again. A folder that doesn't exist has an empty canonical
// path.
void DWizard::findExtensions(int group) {
    extensions.clear();
    const QString own = programFolder();
    findExtensionsInPath(group, own);
    // The save folder may be the program's own (a run folder): each panel once.
    const QString ownPath = QFileInfo(own).canonicalFilePath();
    if (ownPath.isEmpty() || QFileInfo(folder).canonicalFilePath() != ownPath)
        findExtensionsInPath(group, folder);
}

void DWizard::findExtensionsInPath(int group, const QString& dir) {
    // QDir takes an empty path as the current directory, which would be searched without this
    // test.
    if (dir.isEmpty()) return;
    const QStringList files =
        QDir(dir).entryList(QStringList{QStringLiteral("*.ovc")}, QDir::Files, QDir::Unsorted);
    for (const QString& f : files) {
        ExtensionInfo info{QString(), dir + QLatin1Char('/') + f, QPixmap()};
        if (checkExtension(&info, group, dir)) extensions.push_back(info);
    }
}

// Matches group against the numbers in the Datagroups attribute: "1 5 12" accepts group 5 at the
// second number. An unreadable file or another root element is a plain no, not an error. Caption
// and icon are filled before the groups are compared, so they may be set although the result is
// false.
bool DWizard::checkExtension(ExtensionInfo* info, int group, const QString& folder) {
    Doc doc;
    try {
        doc.readFile(QFile::encodeName(info->path).toStdString());
    } catch (const Error&) {
        return false;
    }
    const DocNode* root = asDocNode(doc.getChild());
    if (!root || root->name != "Panel") return false;
    info->caption = root->FindAttr(QStringLiteral("Caption"), QString());
    info->icon = xpmStoreFindPixmap(root->FindAttr(QStringLiteral("Icon"), QString()), folder);
    const QStringList parts =
        root->FindAttr(QStringLiteral("Datagroups"), QString()).split(QLatin1Char(' '));
    for (const QString& p : parts) {
        // A missing attribute splits into one empty part, for which toInt() returns 0. Without ok,
        // a panel that names no group would match group 0.
        bool ok = false;
        const int n = p.toInt(&ok);
        if (ok && n == group) return true;
    }
    return false;
}

// The groups may differ once the channel dialog closes, so the boxes are rebuilt. The two
// moveDisplaysOnTop() calls are a pair; a return between them would skip the second.
void DWizard::showChannelDlg() {
    SubstitutableWidget::moveDisplaysOnTop(false);
    if (channelWindow) qth_execDialog(channelWindow);
    rebuildChannelEditor();
    SubstitutableWidget::moveDisplaysOnTop(true);
}

// Reports the first objection found. A separator would make newPath() point into another folder,
// and save() writes Latin-1: "ä" (0xE4) passes, "Ω" (0x3A9) doesn't.
QString DWizard::badNameReason(const QString& name) {
    if (name.isEmpty()) return QStringLiteral("The name is empty.");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("\"%1\" names a folder, not a file.").arg(name);
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QStringLiteral("The name must not hold \"/\" or \"\\\".");
    for (QChar c : name)
        if (c.unicode() > 0xFF || c.unicode() == 0)
            return QStringLiteral("The name holds \"%1\", which a panel file can't store.").arg(c);
    return QString();
}

// Both checks concern new panels; for a chosen extension the name field is ignored. A refused name
// or question leaves the dialog open for another try.
void DWizard::onOk() {
    const QString reason = badNameReason(nameEdit->text());
    if (getCustomExtension() && !reason.isEmpty()) {
        qth_warning(this, QStringLiteral("Invalid Name"), reason);
        return;
    }
    const QString path = newPath();
    // Only a new panel replaces a file; a chosen extension is opened, not written.
    if (!getCustomExtension() || overwrite || !QFileInfo::exists(path)) {
        replaceConfirmed = overwrite;
        accept();
        return;
    }
    QMessageBox box(
        QMessageBox::Question, QStringLiteral("Overwrite File"),
        QStringLiteral("File %1 already exists.\n\nDo you want to overwrite it?").arg(path),
        QMessageBox::Ok | QMessageBox::Cancel, this);
    if (qth_execDialog(&box) == QMessageBox::Ok) {
        replaceConfirmed = true;
        accept();
    }
}

// Builds the panel as a tree of nodes, each attached through the parent given to its constructor.
// The chain goes into one View; a second input View is added when an element carries flag 0x40. A
// failure is shown in a message box and not returned to the caller.
void DWizard::save() {
    if (!getCustomExtension()) return;
    const QString path = getFilename();
    const QString name = nameEdit->text();
    const int group = getDataGroup();
    // A file that appeared after the question was answered (or without one) is
    // someone else's; it stays.
    if (!replaceConfirmed && !overwrite && QFileInfo::exists(path)) {
        qth_critical(this, QStringLiteral("File I/O error"),
                     QStringLiteral("Can't open file for writing:\n%1.").arg(path));
        return;
    }

    const QStringList chain = chainEditor->getOutput();
    const QList<const GPlugin::PluginDescriptor*>* types = ViewPage::getPluginTypes();
    int k = -1;
    bool twoLine = false;
    // k becomes the place of the first element with flag 0x40, or stays -1. Flag 0x80 of the same
    // type selects the two-line captions and mode. A later element with 0x40 gets no Union of its
    // own.
    for (int m = 0; m < chain.size() && k < 0; ++m) {
        if (!types) break;
        for (const GPlugin::PluginDescriptor* d : *types) {
            if (d->name == chain[m] && (d->flags & 0x40)) {
                k = m;
                twoLine = d->flags & 0x80;
                break;
            }
        }
    }

    auto* root = new DocNode(QStringLiteral("Panel"), nullptr);
    Doc doc;
    doc.setChild(root);
    root->AddAttr(QStringLiteral("Caption"), name);
    root->AddAttr(QStringLiteral("Datagroups"), group);
    root->AddAttr(QStringLiteral("Icon"), QStringLiteral("screencurve.xpm"));
    const QString unionName = name + QStringLiteral("_Union");
    // The Fork's Target names the Union inserted in the main view below. Both use unionName, such
    // as Display_1_Union, and are tied together by that text alone.
    if (k >= 0) {
        auto* input = new DocNode(QStringLiteral("View"), root);
        input->AddAttr(QStringLiteral("Caption"),
                       twoLine ? QStringLiteral("Input White") : QStringLiteral("Input X"));
        input->AddAttr(QStringLiteral("Dgroup"), group);
        input->AddAttr(QStringLiteral("ChannelSelector"), QStringLiteral("Restricted"));
        input->AddAttr(QStringLiteral("X"), QStringLiteral("0"));
        input->AddAttr(QStringLiteral("Y"), QStringLiteral("0"));
        auto* fork = new DocNode(QStringLiteral("Plugin"), input);
        fork->AddAttr(QStringLiteral("Type"), QStringLiteral("Fork"));
        auto* target = new DocNode(QStringLiteral("Option"), fork);
        target->AddAttr(QStringLiteral("Name"), QStringLiteral("Target"));
        target->AddAttr(QStringLiteral("Value"), unionName);
    }
    auto* view = new DocNode(QStringLiteral("View"), root);
    view->AddAttr(QStringLiteral("Caption"), k < 0     ? name
                                             : twoLine ? QStringLiteral("Input Red")
                                                       : QStringLiteral("Input Y"));
    view->AddAttr(QStringLiteral("Dgroup"), group);
    view->AddAttr(QStringLiteral("ChannelSelector"), QStringLiteral("Restricted"));
    view->AddAttr(QStringLiteral("X"), QStringLiteral("0"));
    view->AddAttr(QStringLiteral("Y"), k >= 0 ? QStringLiteral("1") : QStringLiteral("0"));
    view->AddAttr(QStringLiteral("Height"), QStringLiteral("10"));
    for (int m = 0; m < chain.size(); ++m) {
        // The Union goes directly before the flagged element. For the chain A, B, C with the flag
        // on B, k is 1 and the view gets A, Union, B, C.
        if (m == k) {
            auto* uni = new DocNode(QStringLiteral("Plugin"), view);
            uni->AddAttr(QStringLiteral("Type"), QStringLiteral("Union"));
            uni->AddAttr(QStringLiteral("Caption"), unionName);
            auto* mode = new DocNode(QStringLiteral("Option"), uni);
            mode->AddAttr(QStringLiteral("Name"), QStringLiteral("Mode"));
            mode->AddAttr(QStringLiteral("Value"),
                          twoLine ? QStringLiteral("Multiline") : QStringLiteral("Parametric"));
            new DocNode(QStringLiteral("Option"), uni);
        }
        auto* plugin = new DocNode(QStringLiteral("Plugin"), view);
        plugin->AddAttr(QStringLiteral("Type"), chain[m]);
        // Numbering by place in the chain keeps the captions apart when a type occurs twice, as in
        // Display_1_P0 and Display_1_P1.
        plugin->AddAttr(QStringLiteral("Caption"), QStringLiteral("%1_P%2").arg(name).arg(m));
        if (chain[m] == QLatin1String("Line Display")) {
            auto* option = new DocNode(QStringLiteral("Option"), plugin);
            option->AddAttr(QStringLiteral("Name"), QStringLiteral("DisplayXRangeButtons"));
            option->AddAttr(QStringLiteral("Value"), QStringLiteral("1"));
        }
    }

    // The writer's bytes as they are (Latin-1), and an old file stays whole
    // until the new one is complete.
    const std::string text = doc.write(true);
    // The conditions run from left to right, so commit() puts the new file in place only after
    // write() has taken the full size.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit()) {
        file.cancelWriting();
        qth_critical(this, QStringLiteral("File I/O error"),
                     QStringLiteral("Can't open file for writing:\n%1.").arg(path));
    }
}
