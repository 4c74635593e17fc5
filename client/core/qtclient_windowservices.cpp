// The main window's information boxes, its keyboard commands and the dialogs it
// opens for aliases and new displays.

#include <QDebug>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtMath>
#include <cstdint>

#include "base/algo.h"
#include "client/channels/dwizard.h"
#include "client/controls/control.h"
#include "client/core/qtclient.h"
#include "client/panels/aliaseditor.h"
#include "client/panels/images/program48.xpm"
#include "client/panels/xpmstore.h"
#include "util/qthelpers.h"
#include "util/substwidget.h"

namespace {

// The hidden service chords: the first two keys one after the other in either
// order, and the third one twice.
constexpr int chordKeyA = Qt::Key_F11;
constexpr int chordKeyB = Qt::Key_F12;
constexpr int firmwareChordKey = Qt::Key_F10;
// The second press of a chord must come within this time of the first.
constexpr qint64 chordMs = 200;

// Broken into lines here: a wrapped label in a grid leaves the box too short.
const char* const productDescription =
    "Instrument control software: panels for the controller's parameters,<br>"
    "live displays of its data channels, snapshots of data and settings,<br>"
    "and profiles that keep a whole set-up for the next session.";

const char* const licenceText =
    "<p>This program may be used and passed on freely, unchanged and in whole, together with "
    "the instruments it serves.</p>"
    "<p>It uses the Qt libraries under the terms of the GNU Lesser General Public License "
    "version 2.1 "
    "(<a href=\"https://www.gnu.org/licenses/old-licenses/lgpl-2.1.html\">"
    "https://www.gnu.org/licenses/old-licenses/lgpl-2.1.html</a>).</p>";

const char* const buildStamp = __DATE__ " " __TIME__;

// Text that is not HTML itself passes through here once before it joins a rich-text string: a
// caption "A<B" then shows as typed. Escaping it twice would show the entity instead of the sign.
QString esc(const QString& text) {
    return text.toHtmlEscaped();
}

// A table row of the hardware box; name and value are plain texts.
void addTableLine(QString& html, QString name, QString value) {
    name = esc(name);
    // The separator is added after the escaping, since esc would turn its & into visible text. An
    // empty name gets no colon, which lets hardwareTable use an empty pair as a spacer row.
    if (!name.isEmpty()) name += QStringLiteral(":&emsp;");
    html += QStringLiteral("<tr><td>") + name + QStringLiteral("</td><td>") + esc(value) +
            QStringLiteral("</td></tr>");
}

// The vendor's address as a link the browser may follow: a bare address gets
// the web scheme, a web address stays, any other scheme gives no link at all
// (plain text). "host:8080" is an address with a port, not a scheme.
QString vendorLink(const QString& url) {
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):(?!\\d)"));
    const QRegularExpressionMatch m = scheme.match(url);
    QString target;
    if (!m.hasMatch())
        target = QStringLiteral("http://") + url;
    else if (m.captured(1).compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
             m.captured(1).compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        target = url;
    else
        return esc(url);
    // The target is escaped as well, because a double quote in it would otherwise end the href
    // attribute early. The visible text stays the address as given, without an added scheme.
    return QStringLiteral("<a href=\"") + esc(target) + QStringLiteral("\">") + esc(url) +
           QStringLiteral("</a>");
}

QLabel* iconLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(QPixmap(program48_xpm));
    label->setFixedSize(48, 48);
    return label;
}

QPushButton* okButton(QDialog* dialog) {
    auto* ok = new QPushButton(QStringLiteral("Ok"), dialog);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    return ok;
}

}  // namespace

// Blocks until the dialog is closed and returns its result code. The two about boxes, the alias
// dialog and the wizard all run through here, so that the displays are taken down and put back in
// pairs.
int Qtclient::execModal(QDialog* dialog) {
    // Detached displays that stay on top would hide the dialog.
    SubstitutableWidget::moveDisplaysOnTop(false);
    const int result = qth_execDialog(dialog);
    SubstitutableWidget::moveDisplaysOnTop(true);
    return result;
}

// Reads the value as four characters, lowest byte first: 0x44434241 gives "ABCD". Zero bytes are
// kept, so the text is four characters long in any case: 0x41 gives "A" and three null characters.
// A byte from 0x80 up is widened with its sign, so 0x80 becomes the character 0xFF80.
QString Qtclient::Int32ToStr(int value) {
    QString text;
    for (int i = 0; i < 4; ++i) {
        const auto byte = static_cast<int8_t>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF);
        text += QChar(static_cast<ushort>(static_cast<int16_t>(byte)));
    }
    return text;
}

void Qtclient::about() {
    const QString name = productSpec.programName.isEmpty() ? QString::fromLatin1(dfltProgram)
                                                           : productSpec.programName;
    QDialog box(this);
    box.setObjectName(QStringLiteral("AboutBox"));
    box.setWindowTitle(QStringLiteral("About ") + name);
    box.setWindowFlags(box.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    box.setSizeGripEnabled(true);
    auto* grid = new QGridLayout(&box);
    grid->setContentsMargins(25, 25, 25, 25);
    grid->setSpacing(25);
    // The third column is as wide as the icon in the first, which keeps the text in the middle of
    // the box.
    grid->setColumnMinimumWidth(2, 48);

    grid->addWidget(iconLabel(&box), 0, 0, Qt::AlignTop | Qt::AlignHCenter);
    auto* text = new QLabel(&box);
    text->setObjectName(QStringLiteral("AboutText"));
    text->setTextFormat(Qt::RichText);
    text->setText(QStringLiteral("<b>") + esc(name) + QStringLiteral("</b><br>") +
                  QString::fromLatin1(productDescription) + QStringLiteral("<br><br>Version ") +
                  esc(productSpec.programVersion + QString::fromLatin1(releaseMark)) +
                  QStringLiteral("<br>Build ID ") + esc(clientBuildId()) +
                  QStringLiteral("&nbsp;&nbsp;&nbsp;") + esc(QString::fromLatin1(buildStamp)));
    grid->addWidget(text, 0, 1);

    auto* vendor = new QVBoxLayout;
    auto* logo = new QLabel(&box);
    logo->setObjectName(QStringLiteral("VendorLogo"));
    logo->setPixmap(productSpec.vendorLogo.isEmpty()
                        ? QPixmap(xpmStoreRetreiveXpm(QStringLiteral("logo.xpm")))
                        : xpmStoreFindPixmap(productSpec.vendorLogo, programFolder()));
    vendor->addWidget(logo, 0, Qt::AlignBottom | Qt::AlignHCenter);
    auto* link = new QLabel(&box);
    link->setObjectName(QStringLiteral("VendorLink"));
    link->setTextFormat(Qt::RichText);
    link->setText(vendorLink(productSpec.vendorUrl));
    link->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    vendor->addWidget(link, 0, Qt::AlignTop);
    grid->addLayout(vendor, 1, 1);

    auto* licence = new QTextBrowser(&box);
    licence->setObjectName(QStringLiteral("Licence"));
    // Without this the pane would try to load the linked page into itself instead of handing it to
    // the desktop's web browser.
    licence->setOpenExternalLinks(true);
    licence->setHtml(QString::fromLatin1(licenceText));
    licence->setMinimumHeight(130);
    grid->addWidget(licence, 2, 0, 1, 3);
    grid->addWidget(okButton(&box), 3, 0, 1, 3, Qt::AlignHCenter);

    for (QLabel* l : {text, link}) {
        l->setTextInteractionFlags(Qt::TextBrowserInteraction);
        l->setOpenExternalLinks(true);
    }
    execModal(&box);
}

// The result is finished HTML made from the values the controls hold at this moment. It does not
// follow later changes, so an open box keeps the values it was opened with.
QString Qtclient::hardwareTable() const {
    // Gives the control only if one observes the address and has had a value from the server. Null
    // makes the code below drop the row, or for address 360 say that no controller was found,
    // instead of showing a value the server never sent.
    auto known = [this](int address) {
        const Control* c = observer(address);
        return c && c->hasValueFromServer() ? c : nullptr;
    };
    QString html = QStringLiteral("<table>");
    if (const Control* id = known(360))
        addTableLine(html, QStringLiteral("HW ID"), QString::number(id->getValue()));
    else
        html += QStringLiteral("<tr><td><b>No Controller found</b></td></tr>");
    // The cast to uint shows the bit pattern: a negative value such as -1 would read ffffffff.
    if (const Control* type = known(359))
        addTableLine(html, QStringLiteral("HW Type (hex)"),
                     QString::number(static_cast<uint>(type->getValue()), 16));
    if (const Control* serial = known(1647))
        addTableLine(
            html, QStringLiteral("Serial No"),
            QString::fromStdString(algoRenderSerial(static_cast<unsigned>(serial->getValue()))));
    addTableLine(html, QStringLiteral("Data Channels"), QString::number(productSpec.dataChannels));
    addTableLine(html, QStringLiteral("Server"),
                 productSpec.serverName + QString::fromLatin1(executableExt));
    addTableLine(html, QStringLiteral("Communication Port"),
                 QString::number(connectPort) + QStringLiteral("/TCP"));
    if (const Control* session = known(399))
        addTableLine(html, QStringLiteral("Session ID"),
                     QString::number(static_cast<uint>(session->getValue()), 16));
    addTableLine(html, QString(), QString());
    for (auto it = conditionVariables.cbegin(); it != conditionVariables.cend(); ++it) {
        // The cast in the test below makes a negative value large, so a name starting with "hw" is
        // left out at -1 as well as from 4096 up, while another name at -1 is shown as No.
        const int v = it.value()->getValue();
        // Option words of the hardware above 12 bits are no options but unset memory.
        if (it.key().toLower().startsWith(QLatin1String("hw")) && static_cast<uint>(v) > 4095)
            continue;
        // 0 and -1 both read No and 1 reads Yes; other values are shown in hexadecimal, so 26
        // becomes 1a.
        const QString shown = v == 0 || v == -1 ? QStringLiteral("No")
                              : v == 1          ? QStringLiteral("Yes")
                                                : QString::number(static_cast<uint>(v), 16);
        addTableLine(html, it.key(), shown);
    }
    return html + QStringLiteral("</table>");
}

void Qtclient::aboutCtrl() {
    QDialog box(this);
    box.setObjectName(QStringLiteral("HardwareBox"));
    box.setWindowTitle(QStringLiteral("About ") + productSpec.caption);
    box.setWindowFlags(box.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    box.setSizeGripEnabled(true);
    auto* column = new QVBoxLayout(&box);
    column->setContentsMargins(15, 15, 15, 15);
    column->setSpacing(15);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(15, 15, 15, 15);
    row->setSpacing(15);
    row->addWidget(iconLabel(&box), 1, Qt::AlignTop | Qt::AlignHCenter);
    auto* pane = new QTextBrowser(&box);
    pane->setObjectName(QStringLiteral("HardwareText"));
    pane->setMinimumWidth(350);
    pane->setHtml(QStringLiteral("<b>") + esc(productSpec.caption) + QStringLiteral("</b><br>") +
                  hardwareTable());
    // Tall enough for the whole table, up to a height that fits a screen.
    pane->document()->setTextWidth(pane->minimumWidth());
    const int frame = 2 * pane->frameWidth() + 4;
    // The height depends on the content and the text width, so both must be set before it is
    // measured. With a frame 1 pixel wide the addition is 6: a document 320.4 high gives 321 + 6 =
    // 327, while one 900 high is held at 600 and scrolls.
    pane->setMinimumHeight(qMin(qCeil(pane->document()->size().height()) + frame, 600));
    row->addWidget(pane, 10);
    column->addLayout(row, 100);
    column->addWidget(okButton(&box), 1, Qt::AlignHCenter);
    execModal(&box);
}

// A chord is recognised from two members: lastChordKey, the previous key that was no bare
// modifier, and keyChordTimer, restarted at that key. A press is first compared with them and then
// replaces them, so another key in between breaks the chord: with F11, A, F12 the last press finds
// A as its predecessor.
void Qtclient::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // A modifier pressed alone is part of the next key, not a key of its own:
    // the chords must survive a Ctrl released and pressed again between them.
    if (key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt ||
        key == Qt::Key_Meta) {
        QMainWindow::keyPressEvent(event);
        return;
    }
    // Compared for equality, so Control must be the sole modifier: Ctrl+Shift+F11 goes to the base
    // class like an ordinary key.
    const bool ctrl = event->modifiers() == Qt::ControlModifier;
    // Before the first key the timer has not been started and its elapsed time means nothing, so
    // isValid is asked first.
    const bool quick = keyChordTimer.isValid() && keyChordTimer.elapsed() < chordMs;
    if (ctrl && key == Qt::Key_F9) {
        setAppMode(0x100);
    } else if (ctrl && (key == chordKeyA || key == chordKeyB)) {
        qDebug() << "service chord key after"
                 << (keyChordTimer.isValid() ? keyChordTimer.elapsed() : -1) << "ms";
        // Ctrl+F11 followed by Ctrl+F12 after 150 ms emits 0, the reverse order emits 1. From 200
        // ms on nothing is emitted, but the late key can begin a new chord.
        if (quick && lastChordKey == (key == chordKeyA ? chordKeyB : chordKeyA))
            emit secretKeyPress(key == chordKeyA ? 1 : 0);
    } else if (ctrl && key == firmwareChordKey) {
        // A third quick press matches again. That makes no second entry, since QWidget::addAction
        // takes out an action the menu already has before adding it.
        if (quick && lastChordKey == firmwareChordKey) settingsMenu->addAction(firmwareAction);
    } else {
        QMainWindow::keyPressEvent(event);
    }
    lastChordKey = key;
    keyChordTimer.restart();
}

// The editor's quit signal is tied to accept and so ends the wait in execModal. The dialog is on
// the heap with the main window as its parent; without the deleteLater at the end each call would
// leave one more hidden dialog there until the window goes.
void Qtclient::showAliasDialog() {
    auto* dialog = new QDialog(this);
    dialog->setWindowTitle(QStringLiteral("Alias Names for Resources"));
    dialog->setWindowFlags(dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* layout = new QHBoxLayout(dialog);
    auto* editor = new VsAliasEditor(dialog, vStringManager);
    layout->addWidget(editor);
    connect(editor, &VsAliasEditor::quit, dialog, &QDialog::accept);
    execModal(dialog);
    dialog->deleteLater();
}

// Opens nothing when there is no channelDialog, when the wizard is cancelled or when it yields no
// file name; save is not called here in those cases either.
void Qtclient::showWizard() {
    if (!channelDialog) return;
    DWizard wizard(this, std::bitset<64>(static_cast<unsigned long long>(productSpec.code)),
                   channelWidget, channelDialog, initParams->panelSavePath, initParams->panelOvwrt);
    if (execModal(&wizard) != QDialog::Accepted) return;
    int dataGroup = -1;
    const QString name = wizard.getFilename(&dataGroup);
    if (name.isEmpty()) return;
    if (wizard.getCustomExtension()) {
        // A composed panel belongs to no data group of its own.
        wizard.save();
        dataGroup = -1;
    }
    openFile(name, false, dataGroup, false);
}
